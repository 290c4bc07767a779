// ui/engine/uisvc_browse.cpp
#include "ui/engine/uisvc_browse.h"

#include "runtime/timer.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_preview.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 NO_VALUE = 0xFFFFFFFFu;
constexpr u32 HOLD_RECORD = 0x1;
constexpr u32 HOLD_TIMED = 0x2;

struct Hold {
    u32 bits;
    u32 value;
    Timer *timer;
};
Hold g_hold{0, NO_VALUE, nullptr};

// The hold ends with the timer; nothing else happens at its expiry.
void hold_expired(void) {}

void hold_timer_start(void) {
    if (g_hold.timer == nullptr || tmr_is_valid(g_hold.timer) == 0) {
        g_hold.timer = tmr_create_callback(hold_expired);
    }
    tmr_start(g_hold.timer, UISVC_BROWSE_HOLD_MS);
}

}  // namespace

u8 uisvc_browse_defer(void) { return ui_radio_state_busy() != 0 ? 1 : 0; }

void uisvc_browse_hold_set(u32 bits) { g_hold.bits |= bits; }

void uisvc_browse_hold_clear(u32 bits) {
    if ((bits & HOLD_TIMED) != 0 && (g_hold.bits & HOLD_TIMED) != 0) {
        if ((bits & HOLD_RECORD) != 0) {
            g_hold.value = uisvc_head_selection();
        }
        hold_timer_start();
    }
    g_hold.bits &= ~bits;
}

u32 uisvc_browse_hold_forget(u32 value) {
    g_hold.value = NO_VALUE;
    return value;
}

u32 uisvc_browse_hold_bits(void) { return g_hold.bits; }

u8 uisvc_browse_hold_timer_running(void) {
    return g_hold.timer != nullptr && tmr_is_valid(g_hold.timer) != 0 &&
                   tmr_is_running(g_hold.timer) != 0
               ? 1
               : 0;
}

u32 uisvc_browse_hold_value(void) { return g_hold.value; }

void uisvc_browse_reset(void) {
    if (g_hold.timer != nullptr && tmr_is_valid(g_hold.timer) != 0) {
        tmr_stop(g_hold.timer);
    }
    g_hold.bits = 0;
    g_hold.value = NO_VALUE;
}

// No local override of the head values exists in this build, so the display object is in force.
u8 uisvc_head_list_flag(void) {
    const UiDisplayObject *d = ui_hs_current_display_object();
    return d != nullptr ? d->list_flag : 0;
}

u8 uisvc_head_dial_flag(void) {
    const UiDisplayObject *d = ui_hs_current_display_object();
    return d != nullptr ? d->dial_flag : 0;
}

void ui_window_release(PwWindow *window) {
    if (scr_sel_release(window) != 0) {
        ui_preview_end(window);
    }
}
