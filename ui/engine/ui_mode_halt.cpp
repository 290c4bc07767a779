// ui/engine/ui_mode_halt.cpp
#include "ui/engine/ui_modes.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/screens/scr_display.h"

// MINIMAL BODY until the halt mode are built: the screens enter the halt mode (no start screen).
void ui_halt_enter(void) { scr_mode_enter(UI_MODE_HALT); }

// MINIMAL BODY until the halt mode are built: messages are ignored.
void ui_halt_message(TaskMessage *) {}

// MINIMAL BODY until the halt mode are built: the engine enters mode 11 without its leave.
void ui_halt_request(const UiMessage *) { ui_set_mode(UI_MODE_HALT, 1); }

// MINIMAL BODY until the halt mode are built: the engine enters mode 11.
void ui_halt_upgrade(void) { ui_set_mode(UI_MODE_HALT, 0); }
