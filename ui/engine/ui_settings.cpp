// ui/engine/ui_settings.cpp
#include "ui/engine/ui_settings.h"

namespace {
struct Settings {
    u32 s91 = 0;
    u8 s92 = 1;
    u32 s93_stored = 0;
    u32 s93 = 0;
    u8 a = 0;
    u8 b = 0;
    u8 ready = 0;
    u8 cfg_a = 1;
    u8 cfg_b = 1;
};
Settings g_settings;
}  // namespace

// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_setting91_load(void) { g_settings.ready = 1; }
// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_setting92_93_load(void) {}
// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_setting_a_load(void) {}
// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_setting_b_load(void) {}
// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_cfg_flags_load(void) {}

u32 ui_setting91(void) { return g_settings.s91; }
u8 ui_setting92(void) { return g_settings.s92; }
u32 ui_setting93(void) { return g_settings.s93; }
u32 ui_setting93_stored(void) { return g_settings.s93_stored; }
u8 ui_setting_a(void) { return g_settings.a; }
u8 ui_setting_b(void) { return g_settings.b; }
u8 ui_ready(void) { return g_settings.ready; }
u8 ui_cfg_flag_a(void) { return g_settings.cfg_a; }
u8 ui_cfg_flag_b(void) { return g_settings.cfg_b; }
