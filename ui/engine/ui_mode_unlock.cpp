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

namespace {
u8 g_hold_event_normal_entered = 0;
}

// MINIMAL BODY until the unlock mode is built: no power-up code is configured, so event 8 enters
// the normal mode once; every other event changes nothing.
void ui_hold_event(u32 type) {
    if (type == 8 && g_hold_event_normal_entered == 0) {
        g_hold_event_normal_entered = 1;
        ui_set_mode(UI_MODE_NORMAL, 0);
    }
}

// MINIMAL BODY until the unlock mode is built: no unlock-code check is ever pending.
u8 ui_unlock_pending(void) { return 0; }

// MINIMAL BODY until the unlock mode is built: no access code is configured, so access counts as
// granted and f runs at once.
void ui_access_check_then(UiAccessFn f) {
    if (f != nullptr) {
        f();
    }
}
