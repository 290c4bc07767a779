// ui/screens/scr_styles.h: the screens' display styles (1 to 5), the style waiting for a choice to
// be taken, and the style flag.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

void scr_set_display_style(u32 style);
void scr_set_pending_style(u32 style);  // 0: none waits
void scr_set_style_flag(u8 on);
