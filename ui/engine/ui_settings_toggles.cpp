// ui/engine/ui_settings_toggles.cpp
#include "ui/engine/ui_settings_toggles.h"

// MINIMAL BODY until the user settings' toggles are built: the settings stay.
void ui_setting91_toggle(void) {}
// MINIMAL BODY until the user settings' toggles are built: the settings stay.
void ui_setting92_toggle(void) {}
// MINIMAL BODY until the user settings' toggles are built: the settings stay.
void ui_setting93_step(void) {}
// MINIMAL BODY until the user settings' toggles are built: the settings stay.
void ui_setting_a_toggle(u32) {}
// MINIMAL BODY until the user settings' toggles are built: the settings stay.
void ui_setting_b_toggle(u32) {}
