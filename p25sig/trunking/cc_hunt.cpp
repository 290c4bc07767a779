// p25sig/trunking/cc_hunt.cpp
#include "p25sig/trunking/cc_hunt.h"

#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_lock.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_svc.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/trunking/bandscan.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/follow.h"
#include "p25sig/trunking/hunt_calls.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_site.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/debug/p25ovr.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Hunt {
    u32 state;
    u8 enabled;
    u8 deferral_pending;
    u8 verify_retry;      // a verification tuning that could not start waits for the next event
    u32 verify_rx;
    HuntDeferFn slots[HUNT_DEFER_SLOTS];
    u16 remembered;       // the site index remembered for locking and stepping
    Timer *wait_timer;
    u32 site_on;
    u32 site_off;
    u32 restarts;
} g = {.remembered = 0xFFFF};

const char *const k_names[] = {
    "UNINITIALISED", "INITIALISE", "STOPPED",   "IDLE",      "LOCKED",
    "UNLOCKED",      "LEARNING",   "EXTENDED",  "SHORT",     "BACKGROUND",
    "BANDSCAN",      "SECONDARY_CONTROL_CHANNEL", "WAIT",    "AVOIDANCE", "ALWAYS_SITE",
};

void site_event(u32 on) {
    if (on != 0) {
        ++g.site_on;
    } else {
        ++g.site_off;
    }
    hunt_calls().site_event(on);
}

void restart_acquisition() {
    ++g.restarts;
    hunt_calls().restart_acquisition();
}

// The receiver is on the current site's receive frequency.
bool on_current_site_rx() {
    const u16 cur = site_get_current();
    return site_valid(static_cast<u16>(cur)) != 0 && site_rx_hz(static_cast<u16>(cur)) != 0 &&
           sess_get_rx_frequency() == site_rx_hz(static_cast<u16>(cur));
}

void enter(u32 old, u32 now);

void store_and_enter(u32 now) {
    const u32 old = g.state;
    g.state = now;
    if (now == HUNT_UNINITIALISED || now > HUNT_ALWAYS_SITE) {
        return;
    }
    enter(old, now);
}

void enter_initialise() {
    scan_set_neighbour_flag(0);
    cc_hunt_post_no_site();
    if (cp_channel_lock_active() != 0) {
        cp_channel_lock_restart();
        cc_hunt_go_idle();
        return;
    }
    // The last site used is tuned directly when it can be: not when it has just failed (its
    // scan mark or a refused access makes it unusable), or a restart after its loss would tune
    // the silent site again and again instead of looking for the next one. A site whose inbound
    // request just failed (scan mark 4) stays a scan candidate, but the status processing gives
    // it up at its next broadcast: tuned directly, it would be restarted on every broadcast
    // until the mark ages out; the scan compares it with the others instead.
    const u16 last = site_get_current();
    if (site_valid(last) && site_is_usable(last) && site_scan_mark(last) != 4 &&
        rf_band_rx_freq_ok(site_rx_hz(last)) != 0 && site_cch_type(last) != 2 &&
        scan_tune_site(last, cc_hunt_first_site_result) != 0) {
        trunk_set_link_state(TRUNK_LINK_UNKNOWN);
        return;
    }
    if (trunk_site_count() > 1) {
        store_and_enter(HUNT_EXTENDED);
        return;
    }
    trunk_set_link_state(TRUNK_LINK_UNKNOWN);
    u16 first = 0xFFFF;
    if (site_first_usable(&first) == 0 || scan_tune_site(first, cc_hunt_first_site_result) == 0) {
        cc_hunt_first_site_result(0);
    }
}

void enter_short() {
    if (site_candidate_count() == 0) {
        store_and_enter(HUNT_EXTENDED);
        return;
    }
    // The site call control last let the radio in on is measured again beside the candidates.
    u32 access = 0;
    const u16 candidate = site_current_candidate(&access);
    if (candidate != SITE_NONE && access == 0) {
        site_mark_candidate(candidate, 1);
    }
    cc_hunt_clear_secondary();
    scan_start(SCAN_KIND_SHORT);
}

void post_background_eval() {
    msg_post_call(TASK_CP, [](void *) { cc_hunt_background_eval(); });
}

void enter(u32 old, u32 now) {
    switch (now) {
    case HUNT_INITIALISE:
        enter_initialise();
        break;
    case HUNT_STOPPED:
        site_clear_candidates();
        scan_history_reset();
        cc_hunt_stop_background_timer();
        trunk_stop_supervision();
        if (g.wait_timer != nullptr) {
            tmr_stop(g.wait_timer);
        }
        break;
    case HUNT_IDLE:
        scan_history_reset();
        scan_set_neighbour_flag(1);
        if (old == HUNT_ALWAYS_SITE && on_current_site_rx()) {
            break;
        }
        site_event(1);
        break;
    case HUNT_LOCKED:
        site_clear_candidates();
        cc_hunt_post_no_site();
        break;
    case HUNT_LEARNING:
        if (old != HUNT_LEARNING) {
            cc_hunt_clear_secondary();
            learn_start(cc_hunt_learn_scan_result);
        }
        break;
    case HUNT_EXTENDED:
        cc_hunt_clear_secondary();
        scan_start(SCAN_KIND_EXTENDED);
        break;
    case HUNT_SHORT:
        enter_short();
        break;
    case HUNT_BACKGROUND:
        scan_set_neighbour_flag(1);
        if (old != HUNT_IDLE && old != HUNT_BACKGROUND) {
            site_event(1);
        }
        cc_hunt_stop_background_timer();
        cc_hunt_start_background_timer();
        break;
    case HUNT_BANDSCAN:
        site_clear_candidates();
        cc_hunt_post_no_site();
        trunk_stop_supervision();
        site_forget_access_states();
        bandscan_start();
        hunt_calls().band_scan_began();
        break;
    case HUNT_SECONDARY:
        cc_hunt_try_secondary();
        break;
    case HUNT_WAIT:
        scan_set_neighbour_flag(1);
        if (g.wait_timer != nullptr) {
            tmr_start(g.wait_timer, HUNT_WAIT_MS);
        }
        break;
    case HUNT_AVOIDANCE:
        cc_hunt_stop_background_timer();
        cc_hunt_start_background_timer();
        break;
    case HUNT_ALWAYS_SITE:
        cc_hunt_stop_background_timer();
        post_background_eval();
        break;
    default:
        break;
    }
}

// A verification tuning of the first-site result that call control could not take is tried
// again on the hunt's next event.
void verify_done(u32 ok) { cc_hunt_learn_result(ok); }

// The tuning of the control channel that the band scan found.
void found_tuned(u32 ok) {
    if (g.deferral_pending != 0) {
        cc_hunt_apply_deferral();
    } else if (g.enabled != 0 && g.state == HUNT_BANDSCAN) {
        if (ok != 0) {
            cc_hunt_set_state(HUNT_IDLE);
        } else {
            cc_hunt_reacquire(HUNT_REASON_FAILED);
        }
    }
}

bool start_verification(u32 rx) {
    if (hunt_calls().tune_control_channel(rx, 1, rx, verify_done) != 0) {
        g.verify_retry = 0;
        return true;
    }
    evlog_record(HUNT_EVLOG_TUNE_START, SYS_HERE(), rx, 0);
    g.verify_retry = 1;
    g.verify_rx = rx;
    return false;
}

// Runs a waiting verification; true when the event is taken by it.
bool retry_verification() {
    if (g.verify_retry == 0) {
        return false;
    }
    if (g.state != HUNT_INITIALISE || g.enabled == 0) {
        g.verify_retry = 0;
        return false;
    }
    start_verification(g.verify_rx);
    return true;
}

void bandscan_begin() {
    trunk_watchdog_delete();
    if (g.enabled != 0) {
        cc_hunt_set_state(HUNT_BANDSCAN);
    }
}

void select_done(u32) {
    if (g.deferral_pending != 0) {
        cc_hunt_apply_deferral();
        return;
    }
    site_event(1);
}

void post_result(const u32 *result) {
    u32 *p = static_cast<u32 *>(msg_alloc_call(TASK_CP, [](void *payload) {
        u32 r;
        std::memcpy(&r, payload, sizeof r);
        cc_hunt_on_scan_result(&r);
    }, sizeof(u32)));
    std::memcpy(p, result, sizeof(u32));
    msg_post(TASK_CP);
}

void post_ui(const u8 *bytes) { msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(bytes)); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void cc_hunt_set_state(u32 state) {
    const u32 old = g.state;
    if (old == HUNT_LOCKED) {
        if (state == HUNT_SECONDARY) {
            if (cp_channel_lock_active() != 0) {
                // The channel lock keeps the radio on its channel; the lock's own reacquire path
                // never asks for this, so a request here is our own broken invariant.
                fatal(HUNT_SECONDARY, old, SYS_HERE());
            }
            cc_hunt_try_secondary();
            return;
        }
        if (state == HUNT_UNLOCKED) {
            g.state = HUNT_IDLE;
            enter(HUNT_LOCKED, HUNT_IDLE);
            return;
        }
        if (state != HUNT_INITIALISE) {
            return;
        }
    } else if (state == HUNT_UNLOCKED) {
        return;
    }
    store_and_enter(state);
}

u32 cc_hunt_get_state(void) { return g.state; }

const char *cc_hunt_state_name(u32 state) {
    return state <= HUNT_ALWAYS_SITE ? k_names[state] : "UNKNOWN";
}

u32 cc_is_hunt_searching(void) {
    if (g.state > HUNT_ALWAYS_SITE) {
        return 1;
    }
    return ((0x621Du >> g.state) & 1u) != 0 ? 0 : 1;
}

u32 cc_hunt_is_locked(void) { return g.state == HUNT_LOCKED ? 1 : 0; }
u32 cc_hunt_is_background(void) { return g.state == HUNT_BACKGROUND ? 1 : 0; }
u32 cc_hunt_is_learning(void) { return g.state == HUNT_LEARNING ? 1 : 0; }
u32 cc_hunt_is_secondary(void) { return g.state == HUNT_SECONDARY ? 1 : 0; }
u32 cc_hunt_is_enabled(void) { return g.enabled; }

void cc_hunt_init(void) {
    scan_init(cc_hunt_site_scan_result);
    scan_history_init();
    bandscan_init(cc_hunt_on_scan_event, cc_hunt_report_scan_site);
    if (g.wait_timer == nullptr) {
        g.wait_timer = tmr_create_callback(
            [] { msg_post_call(TASK_CP, [](void *) { cc_hunt_wait_expired(); }); });
    }
    cc_hunt_clear_background_start();
    scan_history_reset();
}

void cc_hunt_enable(void) { g.enabled = 1; }
void cc_hunt_disable(void) { g.enabled = 0; }

void cc_hunt_restart(void) { cc_hunt_set_state(HUNT_INITIALISE); }
void cc_hunt_stop(void) { cc_hunt_set_state(HUNT_STOPPED); }
void cc_hunt_unlock(void) { cc_hunt_set_state(HUNT_UNLOCKED); }

void cc_hunt_lock(void) {
    if (g.state != HUNT_LOCKED) {
        g.remembered = site_get_current();
    }
    cc_hunt_set_state(HUNT_LOCKED);
}

void cc_hunt_toggle_lock(void) {
    if (g.state == HUNT_LOCKED) {
        cc_hunt_set_state(HUNT_UNLOCKED);
        return;
    }
    g.remembered = site_get_current();
    cc_hunt_set_state(HUNT_LOCKED);
}

u32 cc_hunt_select_site(u16 index) {
    if (site_valid(static_cast<u16>(index)) == 0 || site_cch_type(static_cast<u16>(index)) == 2 ||
        scan_tune_site(index, select_done) == 0) {
        return 0;
    }
    site_set_current(static_cast<u16>(index), true);
    g.remembered = index;
    trunk_set_link_state(TRUNK_LINK_UNKNOWN);
    cc_hunt_post_no_site();
    cc_hunt_post_scan_progress(13, site_site_id(static_cast<u16>(index)));
    return 1;
}

void cc_hunt_step_site(u32 downwards) {
    if (g.enabled == 0 || sess_mode_is_busy() != 0 || cp_channel_lock_active() != 0) {
        return;
    }
    if (g.state != HUNT_LOCKED) {
        g.remembered = site_get_current();
    }
    cc_hunt_set_state(HUNT_LOCKED);
    const s32 count = static_cast<s32>(trunk_site_count());
    if (count == 0) {
        return;
    }
    s32 at = site_valid(g.remembered) != 0 ? static_cast<s32>(g.remembered) : -1;
    if (at >= count) {
        at = count - 1;
    }
    for (s32 n = 0; n < count; ++n) {
        at = downwards != 0 ? at - 1 : at + 1;
        if (at < 0) {
            at = count - 1;
        } else if (at >= count) {
            at = 0;
        }
        if (cc_hunt_select_site(static_cast<u16>(at)) != 0) {
            return;
        }
    }
}

void cc_hunt_request_bandscan(void) {
    if (g.enabled != 0 && g.state != HUNT_BANDSCAN) {
        cc_hunt_defer(bandscan_begin);
    }
}

void cc_hunt_cp_message(void) {
    if (bandscan_is_active() != 0) {
        bandscan_event(BANDSCAN_EV_ALL_SCANNED);
    }
}

void cc_hunt_reacquire(u32 reason) {
    if (g.enabled == 0 || g.state == HUNT_STOPPED || g.deferral_pending != 0) {
        return;
    }
    if (retry_verification()) {
        return;
    }
    if (reason == HUNT_REASON_FAILED) {
        site_event(0);
    }
    if (cp_channel_lock_active() != 0) {
        site_event(1);
        return;
    }
    if (reason == HUNT_REASON_GIVE_UP) {
        if (follow_starting() == 0 && bandscan_is_active() == 0) {
            restart_acquisition();
        }
        return;
    }
    if (reason != HUNT_REASON_FAILED && reason != HUNT_REASON_FOLLOW) {
        follow_abandon();
    }
    const bool busy = trunk_change_in_progress() != 0;
    bool supervise = false;
    switch (g.state) {
    case HUNT_IDLE:
        supervise = true;
        if (reason == HUNT_REASON_SECONDARY) {
            cc_hunt_set_state(HUNT_SECONDARY);
        } else if (reason == HUNT_REASON_STAY) {
            cc_hunt_set_state(HUNT_ALWAYS_SITE);
        } else {
            cc_hunt_set_state(HUNT_EXTENDED);
        }
        break;
    case HUNT_LOCKED:
        if (reason != HUNT_REASON_STAY) {
            cc_hunt_set_state(HUNT_SECONDARY);  // the trial runs; the state stays LOCKED
        }
        break;
    case HUNT_LEARNING:
        if (reason == HUNT_REASON_FAILED) {
            cc_hunt_set_state(HUNT_EXTENDED);
        } else {
            learn_next();
        }
        break;
    case HUNT_EXTENDED:
        if (reason == HUNT_REASON_FAILED) {
            cc_hunt_set_state(busy ? HUNT_IDLE : HUNT_WAIT);
        }
        break;
    case HUNT_SHORT:
        if (reason == HUNT_REASON_FAILED) {
            cc_hunt_set_state(busy ? HUNT_IDLE : HUNT_EXTENDED);
        } else if (busy) {
            cc_hunt_set_state(HUNT_IDLE);
        }
        break;
    case HUNT_BACKGROUND:
        supervise = true;
        if (reason == HUNT_REASON_SECONDARY) {
            cc_hunt_set_state(HUNT_SECONDARY);
        } else if (reason == HUNT_REASON_STAY) {
            cc_hunt_set_state(HUNT_ALWAYS_SITE);
        } else {
            cc_hunt_set_state(HUNT_SHORT);
        }
        break;
    case HUNT_BANDSCAN:
        supervise = true;
        if (reason == HUNT_REASON_FAILED) {
            cc_hunt_set_state(HUNT_EXTENDED);
        } else {
            bandscan_post_end_listening();
        }
        break;
    case HUNT_SECONDARY:
        supervise = true;
        cc_hunt_try_secondary();
        break;
    case HUNT_AVOIDANCE:
        supervise = true;
        if (reason == HUNT_REASON_FAILED) {
            cc_hunt_set_state(HUNT_IDLE);
        } else {
            scan_start(SCAN_KIND_EXTENDED);
        }
        break;
    case HUNT_INITIALISE:
        supervise = true;
        break;
    default:  // UNLOCKED, WAIT, ALWAYS_SITE: nothing
        break;
    }
    if (supervise) {
        trunk_start_supervision();
    }
}

void cc_hunt_defer(HuntDeferFn callback) {
    bool stored = false;
    for (HuntDeferFn &slot : g.slots) {
        if (slot == callback) {
            stored = true;
            break;
        }
    }
    if (!stored) {
        for (HuntDeferFn &slot : g.slots) {
            if (slot == nullptr) {
                slot = callback;
                stored = true;
                break;
            }
        }
        if (!stored) {
            evlog_record(HUNT_EVLOG_DEFER_FULL, SYS_HERE(), 0, 0);
        }
    }
    g.deferral_pending = 1;
    // Ask the running activity to stop; its end applies the deferral.
    if (bandscan_is_active() != 0) {
        bandscan_event(BANDSCAN_EV_ALL_SCANNED);
        return;
    }
    if (g.state == HUNT_INITIALISE && g.verify_retry == 0) {
        return;
    }
    if (g.state == HUNT_LEARNING) {
        learn_stop();
        return;
    }
    if (scan_is_running() != 0) {
        scan_stop();
        return;
    }
    if (chan_is_change_active() != 0 || scan_measure_busy() != 0) {
        scan_measure_cancel();
        return;
    }
    if (cc_measure_busy() != 0) {
        cc_measure_cancel();
        return;
    }
    if (scan_tune_pending() != 0) {
        return;
    }
    cc_hunt_apply_deferral();
}

u32 cc_hunt_deferral_pending(void) { return g.deferral_pending; }

void cc_hunt_apply_deferral(void) {
    g.verify_retry = 0;
    cc_hunt_set_state(HUNT_STOPPED);
    g.deferral_pending = 0;
    HuntDeferFn calls[HUNT_DEFER_SLOTS];
    std::memcpy(calls, g.slots, sizeof calls);
    std::memset(g.slots, 0, sizeof g.slots);
    for (HuntDeferFn fn : calls) {
        if (fn != nullptr) {
            fn();
        }
    }
}

void cc_hunt_go_idle(void) {
    if (g.deferral_pending != 0) {
        cc_hunt_apply_deferral();
        return;
    }
    cc_hunt_set_state(HUNT_IDLE);
}

void cc_hunt_site_scan_result(const u32 *result) { post_result(result); }
void cc_hunt_learn_scan_result(const u32 *result) { post_result(result); }

void cc_hunt_on_scan_result(const u32 *record) {
    const u32 r = *record;
    if (r == SCAN_STOPPED) {
        if (g.deferral_pending != 0) {
            cc_hunt_release_background_access();
            cc_hunt_apply_deferral();
        }
        return;
    }
    if (g.deferral_pending != 0) {
        cc_hunt_release_background_access();
        cc_hunt_apply_deferral();
        return;
    }
    if (trunk_change_in_progress() != 0) {
        follow_abandon();
        cc_hunt_release_background_access();
        return;
    }
    cc_hunt_release_background_access();
    if (g.enabled == 0 || g.state == HUNT_LOCKED) {
        return;
    }
    if (r != SCAN_FOUND) {
        if (g.state == HUNT_AVOIDANCE || g.state == HUNT_ALWAYS_SITE) {
            cc_hunt_set_state(HUNT_IDLE);
        } else if (g.state == HUNT_BACKGROUND) {
            restart_acquisition();
        } else {
            cc_hunt_reacquire(HUNT_REASON_FAILED);
        }
        return;
    }
    if (g.state == HUNT_BACKGROUND && on_current_site_rx()) {
        cc_hunt_set_state(HUNT_BACKGROUND);
    } else {
        cc_hunt_set_state(HUNT_IDLE);
    }
}

void cc_hunt_on_scan_event(u32 result) {
    if (g.deferral_pending != 0) {
        cc_hunt_apply_deferral();
        return;
    }
    if (g.enabled == 0) {
        return;
    }
    if (result != 0) {
        cc_hunt_reacquire(HUNT_REASON_FAILED);
        return;
    }
    // The band scan listened on the control channel it found under its own claim, which it has
    // given back: the channel is tuned as the control channel before the hunt rests on it.
    const u32 rx = bandscan_current_hz();
    if (p25ovr_is_on() == 0 && rx != 0 && cp_svc_channel_differs(rx, 1, rx, 1) != 0) {
        if (hunt_calls().tune_control_channel(rx, 1, rx, found_tuned) == 0) {
            cc_hunt_reacquire(HUNT_REASON_FAILED);
        }
        return;
    }
    cc_hunt_set_state(HUNT_IDLE);
}

void cc_hunt_report_scan_site(u32 value) { cc_hunt_post_scan_progress(14, value); }

void cc_hunt_first_site_result(u32 found) {
    if (found != 0) {
        cc_hunt_go_idle();
        return;
    }
    site_clear_current();
    if (p25ovr_is_on() == 0) {
        const u32 rx = trunk_mode_rx_hz();
        if (rx != 0 && cp_svc_channel_differs(rx, 1, rx, 1) != 0) {
            // The remembered channel is tuned and verified; a tuning call control cannot take now
            // is tried again on the next event instead of stopping the radio.
            start_verification(rx);
            return;
        }
    }
    cc_hunt_learn_result(1);
}

void cc_hunt_learn_result(u32) {
    if (g.deferral_pending != 0) {
        cc_hunt_apply_deferral();
        return;
    }
    cc_hunt_set_state(HUNT_LEARNING);
}

void cc_hunt_wait_expired(void) {
    if (g.state == HUNT_WAIT) {
        cc_hunt_set_state(HUNT_LEARNING);
    }
}

void cc_hunt_on_site_seen(u16 site_index) {
    if (g.enabled == 0 || (g.state != HUNT_IDLE && g.state != HUNT_BACKGROUND)) {
        return;
    }
    if (site_candidate_mark(static_cast<u16>(site_index)) != 1) {
        site_mark_candidate(static_cast<u16>(site_index), 1);
        scan_history_reset();
    }
    if (g.state == HUNT_IDLE) {
        cc_hunt_set_state(HUNT_BACKGROUND);
    }
}

// UI messages -----------------------------------------------------------------------------------

namespace {
UiMessageBuf<HUNT_UI_CURRENT_SITE_LEN> site_message() {
    UiMessageBuf<HUNT_UI_CURRENT_SITE_LEN> m(HUNT_UI_CURRENT_SITE);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    return m;
}
}  // namespace

void cc_hunt_post_no_site(void) {
    auto m = site_message();
    m.put32(12, 0xFFFF);
    m.put16(16, 0xFFFF);
    m.put16(18, 0xFFFF);
    m.put16(20, 0xFFFF);
    post_ui(m.b);
}

void cc_hunt_post_current_site(u16 site_id, u16 rfss_id, u16 strength) {
    auto m = site_message();
    m.put32(12, 0x10000);
    m.put16(16, site_id);
    m.put16(18, rfss_id);
    m.put16(20, strength);
    post_ui(m.b);
}

void cc_hunt_post_scan_progress(u32 kind, u32 value) {
    UiMessageBuf<HUNT_UI_SCAN_PROGRESS_LEN> m(HUNT_UI_SCAN_PROGRESS);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put32(12, kind);
    m.put32(16, value);
    post_ui(m.b);
    if (kind == 14 && value == 0xFFFF) {
        hunt_calls().scan_progress_no_site();
    }
}

HuntView cc_hunt_view_for_tests(void) {
    return {.state = g.state,
            .enabled = g.enabled,
            .deferral_pending = g.deferral_pending,
            .site_events_on = g.site_on,
            .site_events_off = g.site_off,
            .restarts = g.restarts};
}

void cc_hunt_reset_for_tests(void) {
    Timer *wait = g.wait_timer;
    if (wait != nullptr) {
        tmr_stop(wait);
    }
    g = Hunt{};
    g.remembered = 0xFFFF;
    g.wait_timer = wait;
}

void cc_hunt_set_state_for_tests(u32 state) { g.state = state; }
