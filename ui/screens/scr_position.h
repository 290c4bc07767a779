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
