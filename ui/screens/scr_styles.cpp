// ui/screens/scr_styles.cpp
#include "ui/screens/scr_styles.h"

// MINIMAL BODY until the display styles are built: the style stays.
void scr_set_display_style(u32) {}
// MINIMAL BODY until the display styles are built: no style waits.
void scr_set_pending_style(u32) {}
// MINIMAL BODY until the display styles are built: the flag stays.
void scr_set_style_flag(u8) {}
