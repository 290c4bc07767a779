// ui/engine/ui_util.cpp
#include "ui/engine/ui_util.h"

#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_engine_ops.h"

namespace {

Timer *g_refresh_timer;
volatile u8 g_refresh_pending;

// In the timer's context: only a message leaves it.
void refresh_expired(void) {
    if (g_refresh_pending != 0) {
        msg_send_byte(TASK_UIMMI_ENGINE, UI_MSG_REFRESH_TICK, 0);
    }
    g_refresh_pending = 0;
}

}  // namespace

void ui_refresh_tick(void) {
    if (g_refresh_timer == nullptr || tmr_is_valid(g_refresh_timer) == 0) {
        g_refresh_timer = tmr_create_callback(refresh_expired);
        g_refresh_pending = 0;
    }
    if (tmr_is_running(g_refresh_timer) == 0) {
        msg_send_byte(TASK_UIMMI_ENGINE, UI_MSG_REFRESH_TICK, 0);
        tmr_start(g_refresh_timer, UI_REFRESH_WINDOW_MS);
    } else {
        g_refresh_pending = 1;
    }
}

namespace {
u32 g_busy_mask;
}  // namespace

u32 ui_busy_any(void) { return g_busy_mask != 0 ? 1 : 0; }

void ui_busy_set(u8 on, u32 bits) {
    if (on != 0) {
        g_busy_mask |= bits;
        return;
    }
    g_busy_mask &= ~bits;
    if (g_busy_mask == 0) {
        ui_selectors_reevaluate_1();
    }
}
