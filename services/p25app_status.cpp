// services/p25app_status.cpp
#include "services/p25app_status.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "features/feat_lines.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/p25app_reg.h"
#include "services/pers_timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

void on_expiry(void);

struct State {
    PersTimer timer{on_expiry};
    u8 suppressed = 0;
};
State g;

// The status-hold byte of the channel state, written in the CP task.
void post_status_hold_byte(u8 value) {
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            u8 v = 0;
            std::memcpy(&v, payload, sizeof v);
            cp_chanstate_modify()->status_hold = v;
        },
        sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_CP);
}

void on_expiry(void) {
    if (g.suppressed == 0) {
        p25app_status_refresh();
    }
}

bool status_flag(void) { return cp_chanstate_snapshot()->status_flag != 0; }

}  // namespace

void p25app_status_hold(void) {
    u16 network = 0;
    if (feat_get_current_network(&network) != 0 && db_initialised() && db_is_open(1) &&
        cfg_network_system_kind_raw(network) == 3) {
        // Call control publishes its channel state afresh for the PERS side.
        msg_post_call(TASK_CP, [](void *) { (void)cp_chanstate_modify(); });
    }
    const u32 ms = chan_get_status_hold_ms();
    if (ms == 0) {
        return;
    }
    pers_timer_start(g.timer, ms);
}

void p25app_status_hold_end(u8 flag) {
    if (pers_timer_running(g.timer)) {
        pers_timer_stop(g.timer);
    } else {
        pers_timer_delete(g.timer);
    }
    if (flag != 0) {
        post_status_hold_byte(1);
        if (status_flag()) {
            feat_post_ui_event(P25APP_UI_EVENT_STATUS_HOLD, 0, 0, 0);
        }
    }
}

void p25app_status_refresh(void) {
    post_status_hold_byte(0);
    feat_post_ui_event(P25APP_UI_EVENT_STATUS_HOLD, 1, 0, 0);
    if (status_flag()) {
        feat_post_rxmode(feat_get_rxmode());
    }
}

void p25app_status_settle(void) {
    if (!pers_timer_running(g.timer) && chan_get_status_hold_ms() != 0) {
        p25app_status_refresh();
    }
    g.suppressed = 0;
    if (p25app_use_assigned_id()) {
        feat_trunked_state_hook(0);
    }
}

void p25app_status_cancel(void) {
    pers_timer_delete(g.timer);
    g.suppressed = 0;
}

void p25app_status_suppress(u8 on) { g.suppressed = on; }

bool p25app_status_hold_running(void) { return pers_timer_running(g.timer); }

void p25app_status_reset_for_tests(void) { p25app_status_cancel(); }
