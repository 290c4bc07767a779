// ui/screens/scr_styles.h: the screens' display style settings: the display style (1 to 5, 0
// while none was chosen), the style shown while the style list's cursor rests on it (0: none),
// and the style flag.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

void scr_set_display_style(u32 style);
void scr_set_pending_style(u32 style);  // 0: none waits
void scr_set_style_flag(u8 on);
u32 scr_display_style(void);
u32 scr_pending_style(void);
u8 scr_style_flag(void);
