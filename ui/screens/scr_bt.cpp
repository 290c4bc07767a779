// ui/screens/scr_bt.cpp
#include "ui/screens/scr_bt.h"

#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/status_bar.h"

namespace {

constexpr u32 SCREEN_CONNECTION = 309;
constexpr u32 SCREEN_KNOWN_DEVICES = 293;

u32 g_blink_mask;
u8 g_blink_phase = 1;
Timer *g_blink_timer;
u32 g_marked;

// The blink timer's expiry (timer context) hands the step to task 8.
void blink_step(void *) {
    if (g_blink_mask == 0) {
        return;  // cleared after the expiry was posted
    }
    g_blink_phase = static_cast<u8>(g_blink_phase != 0 ? 0 : 1);
    scr_status_bar_invalidate();
}
void blink_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, blink_step); }

void redraw_if_open(u32 screen_id) {
    if (PwWindow *w = scr_find_screen_window(screen_id); w != nullptr) {
        scr_window_redraw(w);
    }
}

}  // namespace

void scr_bt_refresh(void) {
    redraw_if_open(SCREEN_CONNECTION);
    redraw_if_open(SCREEN_KNOWN_DEVICES);
}

void scr_mark_item(u32 item) {
    g_marked = item;
    PwWindow *active = scr_active_window();
    if (active != nullptr && list_screen_of(active) != nullptr) {
        scr_window_redraw(active);  // a menu on view shows the entry anew
    }
}
u32 scr_marked_item(void) { return g_marked; }

void scr_open_bt_connection(void) { scr_open_local(nullptr, SCREEN_CONNECTION, 0); }

void scr_status_blink_on(u32 mask) {
    g_blink_mask |= mask;
    if (g_blink_mask == 0) {
        return;
    }
    if (g_blink_timer == nullptr || tmr_is_valid(g_blink_timer) == 0) {
        g_blink_timer = tmr_create_callback(blink_expired);
    }
    if (tmr_is_running(g_blink_timer) == 0) {
        tmr_start_periodic(g_blink_timer, SCR_STATUS_MASK_BLINK_MS);
    }
}

void scr_status_blink_off(u32 mask) {
    g_blink_mask &= ~mask;
    if (g_blink_mask != 0) {
        return;
    }
    if (g_blink_timer != nullptr && tmr_is_valid(g_blink_timer) != 0) {
        (void)tmr_stop(g_blink_timer);
    }
    if (g_blink_phase == 0) {
        g_blink_phase = 1;  // nothing blinks: shown steadily
        scr_status_bar_invalidate();
    }
}

u32 scr_status_blink_mask(void) { return g_blink_mask; }
u8 scr_status_blink_phase(void) { return g_blink_phase; }

void scr_bt_reset_for_tests(void) {
    g_blink_mask = 0;
    g_blink_phase = 1;
    if (g_blink_timer != nullptr && tmr_is_valid(g_blink_timer) != 0) {
        tmr_delete(&g_blink_timer);
    }
    g_blink_timer = nullptr;
    g_marked = 0;
}
