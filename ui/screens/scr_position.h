// ui/screens/scr_position.h: the position display's texts of a received fix, as the home
// screen's position line uses them.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

// The distance and unit texts of a fix (size bytes each); 0 when it formats nothing.
u32 scr_pos_distance_text(const u8 *fix, u32 fix_bytes, char *distance, char *unit, u32 size);
// The coordinate text of a fix.
void scr_pos_coordinate_text(const u8 *fix, u32 fix_bytes, char *text, u32 size);

// The position block of a unit (92 bytes, as the unit record and the head requests carry it).
constexpr u32 SCR_POS_BLOCK_BYTES = 92;
// The radio's own position reports: on (1) starts them and shows the own position, off (0) stops
// them (dialogs 74 and 75).
void scr_pos_own_view(u8 on);
// Prepares the display for the position of a unit that made a head request (dialog 270).
void scr_pos_reset_request(void);
// Prepares the display for the unit record's unit (dialogs 268, 273 and 276).
void scr_pos_reset_unit(void);
// Pages of the position display: keys 15 and 16 of a position dialog; the tests say whether a
// page lies before or after the shown one.
struct PwWindow;
void scr_pos_prev_page(PwWindow *window);
void scr_pos_next_page(PwWindow *window);
u8 scr_pos_prev_available(void);
u8 scr_pos_next_available(void);
// Shows the unit record's block (SCR_POS_BLOCK_BYTES); an old position is marked stale in it.
void scr_pos_take_unit(u8 *block);
// The number of extra title lines the unit's names take (lines minus one); a change is marked.
void scr_pos_set_title_lines(u32 count);
