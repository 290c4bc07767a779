// instrumentation/commands/board_log_cmds.h: table-B commands on the board's analogue channels and
// GPIO lines (run in the CP task): 45 "Unsupported command for this platform.", 46 the mean of
// 100 raw readings of converter channel 2 as [scaled, millivolts], 305 channel 3 scaled, 334 GPIO
// line 2 set (1) or cleared (0), 336 GPIO line 1 read. Parameters that do not fit: result 3.
#pragma once
#include "console/cmdarg.h"

constexpr u32 BOARD_LOG_SAMPLES = 100;
constexpr const char *BOARD_LOG_UNSUPPORTED = "Unsupported command for this platform.";

void board_cmd_45(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void board_cmd_adc2_mean(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void board_cmd_adc3(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void board_cmd_gpio2(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void board_cmd_gpio1(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// Event lines.
enum : s32 {
    BOARD_LOG_EVLOG_RECORD = 18801,  // a missing command or reply record
};
