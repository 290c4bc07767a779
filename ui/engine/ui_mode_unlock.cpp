// ui/engine/ui_mode_unlock.cpp
#include "ui/engine/ui_modes.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_mode_common.h"

// MINIMAL BODY until the unlock mode are built: the engine goes on to the normal mode.
void ui_unlock_enter(void) { ui_set_mode(UI_MODE_NORMAL, 0); }

// MINIMAL BODY until the unlock mode are built: nothing to stop.
void ui_unlock_leave(void) {}

// MINIMAL BODY until the unlock mode are built: keys are ignored.
void ui_unlock_key(TaskMessage *) {}
