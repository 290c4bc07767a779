// ui/engine/uisvc_choice.cpp
#include "ui/engine/uisvc_choice.h"

// MINIMAL BODY until the engine's level service is built: no level is taken.
u32 uisvc_set_level_nv89(u32, u32) { return 0; }
// MINIMAL BODY until the engine's level service is built: nothing is previewed.
void uisvc_audio_preview(u32) {}
// MINIMAL BODY until the engine's select modes are built: the mode stays.
void uisvc_select_mode_a(u32) {}
// MINIMAL BODY until the engine's NV item 108 is kept: the flag stays.
void uisvc_set_nv108(u32) {}
// MINIMAL BODY until the engine's option setters are built: the option stays.
void uisvc_set_option_a(u32) {}
// MINIMAL BODY until the engine's option setters are built: the option stays.
void uisvc_set_option_b(u32) {}
// MINIMAL BODY until the engine's option setters are built: the option stays.
void uisvc_set_option_c(u32) {}
// MINIMAL BODY until the engine's option setters are built: the option stays.
void uisvc_set_option_d(u32) {}
// MINIMAL BODY until the engine's option setters are built: the option stays.
void uisvc_set_option_e(u32) {}
// MINIMAL BODY until the engine's notices are built: no notice shows.
void ui_notice_refused_120(void) {}
// MINIMAL BODY until the engine's notices are built: no notice shows.
void ui_notice_301(u8) {}
