// ui/engine/ui_mode_prog.cpp
#include "ui/engine/ui_modes.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uimsg_diag.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_display.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 UI_EVENT_PROGRAMMING = 15;
constexpr u32 UI_EVENT_STATE3 = 17;
constexpr MessageId UIMSG_KEY_FORWARD = 0x1D1F;   // u32 at 12: 0 keys to the radio side, 1 back
constexpr MessageId UIMSG_SCREEN_REDRAW = 0x1D8D;  // for the active screen

struct ProgReason {
    bool stored;
    u8 slot;
    u32 reason;
    u32 origin;
};
ProgReason g_reason;
u8 g_state3_key_forward;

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

// ---------------------------------------------------------------------------------------------
// Mode 7: its own screen; on the radio side's request (0x1D1F with 0) every key goes to the radio
// side as a key report instead of being acted on, until 0x1D1F with 1.

void ui_state3_enter(void) {
    scr_mode_enter(UI_MODE_STATE3);
    g_state3_key_forward = 0;
    UiPostEvent(1, UI_EVENT_STATE3, 0);
}

void ui_state3_leave(void) { UiPostEvent(1, UI_EVENT_STATE3, 1); }

void ui_state3_key(TaskMessage *key_event) {
    if (g_state3_key_forward != 0) {
        ui_send_key_report(&reinterpret_cast<const KeyEventMessage *>(key_event)->body);
        return;
    }
    ui_mode_key_base(key_event);
}

void ui_state3_message(TaskMessage *message) {
    if (uimsg_has_head(message)) {
        switch (message->id) {
        case UIMSG_KEY_FORWARD:
            if (message->length >= 16) {
                const u32 v = uimsg_u32(message, 12);
                if (v == 0 || v == 1) {
                    g_state3_key_forward = v == 0 ? 1 : 0;
                    return;
                }
            }
            break;
        case UIMSG_SCREEN_REDRAW: scr_forward_to_active(message); break;
        case UIMSG_DISPLAY_CONTROL: uisvc_on_display_control(message); break;
        default: break;
        }
    }
    ui_mode_message_base(message);
}

u8 ui_state3_key_forward(void) { return g_state3_key_forward; }

// Mode 13 belongs to a unit without its radio body; this unit always has it, so the mode is never
// entered. Its message operation serves the diagnostics command of the remote-head role.
void ui_detached_enter(void) {}
void ui_detached_message(TaskMessage *message) {
    if (message != nullptr && message->id == UIMSG_DIAG_COMMAND) {
        uimsg_on_diag_command(message);
    }
}
