// instrumentation/commands/board_log_cmds.h: table-B commands on the board's analogue channels and
// GPIO lines (run in the CP task): 45 "Unsupported command for this platform.", 46 the mean of
// 100 raw readings of converter channel 2 as [scaled, millivolts], 305 channel 3 scaled, 334 GPIO
// line 2 set (1) or cleared (0), 336 GPIO line 1 read; 40 the low-voltage shutdown override, 44
// the board's calibration offset, 306 the board test value, 711 the processing unit and 712 the
// data-logging switches. Parameters that do not fit: result 3.
#pragma once
#include "console/cmdarg.h"

constexpr u32 BOARD_LOG_SAMPLES = 100;
constexpr const char *BOARD_LOG_UNSUPPORTED = "Unsupported command for this platform.";

void board_cmd_45(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void board_cmd_adc2_mean(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void board_cmd_adc3(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void board_cmd_gpio2(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void board_cmd_gpio1(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// 40: without an argument its four help lines (result 0); 0 enables the low-voltage
// shutdown, 1 overrides it.
constexpr u32 BOARD_CMD_LOWVOLT = 20;
void board_cmd_lowvolt(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 44: without an argument [the calibration offset]; with one (-32768..32767) it is set (a value
// outside -1000..1000 sets 0).
void board_cmd_cal_offset(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 306: one value 0..65535 for the board test value.
void board_cmd_test_value(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 711 (0..9): 0 selects the processing unit ("Selected MPU"), 1 "No DMR support in this build",
// others "Unsupported Input" with result 3.
void board_cmd_processor(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 712 (0..9): 0/1 the receive-modem data logging off/on, 2/3 the DSP data logging off/on, others
// "Unsupported Input" with result 3.
void board_cmd_data_logging(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// What 711 and 712 reach above the instrumentation, registered by the start-up wiring (CP task).
// A null operation is skipped.
struct BoardLogOps {
    void (*select_processor)(void);     // processing unit 0
    void (*rx_forward)(u32 on);         // the receive-modem data-logging flag
    void (*burst_forward)(u32 on);      // the DSP data (signalling frame) forwarding flag
};
void board_log_set_ops(const BoardLogOps *ops);  // borrowed for good

constexpr const char *BOARD_LOG_UNSUPPORTED_INPUT = "Unsupported Input";

// Event lines.
enum : s32 {
    BOARD_LOG_EVLOG_RECORD = 18801,  // a missing command or reply record
};
