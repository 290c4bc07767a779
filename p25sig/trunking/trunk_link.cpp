// p25sig/trunking/trunk_link.cpp
#include "p25sig/trunking/trunk_link.h"

#include "callctl/chan_lock.h"
#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_site.h"
#include "callctl/cp_svc.h"
#include "callctl/p25sig_ops.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/debug/p25ovr.h"
#include "p25sig/tdma/tdma_mode.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/follow.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_qos.h"
#include "p25sig/trunking/trunk_site.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 OBSERVERS = 3;
constexpr const char *NAMES[] = {"Unknown Channel", "Goto Control Channel", "On Control Channel",
                                 "Goto Traffic Channel", "On Traffic Channel"};

struct Link {
    u32 state = TRUNK_LINK_UNKNOWN;
    u32 previous = TRUNK_LINK_UNKNOWN;
    u32 changed_ms = 0;
    u32 channel_type = 0;
    u32 call_kind = 0;
    u32 traffic_tune_kind = 0;  // identifier type of the last traffic tuning
    TrunkChannelPair traffic{0xFF, 0, 0xFFFF};
    TrunkTuneCallback pending = nullptr;
    bool tuning = false;
    u8 valid = 0;
    u8 analogue_hold = 0;
    TrunkLinkObserver observers[OBSERVERS] = {};
    TrunkHook link_hooks[2] = {};
    TrunkHook unit_hooks[2] = {};
    Timer *supervision = nullptr;
    Timer *second_stage = nullptr;
    Timer *hang = nullptr;
    u32 hang_ms = 0;  // the hang time it was started with
    u16 loss_delay_ms = 0;
    TrunkLinkView view{};
} g;

bool trunked(void) { return cp_chanstate_get()->network_type == P25_NET_TRUNKED; }

void add_hook(TrunkHook (&pair)[2], TrunkHook fn) {
    if (pair[0] == fn || pair[1] == fn) {
        return;
    }
    for (TrunkHook &h : pair) {
        if (h == nullptr) {
            h = fn;
            return;
        }
    }
    fatal(TRUNK_FATAL_HOOKS_FULL, 2, SYS_HERE());
}

void remove_hook(TrunkHook (&pair)[2], TrunkHook fn) {
    for (TrunkHook &h : pair) {
        if (h == fn) {
            h = nullptr;
        }
    }
}

void run_hooks(TrunkHook (&pair)[2]) {
    for (TrunkHook h : pair) {
        if (h != nullptr) {
            h();
        }
    }
}

LinkReport report(void) { return {g.valid, g.state, g.channel_type, g.call_kind}; }

// A band scan in progress is the search already: the hunt ends it and takes its result itself (a
// request that fails because the scan took the receiver off the control channel would otherwise
// throw the scan away and return to the site it left).
void restart_acquisition(void) {
    if (cc_hunt_get_state() == HUNT_BANDSCAN) {
        evlog_record(TRUNK_EVLOG_RESTART_IN_BANDSCAN, SYS_HERE(), g.state, 0);
        return;
    }
    ++g.view.acquisition_restarts;
    cp_site_restart();
}

// ---- Supervision (timers post to the CP task).

void second_stage_call(void *) {
    ++g.view.second_stage_runs;
    site_report_failure(trunk_rx_status() == 1 ? 2 : 5);
    trunk_set_link_state(TRUNK_LINK_UNKNOWN);
    restart_acquisition();
}

void supervision_call(void *) {
    const u32 h = cc_hunt_get_state();
    if (h == HUNT_LEARNING) {
        return;
    }
    if (h != HUNT_SECONDARY && h != HUNT_LOCKED && trunk_rx_status() == 1) {
        if (g.state == TRUNK_LINK_ON_CONTROL && trunk_site_known() != 0 &&
            site_class(site_get_current()) < 2) {
            trunk_start_supervision();
            return;
        }
        if (g.loss_delay_ms == 0) {
            msg_post_call(TASK_CP, second_stage_call);
        } else {
            tmr_start(g.second_stage, g.loss_delay_ms);
        }
        return;
    }
    site_report_failure(5);
    trunk_set_link_state(TRUNK_LINK_UNKNOWN);
    restart_acquisition();
}

void supervision_alarm(void) { msg_post_call(TASK_CP, supervision_call); }
void second_stage_alarm(void) { msg_post_call(TASK_CP, second_stage_call); }

void hang_call(void *) {
    // The radio hears nothing while it transmits: the hang time counts again rather than taking
    // the radio off the traffic channel under its own call.
    if (rfctl_tx_keyed() != 0) {
        tmr_start(g.hang, g.hang_ms);
        return;
    }
    if (trunked() && cp_chanstate_get()->dsp_activity == 3 && trunk_change_in_progress() == 0 &&
        g.state != TRUNK_LINK_ON_CONTROL) {
        trunk_return_to_control_channel(11, nullptr);
        return;
    }
    trunk_set_link_state(TRUNK_LINK_UNKNOWN);
    restart_acquisition();
}

void hang_alarm(void) { msg_post_call(TASK_CP, hang_call); }

void ensure_timers(void) {
    if (g.supervision == nullptr) {
        g.supervision = tmr_create_callback(supervision_alarm);
        g.second_stage = tmr_create_callback(second_stage_alarm);
        g.hang = tmr_create_callback(hang_alarm);
    }
}

void settle_supervision(void) {
    trunk_stop_supervision();
    trunk_restart_supervision_if_following();
}

// ---- Tuning.

TrunkTuneCallback default_callback = [](int, int) {};

void tune_done(u32 ok, u32) {
    // A completion of a plain tuning: the caller's callback, if any.
    TrunkTuneCallback cb = g.pending;
    g.pending = nullptr;
    g.tuning = false;
    if (cb != nullptr) {
        cb(ok != 0 ? 1 : 0, 0);
    }
}

TrunkTuneCallback g_control_callback = nullptr;
TrunkTuneCallback g_traffic_callback = nullptr;

void control_done(int result, int argument) {
    TrunkTuneCallback cb = g_control_callback;
    g_control_callback = nullptr;
    trunk_start_supervision();
    if (result != 0) {
        trunk_set_link_state(cp_channel_lock_active() != 0 ? TRUNK_LINK_ON_CONTROL : TRUNK_LINK_GOTO_CONTROL);
    }
    if (cb != nullptr) {
        cb(result, argument);
    }
}

void traffic_done(int result, int argument) {
    TrunkTuneCallback cb = g_traffic_callback;
    g_traffic_callback = nullptr;
    if (result != 0) {
        trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
    }
    if (cb != nullptr) {
        cb(result, argument);
    }
}

u32 submit(u32 kind, const void *params, TrunkTuneCallback callback) {
    g.pending = callback;
    g.tuning = true;
    if (cp_svc_submit(kind, params) != 0) {
        g.pending = nullptr;
        g.tuning = false;
        return 0;
    }
    return 1;
}

}  // namespace

void trunk_start(void) {
    ++g.view.starts;
    g.state = g.previous = TRUNK_LINK_UNKNOWN;
    g.channel_type = 0;
    g.valid = 0;
    g.pending = nullptr;
    g.tuning = false;
    site_table_load();
    cc_hunt_init();
    iden_init();
    trunk_broadcasts_init();
    trunk_listeners_init();
    follow_init();
    trunk_mode_reset_template();
    for (TrunkLinkObserver &o : g.observers) {
        o = nullptr;
    }
}

u32 trunk_get_link_state(void) { return g.state; }
const char *trunk_get_link_state_name(void) { return g.state <= 4 ? NAMES[g.state] : "Unknown"; }
u32 trunk_get_link_changed_ms(void) { return g.changed_ms; }

void trunk_set_link_state(u32 state) {
    ++g.view.link_state_sets;
    if (state == g.previous) {
        return;
    }
    const u32 old = g.previous;
    cp_chanstate_modify()->link_state = state;
    g.state = state;
    g.changed_ms = static_cast<u32>(sys_time_ms());
    run_hooks(g.link_hooks);
    if (old == TRUNK_LINK_ON_TRAFFIC) {
        trunk_listeners_traffic_left();
    }
    if (state == TRUNK_LINK_ON_CONTROL) {
        trunk_listeners_on_control();
    } else if (state == TRUNK_LINK_ON_TRAFFIC) {
        settle_supervision();
        trunk_listeners_on_traffic(sess_get_request_type());
    }
    if (state == TRUNK_LINK_UNKNOWN) {
        trunk_clear_site();
    }
    g.valid = state == TRUNK_LINK_UNKNOWN ? 0 : 1;
    if (trunked()) {
        const LinkReport r = report();
        for (TrunkLinkObserver o : g.observers) {
            if (o != nullptr) {
                o(&r);
            }
        }
    }
    g.previous = state;
    // The control-channel link is up: call control's site machine registers there.
    if (state == TRUNK_LINK_ON_CONTROL && trunked()) {
        cp_site_on_link_change();
    }
}

u32 trunk_get_traffic_kind(void) { return g.channel_type; }

void trunk_set_traffic_kind(u32 type) {
    if (type == g.channel_type) {
        return;
    }
    g.channel_type = type;
    trunk_start_supervision();
}

u32 trunk_get_analogue_hold(void) { return g.analogue_hold; }

u32 trunk_get_link_secondary_word(void) {
    return g.state == TRUNK_LINK_GOTO_TRAFFIC || g.state == TRUNK_LINK_ON_TRAFFIC ? g.traffic_tune_kind : 0;
}

u32 trunk_on_shared_channel(void) {
    return (g.channel_type == 1 || g.channel_type == 2) &&
                   (g.state == TRUNK_LINK_GOTO_TRAFFIC || g.state == TRUNK_LINK_ON_TRAFFIC)
               ? 1
               : 0;
}

void trunk_set_call_kind(u32 kind) { g.call_kind = kind; }
u32 trunk_get_call_kind(void) { return g.call_kind; }
bool trunk_call_kind_second_hang(void) { return g.call_kind == 1; }
TrunkChannelPair trunk_get_traffic_channel(void) { return g.traffic; }

void trunk_post_link_query(u32 flag, TrunkLinkObserver callback) {
    struct Query {
        u32 flag;
        TrunkLinkObserver callback;
    };
    auto *q = static_cast<Query *>(msg_alloc_call(TASK_CP, [](void *payload) {
        const Query query = *static_cast<const Query *>(payload);
        if (query.flag != 0) {
            const LinkReport r = report();
            query.callback(&r);
        }
        for (TrunkLinkObserver o : g.observers) {
            if (o == query.callback) {
                return;
            }
        }
        for (TrunkLinkObserver &o : g.observers) {
            if (o == nullptr) {
                o = query.callback;
                return;
            }
        }
        fatal(TRUNK_FATAL_OBSERVERS_FULL, OBSERVERS, SYS_HERE());
    }, sizeof(Query)));
    *q = {flag, callback};
    msg_post(TASK_CP);
}

void trunk_post_link_unquery(TrunkLinkObserver callback) {
    auto *q = static_cast<TrunkLinkObserver *>(msg_alloc_call(TASK_CP, [](void *payload) {
        const TrunkLinkObserver cb = *static_cast<const TrunkLinkObserver *>(payload);
        for (TrunkLinkObserver &o : g.observers) {
            if (o == cb) {
                o = nullptr;
            }
        }
    }, sizeof(TrunkLinkObserver)));
    *q = callback;
    msg_post(TASK_CP);
}

void trunk_add_link_hook(TrunkHook fn) { add_hook(g.link_hooks, fn); }
void trunk_remove_link_hook(TrunkHook fn) { remove_hook(g.link_hooks, fn); }
void trunk_run_link_hooks(void) { run_hooks(g.link_hooks); }
void trunk_add_unit_hook(TrunkHook fn) { add_hook(g.unit_hooks, fn); }
void trunk_remove_unit_hook(TrunkHook fn) { remove_hook(g.unit_hooks, fn); }
void trunk_run_unit_hooks(void) {
    ++g.view.unit_hook_runs;
    run_hooks(g.unit_hooks);
}
void trunk_clear_hooks(void) {
    for (TrunkHook &h : g.link_hooks) {
        h = nullptr;
    }
    for (TrunkHook &h : g.unit_hooks) {
        h = nullptr;
    }
}

u32 trunk_tune(u32 kind, u32 rx_hz, u32 tx_hz, u32 value, u32 mode, TrunkTuneCallback callback) {
    if (rf_band_rx_freq_ok(rx_hz) == 0 || (tx_hz != 0 && rf_band_tx_freq_ok(tx_hz) == 0)) {
        return 0;
    }
    if (trunk_mode_template().valid == 0) {
        evlog_record(TRUNK_EVLOG_TEMPLATE_INVALID, SYS_HERE(), kind, rx_hz);
    }
    CpSvcClaim c{};
    c.type = kind;
    c.channel_mode = mode;
    c.rx_frequency = rx_hz;
    c.rx_option1 = static_cast<u8>(rf_freq_on_raster(rx_hz));
    c.tx_present = tx_hz != 0 ? 1 : 0;
    c.tx_frequency = tx_hz;
    c.tx_level = trunk_mode_template().tx_level;
    c.tx_context = trunk_mode_template().tx_context;
    c.channel = static_cast<u16>(value);
    c.done = tune_done;
    return submit(CP_SVC_CLAIM, &c, callback != nullptr ? callback : default_callback);
}

u32 trunk_tune_rx_only(u32 rx_hz, u32 mode, TrunkTuneCallback callback) {
    if (rf_band_rx_freq_ok(rx_hz) == 0) {
        return 0;
    }
    if (trunk_mode_template().valid == 0) {
        evlog_record(TRUNK_EVLOG_TEMPLATE_INVALID_RX, SYS_HERE(), rx_hz, mode);
    }
    CpSvcClaimRx c{};
    c.type = 1;
    c.channel_mode = mode;
    c.rx_frequency = rx_hz;
    c.rx_options = rf_freq_on_raster(rx_hz);
    c.done = tune_done;
    return submit(CP_SVC_CLAIM_RX, &c, callback);
}

u32 trunk_set_tx_frequency(u32 tx_hz, u32, TrunkTuneCallback callback) {
    if (rf_band_tx_freq_ok(tx_hz) == 0) {
        return 0;
    }
    CpSvcTxFreq c{};
    c.tx_frequency = tx_hz;
    c.done = [](u32, u32) {};
    (void)callback;
    return cp_svc_submit(CP_SVC_TX_FREQ, &c) == 0 ? 1 : 0;
}

u32 trunk_tune_control_channel(u32 rx_hz, u32 with_tx, u32 tx_hz, TrunkTuneCallback callback) {
    if (g.tuning) {
        return 0;
    }
    const u32 ok = with_tx != 0 ? trunk_tune(1, rx_hz, tx_hz, 0, 1, control_done)
                                : trunk_tune_rx_only(rx_hz, 1, control_done);
    if (ok != 0) {
        g_control_callback = callback;
    }
    return ok;
}

u32 trunk_tune_traffic_channel(u16 rx_channel, u32 with_tx, u16 tx_channel, u32 tx_explicit,
                               u32 call_kind, TrunkTuneCallback callback) {
    if (g.tuning) {
        return 0;
    }
    const u8 id = static_cast<u8>(rx_channel >> 12);
    const u32 type = iden_site_type(id);
    u32 rx = iden_site_downlink_hz(rx_channel);
    u32 tx = 0;
    if (with_tx != 0) {
        tx = tx_explicit != 0 ? iden_site_explicit_uplink_hz(tx_channel) : iden_site_uplink_hz(tx_channel);
    }
    g.call_kind = call_kind;
    p25ovr_note_traffic_channel(id, static_cast<u16>(rx_channel & 0xFFF));
    if (with_tx != 0) {
        p25ovr_note_second_channel(static_cast<u8>(tx_channel >> 12),
                                   static_cast<u16>(tx_channel & 0xFFF));
    }
    if (p25ovr_is_on() != 0) {
        // The link-control override decides: the downlink or the uplink, received only.
        if (p25ovr_rx_downlink() != 0) {
            if (trunk_tune_rx_only(rx, 2, traffic_done) == 0) {
                return 0;
            }
            p25ovr_set_link(P25OVR_LINK_TC_DOWN);
        } else if (p25ovr_tx_uplink() != 0) {
            if (trunk_tune_rx_only(tx, 2, traffic_done) == 0) {
                return 0;
            }
            p25ovr_set_link(P25OVR_LINK_TC_UP);
        } else {
            return 0;
        }
    } else {
        if (cp_channel_lock_active() != 0) {
            const u16 cur = site_get_current();
            rx = site_rx_hz(cur);
            tx = site_tx_hz(cur);
        }
        // A two-slot channel runs in the session's two-slot mode, on the grant's slot.
        const u32 slot = iden_site_slot(rx_channel);
        const u32 session_type = type == 2 ? TDMA_MODE : type;
        if (trunk_tune(session_type, rx, tx, slot, 2, traffic_done) == 0) {
            return 0;
        }
    }
    g.traffic_tune_kind = type;
    g_traffic_callback = callback;
    trunk_set_link_state(TRUNK_LINK_GOTO_TRAFFIC);
    g.traffic = {id, 0, static_cast<u16>(rx_channel & 0xFFF)};
    return 1;
}

bool trunk_tuning_pending(void) { return g.tuning; }

void trunk_start_supervision(void) {
    ++g.view.supervision_starts;
    ensure_timers();
    u32 ms = 5000;
    const u32 h = cc_hunt_get_state();
    if (h == HUNT_SECONDARY) {
        ms = 400;
    } else if (h == HUNT_LEARNING) {
        ms = 5000;
    } else if (cp_channel_lock_active() != 0) {
        ms = 10000;
    } else if (cc_measure_busy() != 0) {
        ms = 800;
    }
    tmr_stop(g.second_stage);
    tmr_start(g.supervision, ms);
}

void trunk_stop_supervision(void) {
    if (g.supervision != nullptr) {
        tmr_stop(g.supervision);
        tmr_stop(g.second_stage);
    }
}

void trunk_restart_supervision_if_following(void) {
    if (trunk_change_in_progress() != 0) {
        trunk_start_supervision();
    }
}

u8 trunk_return_to_control_channel(u32 reason, TrunkTuneCallback callback) {
    if (!trunked()) {
        return 0;
    }
    if (p25ovr_may_leave_traffic() == 0) {
        return 0;  // the link-control override holds the radio where it is
    }
    if (g.state == TRUNK_LINK_GOTO_CONTROL || g.state == TRUNK_LINK_ON_CONTROL) {
        return 1;
    }
    g.view.last_return_reason = reason;
    ++g.view.returns;
    if (reason == 11) {
        qos_log_write(3);
    }
    const u16 cur = site_get_current();
    const u32 rx = site_rx_hz(cur);
    const u32 tx = site_tx_hz(cur);
    if (trunk_site_known() == 0) {
        if (cp_channel_lock_active() != 0) {
            return 1;
        }
        if (rx != 0 && sess_get_rx_frequency() == rx && sess_get_tx_frequency() == tx) {
            evlog_record(TRUNK_EVLOG_ALREADY_ON_SITE, SYS_HERE(), reason, g.state);
            return 1;
        }
    }
    if (trunk_tune_control_channel(rx, 1, tx, callback) != 0) {
        p25ovr_set_link(P25OVR_LINK_CC_DOWN);
        return 1;
    }
    restart_acquisition();
    return 0;
}

void trunk_post_link_restart(void) {
    msg_post_call(TASK_CP, [](void *) {
        if (trunked()) {
            trunk_start_supervision();
        }
    });
}

void trunk_post_request_outcome(u32 outcome) {
    auto *p = static_cast<u32 *>(msg_alloc_call(TASK_CP, [](void *payload) {
        const u32 o = *static_cast<const u32 *>(payload);
        if (!trunked()) {
            return;
        }
        switch (o) {
        case 1:
            if (g.state <= TRUNK_LINK_ON_CONTROL) {
                site_report_failure(4);
                restart_acquisition();
            }
            break;
        case 2:
            if (cc_hunt_adjacent_flag() != 0) {
                site_raise_class_on_frequency(3);
                restart_acquisition();
                break;
            }
            [[fallthrough]];
        case 0:
            site_note_request_penalty(1);
            cc_hunt_expedite_background();
            break;
        case 3:
            site_note_request_penalty(0);
            break;
        default:
            // The request queue's classes come from our own code; another value is logged.
            evlog_record(TRUNK_EVLOG_BAD_OUTCOME, SYS_HERE(), o, 0);
            break;
        }
    }, sizeof(u32)));
    *p = outcome;
    msg_post(TASK_CP);
}

void trunk_note_control_activity(void) {
    if (!trunked()) {
        return;
    }
    if (g.state <= TRUNK_LINK_ON_CONTROL || trunk_change_in_progress() != 0) {
        trunk_start_supervision();
    }
    if (g.state == TRUNK_LINK_ON_CONTROL) {
        cc_hunt_request_background_access();
    }
}

void trunk_on_receive_event(u32 event, u32) {
    if (!trunked()) {
        return;
    }
    ensure_timers();
    switch (event) {
    case 0: case 3: {
        if (sess_mode_is_busy() != 0 || tmr_is_running(g.hang) != 0 || trunk_change_in_progress() != 0) {
            return;
        }
        u32 ms = 0;
        if (cp_channel_lock_active() != 0) {
            ms = 10000;
        } else if (g.state == TRUNK_LINK_GOTO_TRAFFIC || g.state == TRUNK_LINK_ON_TRAFFIC) {
            const CpChanNetParams *p = cp_get_chan_net_params();
            ms = g.call_kind == 1 ? p->settings[3] : p->settings[2];
        } else {
            return;
        }
        g.hang_ms = ms;
        tmr_start(g.hang, ms);
        return;
    }
    case 1: case 2:
        tmr_stop(g.hang);
        return;
    default:
        fatal(TRUNK_FATAL_HOOKS_FULL + 1, event, SYS_HERE());
    }
}

void trunk_on_voice_indication(u32 argument) {
    if (!trunked()) {
        return;
    }
    switch (g.state) {
    case TRUNK_LINK_GOTO_TRAFFIC:
        settle_supervision();
        trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
        return;
    case TRUNK_LINK_ON_TRAFFIC:
        settle_supervision();
        return;
    case TRUNK_LINK_GOTO_CONTROL:
        return;
    default:
        break;
    }
    if (g.channel_type == 1 || g.channel_type == 2) {
        settle_supervision();
        trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
        return;
    }
    if (argument != 0 || trunk_change_in_progress() != 0) {
        return;
    }
    trunk_set_link_state(TRUNK_LINK_UNKNOWN);
    cp_site_post_link_event(0);
    restart_acquisition();
}

void trunk_set_loss_delay_ms(u16 ms) { g.loss_delay_ms = ms; }

void trunk_set_talkaround(u32 flag) {
    const u8 on = flag != 0 ? 1 : 0;
    cp_chanstate_modify()->talkaround = on;
    g.view.talkaround = on;
    g.view.simplex = cp_get_chan_simplex_flag();
}

void trunk_on_dsp_event(u16 opcode, const u8 *record, u32 size) {
    if (opcode < TRUNK_DSP_EVENT_FIRST || opcode > TRUNK_DSP_EVENT_LAST || record == nullptr ||
        size < 2) {
        evlog_record(TRUNK_EVLOG_DSP_EVENT, SYS_HERE(), opcode, size);
        return;
    }
    g.view.dsp_event_opcode = opcode;
    g.view.dsp_event_value = static_cast<u16>(record[0] << 8 | record[1]);
    ++g.view.dsp_events;
}

TrunkLinkView &trunk_link_view(void) { return g.view; }

void trunk_link_reset_for_tests(void) {
    if (g.supervision != nullptr) {
        tmr_delete(&g.supervision);
    }
    if (g.second_stage != nullptr) {
        tmr_delete(&g.second_stage);
    }
    if (g.hang != nullptr) {
        tmr_delete(&g.hang);
    }
    g = Link{};
    g_control_callback = nullptr;
    g_traffic_callback = nullptr;
}
