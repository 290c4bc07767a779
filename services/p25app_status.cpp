// services/p25app_status.cpp
#include "services/p25app_status.h"

#include <atomic>
#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "features/feat_lines.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/p25app_reg.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

struct State {
    Timer *timer;
    std::atomic<u32> gen;  // an expiry posted before a stop or restart is recognised as stale
    u8 suppressed;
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

void on_expiry(void *payload) {
    u32 gen = 0;
    std::memcpy(&gen, payload, sizeof gen);
    if (gen != g.gen.load() || g.timer == nullptr || g.suppressed != 0) {
        return;
    }
    p25app_status_refresh();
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
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback([] {
            const u32 gen = g.gen.load();
            void *p = msg_alloc_call(TASK_PERS, on_expiry, sizeof gen);
            std::memcpy(p, &gen, sizeof gen);
            msg_post(TASK_PERS);
        });
    }
    ++g.gen;
    tmr_start(g.timer, ms);
}

void p25app_status_hold_end(u8 flag) {
    ++g.gen;
    if (g.timer != nullptr) {
        if (tmr_is_running(g.timer) != 0) {
            tmr_stop(g.timer);
        } else {
            tmr_delete(&g.timer);
        }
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
    const bool running = g.timer != nullptr && tmr_is_running(g.timer) != 0;
    if (!running && chan_get_status_hold_ms() != 0) {
        p25app_status_refresh();
    }
    g.suppressed = 0;
    if (p25app_use_assigned_id()) {
        feat_trunked_state_hook(0);
    }
}

void p25app_status_cancel(void) {
    ++g.gen;
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    g.suppressed = 0;
}

void p25app_status_suppress(u8 on) { g.suppressed = on; }

bool p25app_status_hold_running(void) { return g.timer != nullptr && tmr_is_running(g.timer) != 0; }

void p25app_status_reset_for_tests(void) { p25app_status_cancel(); }
