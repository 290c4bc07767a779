// ui/engine/ui_mode_prog.cpp
#include "ui/engine/ui_modes.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_display.h"

namespace {

constexpr u32 UI_EVENT_PROGRAMMING = 15;

struct ProgReason {
    bool stored;
    u8 slot;
    u32 reason;
    u32 origin;
};
ProgReason g_reason;

}  // namespace

// Programming: the screens show the programming screen, and the backlight stays on without its
// off timer for as long as the radio is being programmed.
void ui_prog_enter(void) {
    scr_mode_enter(UI_MODE_PROGRAMMING);
    uisvc_backlight_auto_on();
    uisvc_backlight_always_on();
    UiPostEvent(1, UI_EVENT_PROGRAMMING, 0);
}

void ui_prog_leave(void) { UiPostEvent(0, UI_EVENT_PROGRAMMING, 0); }

void ui_prog_reason_set(u8 slot, u32 reason, u32 origin) {
    const bool replace = !g_reason.stored ||
                         (reason != 0 && g_reason.reason != 0 && g_reason.origin == 1) ||
                         (reason != 0 && g_reason.reason == 0 && g_reason.origin == 0);
    if (replace) {
        g_reason = ProgReason{true, slot, reason, origin};
    }
}

u8 ui_prog_reason_slot(void) { return g_reason.slot; }
u32 ui_prog_reason_code(void) { return g_reason.reason; }
u32 ui_prog_reason_origin(void) { return g_reason.origin; }

// MINIMAL BODY until the state-3 and detached modes are built: no screen.
void ui_state3_enter(void) {}

// MINIMAL BODY until the state-3 and detached modes are built: nothing to stop.
void ui_state3_leave(void) {}

// MINIMAL BODY until the state-3 and detached modes are built:
// keys go to the common notify operation.
void ui_state3_key(TaskMessage *key_event) { ui_mode_key_base(key_event); }

// MINIMAL BODY until the state-3 and detached modes are built:
// messages go to the base operation.
void ui_state3_message(TaskMessage *message) { ui_mode_message_base(message); }

// MINIMAL BODY until the state-3 and detached modes are built:
// the mode is never entered.
void ui_detached_enter(void) {}

// MINIMAL BODY until the state-3 and detached modes are built:
// the mode is never entered.
void ui_detached_message(TaskMessage *) {}
