// ui/screens/scr_radio_info.h: the radio information screens: frequencies and mode (241), signal
// level and its measurement (243), signal level and a continuous receive metric (237) and the
// neighbouring sites (217). Each is a dialog whose close timer is a one-second tick that asks the
// radio again (0x1CE5, to the PERS task); the answers (0x1CE6 by kind, 0x1CE9) arrive at the
// dialog's pre-hook, which writes them into its three lines.
//
// The configured texts take the values for "%s" only (a text is never a format of its own).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"
#include "ui/pw/pw_window.h"

constexpr u32 SCR_INFO_TICK_MS = 1000;
constexpr u32 SCR_NEIGHBOURS_MAX = 6;
constexpr u32 SCR_NEIGHBOUR_BLANK = 2000;  // a third value that leaves the entry's line blank

// 0x1CE6 (the report of one kind) and 0x1CE9 (the neighbour list), radio to the screens.
namespace uimsg_1ce6 {
constexpr MessageId ID = 0x1CE6;
constexpr u32 BYTES = 28;
constexpr u32 KIND = 12;    // u32
constexpr u32 FREQ_A = 16;  // u32 Hz (kind 10)
constexpr u32 VALUE = 18;   // u16 (kinds 6 and 11)
constexpr u32 FREQ_B = 20;  // u32 Hz (kind 10)
constexpr u32 MODE = 24;    // u32
}  // namespace uimsg_1ce6
namespace uimsg_1ce9 {
constexpr MessageId ID = 0x1CE9;
constexpr u32 BYTES = 52;
constexpr u32 COUNT = 12;    // u16
constexpr u32 CURRENT = 14;  // u16
constexpr u32 ENTRIES = 16;  // 6 entries of three u16
}  // namespace uimsg_1ce9

// 0x1CE8, the system information (radio to screen 212): the valid word, then the system's
// numbers; the screen keeps the first 40 bytes (big-endian as they came).
namespace uimsg_1ce8 {
constexpr MessageId ID = 0x1CE8;
constexpr u32 BYTES = 40;
constexpr u32 KEPT = 40;
constexpr u32 VALID = 12;          // u32: 0 the radio has no system to report
constexpr u32 SYSTEM = 16;         // u32 (text 394)
constexpr u32 SITE = 20;           // u16 (text 395; the identity on a radio of kind 1)
constexpr u32 AREA = 22;           // u16 (text 392, first value)
constexpr u32 RFSS = 24;           // u16 (text 396, or 397 with the flag)
constexpr u32 NUMBER = 26;         // u16 (format text 385)
constexpr u32 CHANNEL = 28;        // u16 (text 393, first value)
constexpr u32 SITE_B = 30;         // u16 (text 392, second value)
constexpr u32 FLAG = 32;           // u8
constexpr u32 CHANNEL_B = 34;      // u16 (text 393, second value)
constexpr u32 SYSTEM_NUMBER = 36;  // u16
constexpr UimsgField FIELDS[] = {{VALID, 4, true},  {SYSTEM, 4, true},  {SITE, 2, true},
                                 {AREA, 2, true},   {RFSS, 2, true},    {NUMBER, 2, true},
                                 {CHANNEL, 2, true}, {SITE_B, 2, true}, {FLAG, 1},
                                 {CHANNEL_B, 2, true}, {SYSTEM_NUMBER, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1ce8

// System information (212): the report's values through their texts (six lines; three on a
// radio of kind 1), scrolled with keys 15 and 16; text 407 when the radio has no system. Asks the
// radio (info request 12) on opening and every second.
PwWindow *scr_info212_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner);
// 1 filled (and moved by delta), 2 refused or nothing to show.
u32 scr_info212_fill(PwWindow *window, s32 delta, u8 reset);
const u8 *scr_info212_block(void);  // the kept report (40 bytes)
// The display test pattern (408): a window over the whole parent (not a dialog) painting eight
// colour bars, two circles, the lower band and label 1; key 13 closes it.
PwWindow *scr_test_pattern_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner);
PwWindow *scr_info241_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner);
PwWindow *scr_info243_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner);
PwWindow *scr_info237_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner);
PwWindow *scr_info217_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner);
// The head's signal level and entry (242): the signal line; with an entry in the head's
// operating state 2 its text (format text 585) and number, else the head's status text.
PwWindow *scr_info242_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner);
u32 scr_info242_fill(PwWindow *window);
// The seconds counter (409): counts up once a second from 1 while it is open (65535 wraps to 1).
PwWindow *scr_info409_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner);
u32 scr_info409_counter(void);  // the counter while screen 409 is active, else 0
// Enters the openers in the screen table.
void scr_radio_info_register(void);

// The line texts (61 bytes).
void scr_info_mode_line(char *out, u32 mode);
void scr_info_frequency_text(u32 hz, char *out, u32 size);  // "%lu.%06lu" in MHz
// Fills the neighbour list from offset + delta; 1 when it moved, 2 refused (out of range).
u32 scr_info217_fill(PwWindow *window, s32 delta);

struct ScrNeighbourView {
    u16 count, current;
    u16 values[SCR_NEIGHBOURS_MAX * 3];
    s8 offset;
};
ScrNeighbourView scr_info217_view(void);
void scr_radio_info_reset_for_tests(void);
