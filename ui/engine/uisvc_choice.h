// ui/engine/uisvc_choice.h: the engine's services that the choice screens' options reach: the
// level kept in NV item 89 and its preview, the select mode, the flag
// kept in NV item 108, the five option setters, and the two notices of the option actions.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

u32 uisvc_set_level_nv89(u32 level, u32 flag);  // non-zero when the level was taken
void uisvc_audio_preview(u32 level);            // 0 stops the preview
void uisvc_select_mode_a(u32 mode);
void uisvc_set_nv108(u32 on);
void uisvc_set_option_a(u32 value);
void uisvc_set_option_b(u32 value);
void uisvc_set_option_c(u32 value);
void uisvc_set_option_d(u32 value);
void uisvc_set_option_e(u32 value);
void ui_notice_refused_120(void);  // the option is refused during a call
void ui_notice_301(u8 on);         // the alias display switched
