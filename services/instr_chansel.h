// services/instr_chansel.h: the test commands that put the radio on a programmed channel by its
// channel number (400), choose the channel list the number is looked up in (404), list and start
// the programmed scan and vote lists as a test (405) and request call control's test mode (32).
// The final reply of 400 and 32 comes from the radio services when call control reports the
// change (0x0C10 or 0x0C12, 0x0C06).
//
// Calls: the handlers run in the CP task (table B); instr_scan_test_stop and
// instr_scan_test_is_active from the CP task's test commands.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

constexpr u32 INSTR_CMD_TEST_MODE = 17;       // console 32
constexpr u32 INSTR_CMD_SELECT_CHANNEL = 161; // console 400
constexpr u32 INSTR_CMD_CHANNEL_LIST = 163;   // console 404
constexpr u32 INSTR_CMD_SCAN_LISTS = 164;     // console 405

constexpr MessageId INSTR_MSG_SELECT = 0x1800;
constexpr MessageId INSTR_MSG_TEST_MODE = 0x1805;
constexpr MessageId INSTR_MSG_SCAN_TEST_START = 0x1822;
constexpr MessageId INSTR_MSG_SCAN_TEST_STOP = 0x1824;

void instr_cmd_test_mode(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void instr_cmd_select_channel(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void instr_cmd_channel_list(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void instr_cmd_scan_lists(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// Registers the four handlers with the instrumentation's table B.
void instr_chansel_register(void);

void instr_scan_test_stop(void);
u8 instr_scan_test_is_active(void);
void instr_chansel_reset_for_tests(void);
u16 instr_channel_list_number(void);
