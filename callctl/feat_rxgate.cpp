// callctl/feat_rxgate.cpp
#include "callctl/feat_rxgate.h"

#include "callctl/cp_chanstate.h"
#include "callctl/p25sig_ops.h"
#include "callctl/rfctl.h"
#include "callctl/scan_engine.h"
#include "callctl/sess.h"
#include "features/feat_rxmode.h"
#include "features/signalling/sibt.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr_gate_watch.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 RX_ELEMENT_GATE = 26;  // the receive element the gate's audio client holds
constexpr u32 RF_STATS_UNMUTE = 7;
constexpr u32 FIELD_RX_GATE_FLAG = 0x11500;

struct Gate {
    FeatRxGateState st;
    FeatRxGateClientFn clients[FEAT_RXGATE_CLIENTS];
    Timer *release_timer;
};

Gate g = {.st = {.gate = 0, .mode_word = 10}, .clients = {}, .release_timer = nullptr};

FeatRxGateInputs gather(void) {
    const P25ChannelState *cs = cp_chanstate_get();
    FeatRxGateInputs in{};
    in.audio_state = cs->audio_state;
    in.activity = cs->dsp_activity;
    in.network_type = cs->network_type;
    in.rx_mode = feat_get_rxmode();
    in.sql_state = rf_sql_get_state();
    in.sql_mode = rf_sql_get_mode();
    in.subaud_configured = subaud_rx_is_configured() ? 1 : 0;
    in.subaud_match = subaud_rx_match_state();
    in.sibt_enabled = feat_sibt_enabled() ? 1 : 0;
    in.sibt_detected = feat_sibt_detected() ? 1 : 0;
    in.tx_keyed = rfctl_tx_keyed() ? 1 : 0;
    in.in_transition = sess_is_in_transition() ? 1 : 0;
    const CpP25SigOps &p25 = cp_p25sig_ops();
    in.nac_accepted = p25.nac_accepted() ? 1 : 0;
    in.call_audio_allowed = p25.call_audio_allowed() ? 1 : 0;
    in.trunk_audio_allowed = p25.audio_allowed_any() ? 1 : 0;
    in.gate_veto = p25.gate_veto() ? 1 : 0;
    in.scan_unqualified = scan_in_state_4_or_5_unqualified() ? 1 : 0;
    return in;
}

void call_clients(u32 state) {
    const u32 value = state;
    for (FeatRxGateClientFn fn : g.clients) {
        if (fn != nullptr) {
            fn(&value);
        }
    }
}

void gate_open(u32 event) {
    g.st.gate = 1;
    rf_stats_reset(RF_STATS_UNMUTE);
    audio_vact_source_update(AUDIO_VACT_SRC_RX, 1);
    cp_p25sig_ops().audio_mute(1, event);
    call_clients(1);
}

void gate_close(u32 event) {
    g.st.gate = 0;
    audio_vact_source_update(AUDIO_VACT_SRC_RX, 0);
    cp_p25sig_ops().audio_mute(0, event);
    call_clients(0);
}

// Mode 1: squelch, subaudible and SIBT first; else a qualified digital call.
u32 decide_mode1(const FeatRxGateInputs &in, const FeatRxGateState &st) {
    const bool sql_open = in.sql_state == 1;
    const bool digital = in.audio_state == 2;
    if (sql_open && in.sql_mode == 3) {
        return 0;
    }
    if (sql_open && in.subaud_configured && in.subaud_match == 1 && !digital) {
        return 1;
    }
    if (sql_open && !in.subaud_configured && !in.sibt_enabled && !digital) {
        return 1;
    }
    if (sql_open && in.sibt_enabled && in.sibt_detected) {
        return 1;
    }
    if (st.mode_word == 9 && sql_open) {
        return 1;
    }
    return digital && in.activity == 2 && in.nac_accepted && !in.gate_veto ? 1 : 0;
}

// Mode 0; *again is set when an unchanged open gate is announced again (mode word 9).
u32 decide_mode0(const FeatRxGateInputs &in, const FeatRxGateState &st, bool *again) {
    const bool digital_call = in.audio_state == 2 && in.activity == 2;
    if (in.sql_state != 1 && !digital_call) {
        return 0;
    }
    if (st.mode_word == 9) {
        *again = true;
        return 1;
    }
    if (st.p25_flag_a && st.p25_flag_b && in.audio_state != 3) {
        return in.audio_state != 2 ? 1 : (in.trunk_audio_allowed ? 1 : 0);
    }
    if (st.profile_flag) {
        return in.sql_state == 1 && in.scan_unqualified ? 1 : 0;
    }
    if (in.audio_state == 2) {
        return in.activity == 2 && in.call_audio_allowed ? 1 : 0;
    }
    if (in.sql_mode == 3) {
        return 0;
    }
    if (!in.subaud_configured && !in.sibt_enabled) {
        return 1;
    }
    if (in.subaud_configured && in.subaud_match == 1) {
        return 1;
    }
    if (in.sibt_enabled) {
        return in.sibt_detected ? 1 : 0;
    }
    return 0;
}

// Timers and audio client 0. Everything runs in the CP task; the timer's expiry only posts.
void release_done(void *) {
    audio_eval_rx_gates();
    audio_route_elem_off(RX_ELEMENT_GATE);
    audio_apply_routes_full();
    audio_post_client_event(AUDIO_CLIENT_RX_GATE);
    tmr_delete(&g.release_timer);
}

void release_expired(void) { msg_post_call(TASK_CP, release_done); }

void release_start(void *) {
    if (g.release_timer == nullptr) {
        g.release_timer = tmr_create_callback(release_expired);
    }
    tmr_start(g.release_timer, FEAT_RXGATE_RELEASE_MS);
}

void audio_start(void *) {
    audio_eval_rx_gates();
    audio_route_elem_on(RX_ELEMENT_GATE);
    audio_apply_routes_full();
}

void nothing(void *) {}

void client_start(void) { msg_post_call(TASK_CP, audio_start); }
void client_active(void) { msg_post_call(TASK_CP, nothing); }
void client_stop(void) { msg_post_call(TASK_CP, release_start); }

void add_client_call(void *payload) { feat_rxgate_add_client(*static_cast<FeatRxGateClientFn *>(payload)); }
void remove_client_call(void *payload) {
    feat_rxgate_remove_client(*static_cast<FeatRxGateClientFn *>(payload));
}

void post_fn(MsgCallFn call, const FeatRxGateClientFn *client) {
    auto *payload = static_cast<FeatRxGateClientFn *>(msg_alloc_call(TASK_CP, call, sizeof *client));
    *payload = *client;
    msg_post(TASK_CP);
}

}  // namespace

RxGateAction feat_rxgate_decide(u32 event, const FeatRxGateInputs &in, FeatRxGateState &st) {
    // The event's own effect.
    switch (event) {
    case RXGATE_EV_SUBAUD_MATCH:
    case RXGATE_EV_SUBAUD_OTHER:
    case RXGATE_EV_SUBAUD_NONE:
    case RXGATE_EV_SIBT_PRESENT:
    case RXGATE_EV_SIBT_ABSENT:
        if (in.audio_state != 1) {
            return RxGateAction::NONE;
        }
        break;
    case RXGATE_EV_MODE9: st.mode_word = 9; break;
    case RXGATE_EV_MODE10: st.mode_word = 10; break;
    case RXGATE_EV_RFCTL_11:
    case RXGATE_EV_RFCTL_12:
        if (in.network_type == 0 && in.audio_state == 2) {
            return RxGateAction::NONE;
        }
        break;
    case RXGATE_EV_INHIBIT: st.inhibit = 1; break;
    case RXGATE_EV_UNINHIBIT: st.inhibit = 0; break;
    default: break;
    }
    if (st.forced != RXGATE_FORCE_NONE || st.inhibit) {
        return RxGateAction::NONE;
    }
    const u32 before = st.gate;
    u32 gate = 0;
    bool again = false;
    if (in.network_type != 1 && in.audio_state == 0) {
        gate = in.rx_mode == 3 ? 1 : 0;
    } else if (!in.tx_keyed) {
        switch (in.rx_mode) {
        case 3: gate = in.in_transition ? 0 : 1; break;
        case 2:
            if (in.sql_state != 1 && !(in.audio_state == 2 && in.activity == 2)) {
                gate = 0;
            } else {
                gate = in.audio_state != 2 || in.activity == 2 ? 1 : 0;
            }
            break;
        case 1: gate = decide_mode1(in, st); break;
        case 0: gate = decide_mode0(in, st, &again); break;
        default: break;
        }
    }
    st.gate = gate;
    if (gate != before) {
        return gate ? RxGateAction::OPEN : RxGateAction::CLOSE;
    }
    return again ? RxGateAction::OPEN : RxGateAction::NONE;
}

void feat_rxgate_update(u32 event) {
    if (event >= FEAT_RXGATE_EVENTS) {
        fatal(event, FEAT_RXGATE_EVENTS - 1, SYS_HERE());
    }
    FeatRxGateState next = g.st;
    const RxGateAction action = feat_rxgate_decide(event, gather(), next);
    g.st = next;
    if (action == RxGateAction::OPEN) {
        gate_open(event);
    } else if (action == RxGateAction::CLOSE) {
        gate_close(event);
    }
}

void feat_rxgate_init(void) {
    g.st.gate = 0;
    g.st.mode_word = 10;
    g.st.profile_flag = 0;
    for (FeatRxGateClientFn &fn : g.clients) {
        fn = nullptr;
    }
    audio_register_client_cb(AUDIO_CLIENT_RX_GATE,
                             {.active = client_active, .start = client_start, .stop = client_stop});
    subaud_rx_set_report_hook(feat_rxgate_subaud_report);
    feat_rxgate_update(RXGATE_EV_REEVAL);
    audio_eval_rx_gates();
    audio_route_elem_on(RX_ELEMENT_GATE);
    audio_apply_routes_full();
    // The arbiter learns the gate's state: a gate still closed releases the element just set.
    audio_vact_source_update(AUDIO_VACT_SRC_RX, g.st.gate);
}

void feat_rxgate_reeval(void) { feat_rxgate_update(RXGATE_EV_REEVAL); }
void feat_rxgate_mode9(void) { feat_rxgate_update(RXGATE_EV_MODE9); }
void feat_rxgate_mode10(void) { feat_rxgate_update(RXGATE_EV_MODE10); }

void feat_rxgate_subaud_report(u32 report) {
    instr_subaud_report(report);  // the test command's match report, when switched on
    switch (report) {
    case 1: feat_rxgate_update(RXGATE_EV_SUBAUD_MATCH); break;
    case 2: feat_rxgate_update(RXGATE_EV_SUBAUD_OTHER); break;
    case 0: feat_rxgate_update(RXGATE_EV_SUBAUD_NONE); break;
    default:
        evlog_record(RXGATE_EVLOG_SUBAUD_REPORT, SYS_HERE(), report, 0);
        feat_rxgate_update(RXGATE_EV_SUBAUD_NONE);
        break;
    }
}

void feat_rxgate_set_hold(const u8 *flag) {
    g.st.profile_flag = *flag;
    feat_rxgate_update(RXGATE_EV_REEVAL);
}

void feat_rxgate_clear_hold(void) {
    g.st.profile_flag = 0;
    feat_rxgate_update(RXGATE_EV_REEVAL);
}

void feat_rxgate_force(u32 state) {
    if (state == g.st.forced) {
        return;
    }
    g.st.forced = state;
    if (state == RXGATE_FORCE_CLOSED) {
        gate_close(RXGATE_EV_REEVAL);
    } else if (state == RXGATE_FORCE_OPEN) {
        gate_open(RXGATE_EV_REEVAL);
    } else if (state == RXGATE_FORCE_NONE) {
        feat_rxgate_update(RXGATE_EV_REEVAL);
    }
}

void feat_rxgate_set_p25_flags(u8 a, u8 b) {
    g.st.p25_flag_a = a;
    g.st.p25_flag_b = b;
}

u32 feat_rxgate_closed(void) { return g.st.gate == 0 ? 1 : 0; }

void feat_rxgate_add_client(FeatRxGateClientFn fn) {
    for (u32 i = 0; i < FEAT_RXGATE_CLIENTS; ++i) {
        if (g.clients[i] == fn) {
            evlog_record(RXGATE_EVLOG_CLIENT_TWICE, SYS_HERE(), i, 0);
        }
    }
    for (FeatRxGateClientFn &slot : g.clients) {
        if (slot == nullptr) {
            slot = fn;
            return;
        }
    }
    fatal(FEAT_RXGATE_CLIENTS, 0, SYS_HERE());
}

void feat_rxgate_remove_client(FeatRxGateClientFn fn) {
    for (FeatRxGateClientFn &slot : g.clients) {
        if (slot == fn) {
            slot = nullptr;
            return;
        }
    }
}

void feat_rxgate_post_client(const FeatRxGateClientFn *client) { post_fn(add_client_call, client); }

void feat_rxgate_post_remove_client(const FeatRxGateClientFn *client) {
    post_fn(remove_client_call, client);
}

void feat_rxgate_profile_flag(u16 index, u8 *out) {
    // A closed database or a missing instance (a programming that failed its checks) reads as
    // flag 0, recorded.
    if (!db_is_open(1) || !db_has_instance(nullptr, FIELD_RX_GATE_FLAG, index)) {
        evlog_record(RXGATE_EVLOG_PROFILE_FLAG, SYS_HERE(), index, db_is_open(1) ? 1 : 0);
        *out = 0;
        return;
    }
    *out = db_read_field(nullptr, FIELD_RX_GATE_FLAG, index, 0, 8, false, false) != 0 ? 1 : 0;
}

const FeatRxGateState &feat_rxgate_state(void) { return g.st; }

void feat_rxgate_reset_for_test(void) {
    g.st = FeatRxGateState{.gate = 0, .mode_word = 10};
    for (FeatRxGateClientFn &fn : g.clients) {
        fn = nullptr;
    }
    g.release_timer = nullptr;
}
