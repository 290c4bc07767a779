// p25sig/trunking/follow.cpp
#include "p25sig/trunking/follow.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_site.h"
#include "callctl/p25sig_ops.h"
#include "callctl/sess.h"
#include "net/dsvc_access.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/hunt_calls.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_site.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// Deletes a timer that exists (deleting none is a recorded misuse of the timer service).
void drop_timer(Timer **timer) {
    if (*timer != nullptr) {
        tmr_delete(timer);
    }
}


struct Follow {
    u32 state;
    u8 first_attempt = 1;
    u8 start_deferred;
    u8 access_granted;
    u8 access_preempted;
    u8 access_requested;
    u32 start_rx;
    u32 start_tx;
    u32 target_rx;
    u32 target_tx;
    u32 supplied_rx;
    u32 supplied_tx;
    u8 supplied;
    u32 last_checked_rx;
    u16 last_site = SITE_NONE;
    u8 status_byte;
    u8 retune_pending;
    Timer *holdoff;
    Timer *attempt;
    Timer *confirm;
    u16 start_user;
    u16 lc_user;
    u8 initialised;
    FollowServicesOps services;
} g;

constexpr u32 k_busy_mask = 0x5E;

bool busy() { return ((k_busy_mask >> g.state) & 1u) != 0; }

DsvcClient g_client = {
    [] { msg_post_call(TASK_CP, [](void *) { follow_access_granted(); }); },
    [] { msg_post_call(TASK_CP, [](void *) { follow_access_preempted(); }); },
    [] {},  // a waiting request stays queued until it is granted
    0,
    0xFF,
};

void request_access(u32 priority) {
    g.access_requested = 1;
    dsvc_post_client_request(&g_client, priority);
}

void release_access() {
    if (g.access_requested == 0 && g.access_granted == 0) {
        return;
    }
    g.access_requested = 0;
    g.access_granted = 0;
    g.access_preempted = 0;
    dsvc_post_client_release(&g_client);
}

void restart_acquisition() { hunt_calls().restart_acquisition(); }

bool site_frequency_of_class0(u32 rx) {
    const u32 n = trunk_site_count();
    for (u32 i = 0; i < n; ++i) {
        const u16 idx = static_cast<u16>(i);
        if (site_rx_hz(idx) == rx && site_class(idx) == 0) {
            return true;
        }
    }
    return false;
}

bool usable_site_frequency(u32 rx) {
    const u32 n = trunk_site_count();
    for (u32 i = 0; i < n; ++i) {
        const u16 idx = static_cast<u16>(i);
        if (site_rx_hz(idx) == rx && site_is_usable(idx)) {
            return true;
        }
    }
    return false;
}

void request_target() {
    if (g.services.request_target != nullptr) {
        g.services.request_target();
    } else {
        // No radio services are wired: no configured pair, so the last site or the starting
        // channel is the target.
        msg_post_call(TASK_CP, [](void *) { follow_set_target(0, 0); });
    }
}

void post_status() {
    if (g.services.status != nullptr) {
        g.services.status(g.status_byte);
    }
}

void timer_attempt_expired() {
    msg_post_call(TASK_CP, [](void *) {
        if (g.holdoff != nullptr && tmr_is_running(g.holdoff) == 0 && g.attempt != nullptr) {
            tmr_start(g.holdoff, FOLLOW_HOLDOFF_MS);
            follow_reset(0);
            restart_acquisition();
        }
    });
}

void timer_confirm_expired() {
    msg_post_call(TASK_CP, [](void *) {
        if (g.state != FOLLOW_WAITING) {
            return;
        }
        const u32 rx = sess_get_rx_frequency();
        if (g.supplied != 0 && rx != g.supplied_rx) {
            follow_check();
            return;
        }
        if (g.supplied == 0 && rx != g.start_rx) {
            if (rx == g.target_rx) {
                g.target_rx = g.start_rx;
                g.target_tx = g.start_tx;
            }
            follow_check();
            return;
        }
        follow_reset(0);
        restart_acquisition();
    });
}

void follow_enter();

void tune_done(int result, int) {
    if (g.state != FOLLOW_TUNING) {
        return;
    }
    // The tuning reports 1 when the target was reached.
    if (result != 0) {
        follow_enter();
        return;
    }
    follow_wait_target();
    if (g.access_preempted != 0) {
        release_access();
    }
}

void follow_tune() {
    g.state = FOLLOW_TUNING;
    cc_hunt_go_idle();
    if (g.target_rx == 0 || trunk_tune(1, g.target_rx, g.target_tx, 0, 2, tune_done) == 0) {
        // A refused tuning is no arrival: without a target the follow ends; otherwise it waits
        // for the target, and the confirmation time runs the check again (the attempt time ends
        // the follow when the target is never reached).
        if (g.target_rx == 0) {
            follow_end();
            return;
        }
        g.last_checked_rx = 0;
        follow_wait_target();
    }
}

void lc_message(const SignallingMessage *) {
    if (g.state == FOLLOW_FOLLOWING) {
        trunk_restart_supervision_if_following();
    }
}

void follow_enter() {
    g.state = FOLLOW_FOLLOWING;
    g.target_rx = sess_get_rx_frequency();
    g.target_tx = sess_get_tx_frequency();
    trunk_mode_remember(g.target_rx, g.target_tx);
    cc_hunt_clear_secondary();
    if (g.lc_user != 0) {
        sig_enable_user(g.lc_user);
    } else {
        g.lc_user = sig_alloc_user();
        sig_register_handler(lc_message, 0x0043, g.lc_user);
        sig_register_handler(lc_message, 0x9047, g.lc_user);
        sig_register_handler(lc_message, 0x0044, g.lc_user);
    }
    if (g.attempt != nullptr) {
        tmr_stop(g.attempt);
    }
    if (g.confirm != nullptr) {
        tmr_stop(g.confirm);
    }
    cc_hunt_go_idle();
    trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
    cp_site_post_link_check();
    post_status();
    release_access();
    cc_hunt_post_no_site();
    if (!usable_site_frequency(g.target_rx) && cc_hunt_get_state() == HUNT_IDLE) {
        cc_hunt_set_state(HUNT_AVOIDANCE);
    }
    sig_set_own_id(chan_get_unit_id());
}

void on_start_message(const SignallingMessage *m) {
    SignallingMessage *copy =
        static_cast<SignallingMessage *>(msg_alloc_call(TASK_CP, [](void *payload) {
            follow_on_message(static_cast<const SignallingMessage *>(payload));
        }, sizeof(SignallingMessage)));
    std::memcpy(copy, m, sizeof *copy);
    msg_post(TASK_CP);
}

}  // namespace

void follow_set_services(const FollowServicesOps &ops) { g.services = ops; }

void follow_init(void) {
    if (g.initialised != 0) {
        return;
    }
    g.initialised = 1;
    g.start_user = sig_alloc_user();
    sig_register_handler(on_start_message, 0x9049, g.start_user);
    sig_register_handler(on_start_message, 0x1849, g.start_user);
}

u32 trunk_change_in_progress(void) { return busy() ? 1 : 0; }
u32 follow_starting(void) { return g.state >= FOLLOW_ACCESS && g.state <= FOLLOW_WAITING ? 1 : 0; }
u32 follow_get_state(void) { return g.state; }

void follow_on_message(const SignallingMessage *message) {
    if (chan_get_network_type() != 3) {
        return;
    }
    if (g.start_rx == 0) {
        g.start_rx = sess_get_rx_frequency();
        g.start_tx = sess_get_tx_frequency();
    }
    if (g.holdoff == nullptr || tmr_is_running(g.holdoff) != 0) {
        const u32 rx = sess_get_rx_frequency();
        const bool ok = site_frequency_of_class0(rx) ||
                        (cc_hunt_background_flag0() != 0 && site_valid(g.last_site) &&
                         site_rx_hz(g.last_site) == rx);
        if (!ok) {
            site_report_failure(6);
            restart_acquisition();
            return;
        }
        if (g.holdoff != nullptr) {
            tmr_stop(g.holdoff);
        }
    }
    const u8 *bytes = reinterpret_cast<const u8 *>(&message->payload);
    switch (g.state) {
    case FOLLOW_IDLE:
        if (cc_hunt_get_state() == HUNT_AVOIDANCE) {
            restart_acquisition();
            break;
        }
        if (cc_hunt_background_flag0() != 0) {
            site_report_failure(6);
        }
        if (g.first_attempt != 0 && g.start_deferred == 0) {
            g.start_deferred = 1;
            cc_hunt_defer(follow_start);
        } else {
            cc_hunt_defer(follow_wait_target);
        }
        break;
    case FOLLOW_WAITING:
        if (sess_get_rx_frequency() == g.target_rx && sess_get_tx_frequency() == g.target_tx) {
            follow_enter();
        } else {
            site_report_failure(6);
            follow_check();
        }
        break;
    case FOLLOW_ENDED:
        site_report_failure(6);
        restart_acquisition();
        break;
    case FOLLOW_FOLLOWING:
        if (trunk_get_link_state() != TRUNK_LINK_ON_TRAFFIC) {
            break;
        }
        cp_site_post_link_check();
        if (bytes[0] != 0) {
            cc_hunt_request_background_access();
            if (g.retune_pending != 0) {
                g.retune_pending = 0;
                trunk_set_link_state(TRUNK_LINK_GOTO_TRAFFIC);
                trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
            }
        } else {
            g.retune_pending = 1;
        }
        if (bytes[1] != g.status_byte) {
            g.status_byte = bytes[1];
            post_status();
        }
        break;
    default:  // 1, 2, 3: a start is under way
        break;
    }
}

void follow_start(void) {
    g.state = FOLLOW_ACCESS;
    g.start_deferred = 0;
    cc_hunt_go_idle();
    trunk_set_link_state(TRUNK_LINK_GOTO_TRAFFIC);
    if (site_valid(g.last_site) &&
        (site_access_a(g.last_site) == 4 || site_access_b(g.last_site) == 4)) {
        follow_end();
        return;
    }
    request_access(FOLLOW_PRIORITY_START);
}

void follow_access_granted(void) {
    if (g.state == FOLLOW_IDLE || g.state == FOLLOW_ENDED) {
        return;
    }
    g.access_granted = 1;
    if (g.state == FOLLOW_ACCESS) {
        request_target();
    } else {
        follow_wait_target();
    }
}

void follow_access_preempted(void) {
    if (g.access_granted == 0) {
        return;
    }
    g.access_preempted = 1;
    if (g.state == FOLLOW_WAITING && g.target_rx != 0 &&
        sess_get_rx_frequency() != g.target_rx) {
        follow_tune();
    }
}

void follow_set_target(u32 rx_hz, u32 tx_hz) {
    if (g.state != FOLLOW_ACCESS) {
        return;
    }
    g.supplied_rx = rx_hz;
    g.supplied_tx = tx_hz;
    g.supplied = rx_hz != 0 ? 1 : 0;
    if (g.first_attempt == 0) {
        follow_wait_target();
        return;
    }
    if (rx_hz != 0) {
        g.target_rx = rx_hz;
        g.target_tx = tx_hz;
    } else if (site_valid(g.last_site) && site_access_a(g.last_site) != 2 &&
               site_access_a(g.last_site) != 4 && site_access_b(g.last_site) != 2 &&
               site_access_b(g.last_site) != 4) {
        g.target_rx = site_rx_hz(g.last_site);
        g.target_tx = site_tx_hz(g.last_site);
    } else {
        g.target_rx = g.start_rx;
        g.target_tx = g.start_tx;
    }
    follow_check();
}

void follow_decline(void) { follow_end(); }

void follow_check(void) {
    if (g.attempt == nullptr) {
        g.attempt = tmr_create_callback(timer_attempt_expired);
    }
    if (tmr_is_running(g.attempt) == 0) {
        tmr_start(g.attempt, FOLLOW_ATTEMPT_MS);
    }
    if (g.first_attempt != 0) {
        g.first_attempt = 0;
        g.last_checked_rx = 0;
    }
    const u32 rx = sess_get_rx_frequency();
    if (usable_site_frequency(rx) || rx == g.last_checked_rx || cc_hunt_background_flag0() != 0) {
        follow_tune();
        return;
    }
    g.last_checked_rx = rx;
    g.state = FOLLOW_CHECKING;
    cc_hunt_reacquire(HUNT_REASON_FOLLOW);
}

void follow_wait_target(void) {
    g.state = FOLLOW_WAITING;
    if (g.access_granted != 0) {
        release_access();
    } else {
        request_access(FOLLOW_PRIORITY_WAIT);
    }
    cc_hunt_go_idle();
    trunk_stop_supervision();
    trunk_set_link_state(TRUNK_LINK_GOTO_TRAFFIC);
    if (g.confirm == nullptr) {
        g.confirm = tmr_create_callback(timer_confirm_expired);
    }
    tmr_stop(g.confirm);
    tmr_start(g.confirm, FOLLOW_CONFIRM_MS);
}

void follow_end(void) {
    if (g.state != FOLLOW_ACCESS && g.state != FOLLOW_TUNING) {
        return;
    }
    g.state = FOLLOW_ENDED;
    release_access();
    restart_acquisition();
}

void follow_abandon(void) {
    if (g.state != FOLLOW_IDLE && g.state != FOLLOW_ENDED) {
        follow_reset(0);
    }
}

void follow_abandon_and_restart(void) {
    if (g.state == FOLLOW_CHECKING || g.state == FOLLOW_WAITING) {
        return;
    }
    follow_reset(0);
    site_report_failure(6);
    restart_acquisition();
}

void follow_reset(u32 full) {
    g.state = FOLLOW_IDLE;
    g.first_attempt = 1;
    g.last_checked_rx = 0;
    g.status_byte = 0;
    g.supplied = 0;
    if (full != 0) {
        g.start_rx = 0;
        g.start_tx = 0;
    }
    release_access();
    if (g.services.reset != nullptr) {
        g.services.reset();
    }
    if (g.lc_user != 0) {
        sig_free_user(g.lc_user);
        g.lc_user = 0;
    }
    drop_timer(&g.confirm);
}

void follow_hold_off(u32 start) {
    if (g.holdoff == nullptr) {
        g.holdoff = tmr_create_callback([] {});
        if (start != 0) {
            tmr_start(g.holdoff, FOLLOW_HOLDOFF_MS);
        }
    }
    follow_reset(0);
}

void follow_forget(void) {
    drop_timer(&g.holdoff);
    drop_timer(&g.attempt);
    g.last_site = site_get_current();
    follow_reset(1);
}

void follow_resume(u32 flag) {
    if (g.state == FOLLOW_IDLE) {
        if (flag != 0) {
            g.first_attempt = 1;
        }
        return;
    }
    if (g.state == FOLLOW_ENDED) {
        if (flag != 0 && g.start_deferred == 0) {
            g.first_attempt = 1;
            g.start_deferred = 1;
            cc_hunt_defer(follow_start);
        }
        return;
    }
    if (flag == 0) {
        request_access(FOLLOW_PRIORITY_START);
        if (g.access_granted != 0) {
            follow_wait_target();
        }
        return;
    }
    const u32 n = trunk_site_count();
    for (u32 i = 0; i < n; ++i) {
        if (site_rx_hz(static_cast<u16>(i)) == g.start_rx) {
            site_mark_candidate(static_cast<u16>(i), 1);
        }
    }
    g.first_attempt = 1;
    if (g.start_deferred == 0) {
        g.start_deferred = 1;
        cc_hunt_defer(follow_start);
    }
}

FollowView follow_view_for_tests(void) {
    return {.state = g.state,
            .target_rx = g.target_rx,
            .target_tx = g.target_tx,
            .start_rx = g.start_rx,
            .start_tx = g.start_tx,
            .access_granted = g.access_granted,
            .first_attempt = g.first_attempt,
            .retune_pending = g.retune_pending};
}

void follow_reset_for_tests(void) {
    drop_timer(&g.holdoff);
    drop_timer(&g.attempt);
    drop_timer(&g.confirm);
    const u16 start_user = g.start_user;
    const u8 initialised = g.initialised;
    g = Follow{};
    g.start_user = start_user;
    g.initialised = initialised;
    g_client.slot = 0xFF;
}
