// instrumentation/commands/board_cmds.h: the console commands that exercise the board's drivers:
// the input test report (27), the hardware revision (191), the digital-line check (176), the
// output expander's port 0 bits (93, 250, 91) and the display's raw command (240) and contrast
// (251).
//
// Calls: the handlers from the instrumentation dispatch (the command tables); each reads the
// command record and sets the reply's code (both borrowed). A missing command or reply record is
// recorded and nothing else is done. The expander and display commands take their driver's mutex.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

// Event lines: a console handler without its command or reply record.
enum : s32 {
    IOHI_EVLOG_CONSOLE_RECORD = 3156,     // command 27 and the input test report
    PANEL_EVLOG_CONSOLE_RECORD = 3193,    // the front-panel and expander commands
    DISPLAY_EVLOG_CONSOLE_RECORD = 3194,  // the display commands
};

// ---------------------------------------------------------------------------------------------
// The input test report: command 27 with 1 attaches iohi_console_byte_reply as the HAL's report
// client (knob moves and input changes then reach the console), 0 detaches it; anything but one
// integer 0 or 1 is refused without effect (code 3).
constexpr u32 IOHI_CONSOLE_REPORT_CODE = 255;
// Sends the first record[2] values of record (at most two) as an integer list to the console.
void iohi_console_byte_reply(const u8 *record);
void iohi_console_input_report(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// ---------------------------------------------------------------------------------------------
// The front panel.
// 191, no argument: the revision name and the four hex digits of register 0x800001D8.
void panel_console_revision(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 176, one integer 0..0xFFFF: checked, no other effect.
void panel_console_176(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// ---------------------------------------------------------------------------------------------
// The output expander, one integer 0..3 each; code 0, or 3 for a bad argument. 93 and 250: 0
// turns port 0 bit 0 off, 1..3 on. 91: port 0 bits 1 and 2 := the value's two bits (bit 0 of the
// value drives bit 1, bit 1 drives bit 2).
void expander_console_bit0(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void expander_console_bits12(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// ---------------------------------------------------------------------------------------------
// The display.
// 240, two integers: the first sent as one raw command byte (the second is ignored).
void display_console_raw(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 251, one integer 23..53: display_set_contrast; code 0, else 3.
void display_console_contrast(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
