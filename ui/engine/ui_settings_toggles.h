// ui/engine/ui_settings_toggles.h: the user settings' toggles that the user functions call.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"

void ui_setting91_toggle(void);
void ui_setting92_toggle(void);
void ui_setting93_step(void);
void ui_setting_a_toggle(u32 reason);
void ui_setting_b_toggle(u32 reason);
