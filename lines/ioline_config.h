// lines/ioline_config.h: the configuration of the configurable accessory lines, as read from
// database 1 at the PERS start:
//
//   record 0x36 (54) input lines, one instance per assigned line:
//     0 system line id (u16), 1 input function (0..63), 2 parameter 1 (u16), 3 parameter 2 (u16),
//     4 mirror line id (u16, 0 none), 5 polarity (1 active high, 0 active low), 6 debounce ms
//   record 0x37 (55) output lines (claimed with their owner value):
//     0 system line id (u16), 2 kind (2 output), 3 owner value, 7 second line, 9 kept value (u32)
//   record 0x38 (56) output functions, one instance per assigned function:
//     0 output function (0..65), 1 system line id (u16), 2 mode (0 plain, 1 latched),
//     3 name (text, at most 32 bytes)
//
// Absent records leave every line and function unassigned. Instances past the table sizes
// below are not read.
//
// Calls: ioline_config_read from a task, with database 1 open or closed.
#pragma once
#include "platform/types.h"

constexpr u32 IOLINE_CFG_LINES_RECORD = 0x36;
constexpr u32 IOLINE_CFG_OUTPUT_LINES_RECORD = 0x37;
constexpr u32 IOLINE_CFG_OUTPUTS_RECORD = 0x38;
constexpr u32 IOLINE_CFG_MAX_LINES = 22;
constexpr u32 IOLINE_CFG_MAX_OUTPUT_LINES = 32;
constexpr u32 IOLINE_CFG_MAX_OUTPUTS = 66;
constexpr u32 IOLINE_CFG_NAME_BYTES = 33;

struct IolineLineConfig {
    u32 id;
    u32 function;
    u16 p1;
    u16 p2;
    u32 mirror;
    u32 polarity;
    u8 debounce_ms;
};

struct IolineOutputLineConfig {
    u32 id;
    u32 kind;
    u32 owner;
    u32 second_line;
    u32 kept;
};

struct IolineOutputConfig {
    u32 function;
    u32 id;
    u32 mode;
    char name[IOLINE_CFG_NAME_BYTES];
};

struct IolineConfig {
    u32 line_count;
    IolineLineConfig lines[IOLINE_CFG_MAX_LINES];
    u32 output_line_count;
    IolineOutputLineConfig output_lines[IOLINE_CFG_MAX_OUTPUT_LINES];
    u32 output_count;
    IolineOutputConfig outputs[IOLINE_CFG_MAX_OUTPUTS];
};

// Fills *out from database 1 (all counts 0 when it is closed).
void ioline_config_read(IolineConfig *out);
