// p25sig/trunking/cc_hunt_bg.cpp
#include "p25sig/trunking/cc_hunt_bg.h"

#include <cstring>

#include "callctl/chan_lock.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_svc.h"
#include "callctl/sess.h"
#include "hooks/evlog.h"
#include "net/dsvc_access.h"
#include "p25sig/trunking/bandscan.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/follow.h"
#include "p25sig/trunking/hunt_calls.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_site.h"
#include "radio_hw/rf_level.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr HuntConfig k_default_config = {
    .background_ms = 30000,
    .min_after_link_ms = 2000,
    .signal_threshold = 950,
    .loss_threshold = 0,
    .background_flags = 0,
    .site_flag_a = 0,
    .adjacent_flag = 0,
    .site_flag_c = 0,
    .warmup_ms = HUNT_WARMUP_MS,
};

enum : u8 { MEASURE_IDLE = 0, MEASURE_TUNING = 1, MEASURE_MEASURING = 2, MEASURE_CANCELLING = 3 };

struct Background {
    HuntConfig config = k_default_config;
    SecondaryChannelList secondary;
    Timer *timer;
    u8 wanted;
    u8 access_requested;
    u8 access_granted;
    u64 start_ms;
    u8 measure_state;
    u32 measure_hz;
    ScanCandidate candidate;
    MeasureDoneFn measure_done;
    u8 monitor_running;
} g;

void clear_secondary_list() {
    g.secondary.site_id = 0xFFFF;
    g.secondary.rfss_id = 0xFFFF;
    g.secondary.system_id = 0xFFFF;
    g.secondary.wacn = 0xFFFFFFFF;
    g.secondary.position = 0;
    std::memset(g.secondary.rx_hz, 0, sizeof g.secondary.rx_hz);
}

bool secondary_site_usable(u16 index) {
    return site_valid(index) && site_access_a(index) != 2 && site_access_a(index) != 4 &&
           site_access_b(index) != 2 && site_access_b(index) != 4;
}

// --- receiver access (callbacks arrive in the PERS task) ---------------------------------------

DsvcClient g_client = {
    [] { msg_post_call(TASK_CP, [](void *) { cc_hunt_background_granted(); }); },
    [] { msg_post_call(TASK_CP, [](void *) { cc_hunt_background_preempted(); }); },
    [] {},  // a waiting request stays queued until it is granted
    0,
    0xFF,
};

// --- candidate measurement ------------------------------------------------------------------------

void measure_end(int result) {
    const MeasureDoneFn done = g.measure_done;
    g.measure_state = MEASURE_IDLE;
    g.measure_done = nullptr;
    if (done != nullptr) {
        done(result);
    }
}

void measure_tuned(u32 ok) {
    if (g.measure_state == MEASURE_CANCELLING || ok == 0) {
        measure_end(0);
        return;
    }
    if (g.measure_state != MEASURE_TUNING) {
        return;
    }
    g.measure_state = MEASURE_MEASURING;
    trunk_start_supervision();
    // The first reception on the channel decides (cc_measure_first_reception); the link
    // control's data-unit hook reports it.
    trunk_add_unit_hook(cc_measure_first_reception);
}

void secondary_result(int passed);

void try_from_position() {
    for (u32 slot = g.secondary.position; slot < HUNT_SECONDARY_SLOTS; ++slot) {
        const u32 hz = g.secondary.rx_hz[slot];
        if (hz == 0) {
            continue;
        }
        if (cp_svc_channel_differs(hz, 0, 0, SESS_TYPE_CONVENTIONAL) != 0 &&
            cc_measure_start(hz, secondary_result) != 0) {
            g.secondary.position = static_cast<u8>(slot + 1);
            return;
        }
    }
    // Every slot tried.
    g.secondary.position = 0;
    if (cc_hunt_get_state() == HUNT_LOCKED) {
        hunt_calls().site_event(0);
        hunt_calls().site_event(1);
    } else {
        cc_hunt_set_state(HUNT_SHORT);
    }
}

void secondary_result(int passed) {
    if (cc_hunt_deferral_pending() != 0) {
        cc_hunt_apply_deferral();
        return;
    }
    if (passed == 0) {
        try_from_position();
        return;
    }
    trunk_start_supervision();
}

void avoidance_result(int passed) {
    if (cc_hunt_deferral_pending() != 0) {
        cc_hunt_apply_deferral();
        return;
    }
    if (passed == 0) {
        scan_start(SCAN_KIND_EXTENDED);
        return;
    }
    const u32 found = SCAN_FOUND;
    cc_hunt_on_scan_result(&found);
}

u32 current_strength(bool *known) {
    s32 value = 0;
    *known = scan_get_current(&value) != 0;
    return static_cast<u32>(value < 0 ? -value : value);
}

void post_site_information() {
    bool known = false;
    const u32 strength = current_strength(&known);
    if (known && trunk_site_known() != 0) {
        trunk_post_current_site(false);
    }
    (void)strength;
}

void monitor_report(s16 average, u8 state, u8 reason) {
    struct Report {
        ScanRssiReport r;
    };
    Report *p = static_cast<Report *>(msg_alloc_call(TASK_CP, [](void *payload) {
        scan_rssi_report(&static_cast<const Report *>(payload)->r);
    }, sizeof(Report)));
    p->r = {average, state, reason};
    msg_post(TASK_CP);
}

// A field the programming does not hold reads as fallback.
u32 read_cfg(u32 id, u16 instance, u8 width, bool is_signed, u32 fallback) {
    if (!db_is_open(1) || !db_has_instance(nullptr, id, instance)) {
        return fallback;
    }
    return db_read_field(nullptr, id, instance, 0, width, is_signed, false);
}

}  // namespace

// --- configuration ----------------------------------------------------------------------------

void cc_hunt_load_config(u16 instance) {
    HuntConfig &c = g.config;
    c.background_ms = read_cfg(0x1E61E, instance, 32, false, 30) * 1000;
    c.min_after_link_ms = read_cfg(0x1E620, instance, 32, false, 2) * 1000;
    const s32 level =
        static_cast<s16>(read_cfg(0x1E621, instance, 16, true, static_cast<u32>(-95)));
    c.signal_threshold = static_cast<u16>(level * -10);
    c.loss_threshold = static_cast<u16>(read_cfg(0x1E624, instance, 16, false, 0) * 100);
    c.background_flags = static_cast<u8>((read_cfg(0x1E62A, instance, 8, false, 0) != 0 ? 1 : 0) |
                                         (read_cfg(0x1E629, instance, 8, false, 0) != 0 ? 2 : 0) |
                                         (read_cfg(0x1E62B, instance, 8, false, 0) != 0 ? 4 : 0));
    c.site_flag_a = static_cast<u8>(read_cfg(0x1E62D, instance, 8, false, 0) != 0);
    c.adjacent_flag = static_cast<u8>(read_cfg(0x1E62E, instance, 8, false, 0) != 0);
    c.site_flag_c = static_cast<u8>(read_cfg(0x1E62F, instance, 8, false, 0) != 0);
    c.warmup_ms = HUNT_WARMUP_MS;
    site_set_loss_threshold(c.loss_threshold / 100);
    scan_set_threshold(static_cast<s16>(c.signal_threshold));
}

const HuntConfig &cc_hunt_config(void) { return g.config; }

void cc_hunt_fast_background(void) {
    g.config.background_ms = HUNT_FAST_MS;
    g.config.warmup_ms = HUNT_FAST_MS;
}

u8 cc_hunt_site_flag_a(void) { return g.config.site_flag_a; }
u8 cc_hunt_adjacent_flag(void) { return g.config.adjacent_flag; }
u8 cc_hunt_site_flag_c(void) { return g.config.site_flag_c; }
u32 cc_hunt_background_flag0(void) { return g.config.background_flags & 1u; }

// --- secondary control channels -------------------------------------------------------------------

void cc_hunt_try_secondary(void) {
    const u16 site = trunk_get_site_id();
    const u16 rfss = trunk_get_site_rfss_id();
    const u16 system = trunk_get_site_system_id();
    const u32 wacn = trunk_get_site_wacn();
    g.secondary.site_id = site;
    g.secondary.rfss_id = rfss;
    g.secondary.system_id = system;
    g.secondary.wacn = wacn;
    const bool unknown = site == 0xFFFF || rfss == 0xFFFF || system == 0xFFFF || wacn == 0xFFFFFFFF;
    const u16 index = unknown ? SITE_NONE : site_find(site, rfss, system, wacn);
    if (unknown || !secondary_site_usable(index)) {
        g.secondary.position = 0;
        std::memset(g.secondary.rx_hz, 0, sizeof g.secondary.rx_hz);
    }
    try_from_position();
}

void cc_hunt_clear_secondary(void) { clear_secondary_list(); }

void cc_hunt_note_secondary_channel(u32 rx_hz) {
    const u16 cur = site_get_current();
    if (rx_hz == 0 || !site_valid(cur) || site_access_a(cur) == 2 || site_access_a(cur) == 4) {
        return;
    }
    g.secondary.site_id = site_site_id(cur);
    g.secondary.rfss_id = site_rfss_id(cur);
    g.secondary.system_id = site_system_id(cur);
    g.secondary.wacn = site_wacn(cur);
    for (u32 hz : g.secondary.rx_hz) {
        if (hz == rx_hz) {
            return;
        }
    }
    for (u32 &hz : g.secondary.rx_hz) {
        if (hz == 0) {
            hz = rx_hz;
            return;
        }
    }
    // All ten taken: the frequency is dropped.
}

const SecondaryChannelList &cc_hunt_secondary_list(void) { return g.secondary; }

// --- candidate measurement -----------------------------------------------------------------------

u32 cc_measure_start(u32 rx_hz, MeasureDoneFn callback) {
    if (g.measure_state != MEASURE_IDLE) {
        return 0;
    }
    g.measure_state = MEASURE_TUNING;
    g.measure_hz = rx_hz;
    u32 ok;
    if (rx_hz == 0) {
        ok = scan_get_best_candidate(&g.candidate) != 0 &&
             hunt_calls().tune_control_channel(g.candidate.rx_hz, 1, g.candidate.tx_hz,
                                               measure_tuned) != 0;
    } else {
        ok = hunt_calls().tune_control_channel(rx_hz, 0, 0, measure_tuned);
    }
    if (ok == 0) {
        g.measure_state = MEASURE_IDLE;
        return 0;
    }
    g.measure_done = callback;
    return 1;
}

u32 cc_measure_current(MeasureDoneFn callback) { return cc_measure_start(0, callback); }

u32 cc_measure_busy(void) { return g.measure_state != MEASURE_IDLE ? 1 : 0; }

void cc_measure_finish(int result) {
    if (g.measure_state == MEASURE_IDLE) {
        return;
    }
    trunk_remove_unit_hook(cc_measure_first_reception);
    measure_end(result);
}

void cc_measure_cancel(void) {
    if (g.measure_state == MEASURE_TUNING) {
        g.measure_state = MEASURE_CANCELLING;
    } else if (g.measure_state == MEASURE_MEASURING) {
        cc_measure_finish(0);
    }
}

void cc_measure_first_reception(void) {
    if (g.measure_state != MEASURE_MEASURING) {
        return;
    }
    const s16 strength = static_cast<s16>(rf_get_rssi_cached());
    const bool p25 = cp_chanstate_get()->dsp_activity == 2;  // the receive mode: P25 sync
    cc_measure_finish(p25 && strength > -scan_get_threshold() ? 1 : 0);
}

// --- background re-check ---------------------------------------------------------------------------

void cc_hunt_start_background_timer(void) {
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback(
            [] { msg_post_call(TASK_CP, [](void *) { cc_hunt_background_eval(); }); });
    }
    const u64 now = sys_time_ms();
    if (g.start_ms == 0) {
        g.start_ms = now;
    }
    if (tmr_is_running(g.timer) != 0) {
        return;
    }
    u32 period;
    bool grid = true;
    if (cc_hunt_get_state() == HUNT_AVOIDANCE) {
        period = HUNT_AVOIDANCE_MS;
    } else if (scan_is_settled() == 0 || g.config.background_ms == 0) {
        period = g.config.warmup_ms;
        grid = false;
    } else {
        period = g.config.background_ms;
    }
    if (grid && (g.config.background_flags & 7u) != 0 && g.start_ms != 0 && period != 0) {
        period -= static_cast<u32>((now - g.start_ms) % period);
        if (period == 0) {
            period = 10;
        }
    }
    tmr_start(g.timer, period);
}

void cc_hunt_stop_background_timer(void) {
    if (g.timer != nullptr) {
        tmr_stop(g.timer);
    }
}

u32 cc_hunt_expedite_background(void) {
    if (cc_hunt_get_state() != HUNT_BACKGROUND) {
        return 0;
    }
    if (g.timer != nullptr && tmr_is_running(g.timer) != 0 &&
        tmr_remaining_ms(g.timer) > HUNT_EXPEDITE_MS) {
        tmr_stop(g.timer);
        tmr_start(g.timer, HUNT_EXPEDITE_MS);
    }
    return 1;
}

void cc_hunt_background_eval(void) {
    if (cc_hunt_is_enabled() == 0) {
        return;
    }
    const u32 state = cc_hunt_get_state();
    const u16 site = trunk_get_site_id();
    const u16 rfss = trunk_get_site_rfss_id();
    const u16 system = trunk_get_site_system_id();
    const u32 wacn = trunk_get_site_wacn();
    if (site_access_a_by_identity(site, rfss, system, wacn) == 4 ||
        site_access_b_by_identity(site, rfss, system, wacn) == 4) {
        post_site_information();
        return;
    }
    if (state == HUNT_AVOIDANCE) {
        g.wanted = 1;
    } else if ((state == HUNT_BACKGROUND || state == HUNT_ALWAYS_SITE) &&
               site_valid(site_get_current())) {
        if (state == HUNT_ALWAYS_SITE) {
            if (site_mark_background_candidates() != 0) {
                g.wanted = 1;
            } else {
                cc_hunt_go_idle();
                return;
            }
        } else {
            bool known = false;
            const u32 strength = current_strength(&known);
            if (known && strength <= g.config.signal_threshold &&
                p25rx_quality_ratio() >= 9000) {
                post_site_information();
            } else if (site_count_scan_candidates() != 0) {
                g.wanted = 1;
            } else {
                post_site_information();
            }
        }
    }
    cc_hunt_request_background_access();
    // Without a wish the re-check comes round again.
    if (g.wanted == 0 && (state == HUNT_BACKGROUND || state == HUNT_AVOIDANCE)) {
        cc_hunt_start_background_timer();
    }
}

void cc_hunt_request_background_access(void) {
    if (cc_hunt_is_enabled() == 0 || g.access_requested != 0 || g.wanted == 0) {
        return;
    }
    g.access_requested = 1;
    dsvc_post_client_request(&g_client, HUNT_ACCESS_PRIORITY);
}

void cc_hunt_release_background_access(void) {
    if (g.access_requested == 0) {
        return;
    }
    g.access_requested = 0;
    g.access_granted = 0;
    dsvc_post_client_release(&g_client);
}

void cc_hunt_background_granted(void) {
    if (g.access_requested == 0) {
        return;  // released while the grant was on its way
    }
    g.access_granted = 1;
    if (cc_hunt_is_enabled() == 0) {
        cc_hunt_release_background_access();
        return;
    }
    const u64 since = sys_time_ms() - trunk_get_link_changed_ms();
    // On a traffic channel the call holds the receiver: the check waits as after a link change.
    const u32 link = trunk_get_link_state();
    const bool in_call = link == TRUNK_LINK_GOTO_TRAFFIC || link == TRUNK_LINK_ON_TRAFFIC;
    if (in_call || since < g.config.min_after_link_ms) {
        u32 rest = in_call ? g.config.min_after_link_ms
                           : static_cast<u32>(g.config.min_after_link_ms - since);
        if (rest < 10) {
            rest = 10;
        }
        if (g.timer != nullptr) {
            tmr_stop(g.timer);
            tmr_start(g.timer, rest);
        }
        cc_hunt_release_background_access();
        return;
    }
    const u32 state = cc_hunt_get_state();
    if ((state == HUNT_BACKGROUND || state == HUNT_AVOIDANCE || state == HUNT_ALWAYS_SITE) &&
        g.wanted != 0) {
        g.wanted = 0;
        if (state == HUNT_BACKGROUND) {
            bool known = false;
            const u32 strength = current_strength(&known);
            const u16 cur = site_get_current();
            if (known) {
                scan_store_sample(cur, static_cast<s32>(strength));
            } else if (site_valid(cur)) {
                site_mark_candidate(cur, 1);
            }
            scan_start(SCAN_KIND_BACKGROUND);
        } else if (state == HUNT_ALWAYS_SITE) {
            scan_start(SCAN_KIND_ALWAYS_SITE);
        } else if (cc_measure_current(avoidance_result) == 0) {
            avoidance_result(0);
        }
        return;
    }
    if (scan_is_running() == 0 && cc_measure_busy() == 0) {
        cc_hunt_release_background_access();
    }
}

void cc_hunt_background_preempted(void) {
    if (cc_hunt_is_enabled() == 0) {
        cc_hunt_release_background_access();
        return;
    }
    cc_measure_cancel();
}

void cc_hunt_note_link_change(void) {}

void cc_hunt_clear_background_start(void) { g.start_ms = 0; }

// --- confirmation and the signal-strength monitor -----------------------------------------------

void cc_hunt_on_control_confirmed(void) {
    if (cc_hunt_is_enabled() == 0) {
        return;
    }
    follow_abandon();
    const u32 state = cc_hunt_get_state();
    bool remember = false;
    if (state == HUNT_LEARNING) {
        learn_confirmed();
        remember = true;
    } else if (state == HUNT_BANDSCAN) {
        bandscan_stop_found();
        remember = true;
    } else if (state == HUNT_SECONDARY) {
        cc_hunt_set_state(HUNT_IDLE);
        remember = true;
    } else if (state == HUNT_BACKGROUND || state == HUNT_AVOIDANCE) {
        if (g.wanted != 0) {
            cc_hunt_request_background_access();
        } else {
            cc_hunt_start_background_timer();
        }
    }
    if (remember) {
        clear_secondary_list();
        trunk_mode_remember(sess_get_rx_frequency(), sess_get_tx_frequency());
    }
    cc_hunt_rssi_monitor(sess_get_rx_frequency());
}

void cc_hunt_rssi_monitor(u32 rx_hz) {
    if (cp_channel_lock_active() != 0) {
        cc_hunt_rssi_monitor_cancel();
        return;
    }
    if (g.monitor_running != 0) {
        return;
    }
    g.monitor_running = 1;
    scan_set_current(-1300, 0);
    const s16 t = scan_get_threshold();
    rf_mon_add(static_cast<s16>(100 - t), static_cast<s16>(-t), rx_hz, 5000, 200, 2000,
               monitor_report);
}

void cc_hunt_rssi_monitor_cancel(void) {
    if (g.monitor_running == 0) {
        return;
    }
    g.monitor_running = 0;
    rf_mon_remove(monitor_report);
}

HuntBgView cc_hunt_bg_view_for_tests(void) {
    return {.measure_state = g.measure_state,
            .background_wanted = g.wanted,
            .access_requested = g.access_requested,
            .background_remaining_ms =
                g.timer != nullptr && tmr_is_running(g.timer) != 0 ? tmr_remaining_ms(g.timer) : 0,
            .monitor_running = g.monitor_running};
}

void cc_hunt_bg_reset_for_tests(void) {
    Timer *t = g.timer;
    if (t != nullptr) {
        tmr_stop(t);
    }
    g = Background{};
    g.timer = t;
    clear_secondary_list();
    g_client.slot = 0xFF;
}
