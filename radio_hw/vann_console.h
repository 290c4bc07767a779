// radio_hw/vann_console.h: the console's commands of the voice-announcement slots, the playback
// and the recorder (console 515 to 518; table-A ids 184 to 187, registered by the wiring): 516
// plays a slot or stops the playback, 517 T programs slot 63 with a built-in 286-byte image and
// reads it back for comparison, 518 controls the recorder (m and n request the recording's start
// and end, d takes the console's inhibit token of the recorder and r gives it back). The playback
// and the slot test answer later, from the services' notifications, which reach the PERS task and
// become replies.
//
// Calls: the handlers in the PERS task (table A); the notifications post there.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

constexpr u32 VANN_CMD_UNSUPPORTED = 184;
constexpr u32 VANN_CMD_PLAYBACK = 185;
constexpr u32 VANN_CMD_SLOT = 186;
constexpr u32 VANN_CMD_RECORDING = 187;
constexpr u16 VANN_TEST_SLOT = 63;
constexpr u32 VANN_TEST_IMAGE_BYTES = 286;
constexpr u32 VANN_TEST_PIECE_BYTES = 50;

void sysman_cmd_va_unsupported(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_playback(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_va_slot(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sysman_cmd_recording(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

void sysman_playback_done(u32 result);       // any task: posts the report
void sysman_playback_report(u32 result);     // PERS task
void sysman_va_notify(const u32 *event);     // any task: posts the test step
void sysman_va_test_step(u32 event);         // PERS task
void sysman_va_error_reply(u32 code);
const char *sysman_va_error_name(u32 code);
// The built-in test image (VANN_TEST_IMAGE_BYTES).
const u8 *sysman_va_test_image(void);

enum : s32 {
    VANN_CON_EVLOG_RECORD = 18410,  // a command record missing or not its own (id, expected)
    VANN_CON_EVLOG_NO_REPLY = 18411,  // a reply record could not be created (command, event)
};
