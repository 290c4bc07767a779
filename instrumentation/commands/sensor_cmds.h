// instrumentation/commands/sensor_cmds.h: table-B commands (CP task) on the board's sensors, the
// location report test and three commands this build does not support:
//   47  the board temperature: [degrees C, millivolts of the last raw sample]; before the mean is
//       valid the intermediate reply "Invalid ADC average reading." and an empty final reply;
//   329 converter channel 1 (a cached reading allowed): [scaled, millivolts];
//   328 "No current sense installed.";
//   802 the motion sensor: the intermediate reply "X: %d Y: %d Z: %d\r"; a sensor that was not
//       started is started again, and a failed reading is tried once more after 80 ms; result 4
//       when that fails too;
//   345 n (0..3): a location report test (result 4 while the location reporting function,
//       configuration 0x14511, is off); its reports come as intermediate replies for 110 and a
//       further final reply;
//   318, 319, 902 (a text of hex digits): result 2.
// 47, 329, 328 and 802 answer result 3 when an argument is given.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

constexpr u32 SENSOR_CMD_TEMPERATURE = 25;
constexpr u32 SENSOR_CMD_MOTION = 237;
constexpr u32 SENSOR_CMD_LOCATION_TEST = 110;
constexpr u32 SENSOR_CMD_MOTION_RETRY_MS = 80;
constexpr u32 SENSOR_CMD_LOCATION_FIELD = 0x14511;
constexpr const char *SENSOR_CMD_NO_CURRENT_SENSE = "No current sense installed.";
constexpr const char *SENSOR_CMD_INVALID_AVERAGE = "Invalid ADC average reading.";

void sensor_cmd_temperature(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sensor_cmd_channel1(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sensor_cmd_current_sense(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sensor_cmd_motion(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sensor_cmd_location_test(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sensor_cmd_unsupported(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sensor_cmd_hex_text(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// The location report test's start, from the location reports above this layer (wired at start):
// value 0 a report job of its own, 1..3 report types 2, 3 and 5; 1 when started. Unset: result 4.
using SensorLocationTestFn = u8 (*)(u32 value);
void sensor_cmd_set_location_test(SensorLocationTestFn start);

enum : s32 {
    SENSOR_CMD_EVLOG_RECORD = 18150,   // a handler without its command or reply record
    SENSOR_CMD_EVLOG_TEXT_TAG = 18151, // 902 with an argument that is not a text (tag, 0)
};
