// ui/engine/ui_light.cpp
#include "ui/engine/ui_light.h"

// MINIMAL BODY until the backlight settings service is built: the keypad keeps its level.
void ui_light_reapply_keypad(void) {}
// MINIMAL BODY until the backlight settings service is built: the backlight stays as it is.
void ui_light_wake(void) {}

// MINIMAL BODY until the backlight service's event light is built: the backlight stays as it is.
void ui_light_event_on(void) {}
void ui_light_event_off(void) {}
