// ui/engine/ui_light.h: the engine's backlight service as the panel services ask it.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

// While the backlight is on, sets the keypad backlight again (a remote head's keys appeared).
void ui_light_reapply_keypad(void);
// Refreshes the backlight with its current setting.
void ui_light_wake(void);
// The event backlight (a call's attention cue): on, and off again.
void ui_light_event_on(void);
void ui_light_event_off(void);
