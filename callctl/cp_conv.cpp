// callctl/cp_conv.cpp
#include "callctl/cp_conv.h"

#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv_sm.h"
#include "callctl/cp_tx.h"
#include "callctl/chan_record.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/p25sig_ops.h"
#include "callctl/rfctl.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/squelch.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// A timer of the mode: created on first use; its expiry posts the handler to the CP task, which
// acts only while the timer is still armed (a stop between the expiry and the handler disarms
// it, so a late expiry never acts on a timer that was stopped in time).
struct ModeTimer {
    Timer *timer;
    bool armed;
    u32 ms;
};

struct Conv {
    u8 hold;
    u8 restore;
    u8 selection_override;
    u8 busy;
    u8 tx_open;
    u32 saved_audio_state;
    ModeTimer qualification;
    ModeTimer rx_transition;
    ModeTimer t1;
    ModeTimer t2;
} g;

void qualification_expired(void *);
void rx_transition_expired(void *);
void t1_expired(void *);
void t2_expired(void *);

void post_qualification(void) { msg_post_call(TASK_CP, qualification_expired); }
void post_rx_transition(void) { msg_post_call(TASK_CP, rx_transition_expired); }
void post_t1(void) { msg_post_call(TASK_CP, t1_expired); }
void post_t2(void) { msg_post_call(TASK_CP, t2_expired); }

void timer_start(ModeTimer &t, TmrFn post, u32 ms) {
    if (t.timer == nullptr) {
        t.timer = tmr_create_callback(post);
    }
    t.armed = true;
    t.ms = ms;
    tmr_start(t.timer, ms);
}

void timer_stop(ModeTimer &t) {
    t.armed = false;
    if (t.timer != nullptr) {
        tmr_stop(t.timer);
    }
}

bool timer_running(const ModeTimer &t) { return t.armed && t.timer != nullptr; }

// The expiry's handler in the CP task: true when the timer was still armed (it is disarmed).
bool timer_fired(ModeTimer &t) {
    if (!t.armed) {
        return false;
    }
    t.armed = false;
    return true;
}

void timer_delete(ModeTimer &t) {
    if (t.timer != nullptr) {
        tmr_delete(&t.timer);
    }
    t = {};
}

const P25ChannelState *st(void) { return cp_chanstate_get(); }

[[noreturn]] void impossible(u32 value) { fatal(CP_CONV_FATAL_STATE, value, SYS_HERE()); }

void report(u32 event, u32 argument) { sess_mode_event(CP_CONV_MODE, event, argument); }

bool is_mixed(const P25ChannelState *s) {
    return s->network_type == 2 || (s->network_type == 6 && s->mixed_sub_mode == 1);
}

bool activity_idle(u32 a) { return a == 0 || a == 3; }

// IO_HI owns the transmit channel: its mode index (and the profile word) is set there.
void set_mode_index_call(void *payload) {
    u32 type;
    std::memcpy(&type, payload, sizeof type);
    rf_chan_set_mode_index(type);
}

void select_type(u32 type) {
    rf_rxchan_set_type_sub(type, 0, sess_get_rx_frequency());
    void *p = msg_alloc_call(TASK_IO_HI, set_mode_index_call, sizeof type);
    std::memcpy(p, &type, sizeof type);
    msg_post(TASK_IO_HI);
}

// Step 1 of the profile selection: the idle type of the channel kind.
void select_idle_type(void) {
    switch (st()->channel_kind) {
    case 0: case 1:
        select_type(0);
        break;
    case 2:
        select_type(rf_band_class_of_freq(sess_get_rx_frequency()) == 12 ? 1 : 2);
        break;
    default:
        break;
    }
}

void config_rx_path(void) {
    const P25ChannelState *s = st();
    switch (s->network_type) {
    case 0: case 3:
        cp_conv_select_rx_profile();
        cp_conv_send_audio_kind();
        break;
    case 1:
        evlog_record(CP_CONV_EVLOG_NET_TYPE1, SYS_HERE(), s->network_type, 0);
        cp_conv_set_rx_profile_by_mode();
        break;
    case 2:
        cp_conv_set_rx_profile_by_mode();
        break;
    case 6:
        if (s->mixed_sub_mode == 2) {
            cp_conv_select_rx_profile();
            cp_conv_send_audio_kind();
        } else {
            cp_conv_set_rx_profile_by_mode();
        }
        break;
    default:
        impossible(s->network_type);
    }
}

void set_link_state(u32 value) { cp_chanstate_modify()->link_state = value; }

void activate_call(void *) {
    if (cp_conv_mode_sm(CONV_MODE_ACTIVATE) == 0) {
        evlog_record(CP_CONV_EVLOG_NOT_HANDLED, SYS_HERE(), CONV_MODE_ACTIVATE, 0);
    }
    rf_sql_observer_add(cp_conv_on_squelch, 1);
    config_rx_path();
    cp_tx_clear_pending_mode();
    const P25ChannelState *s = st();
    switch (s->network_type) {
    case 0:
        cp_conv_set_audio_state(CP_AUDIO_DIGITAL);
        set_link_state(5);
        break;
    case 1:
        set_link_state(0);
        break;
    case 2:
        cp_conv_set_audio_state(CP_AUDIO_IDLE);
        set_link_state(0);
        break;
    case 3:
        cp_conv_set_audio_state(CP_AUDIO_DIGITAL);
        break;
    case 6: {
        P25ChannelState *m = cp_chanstate_modify();
        m->digital_tx_current = 0;
        m->digital_tx_saved = 0;
        switch (s->mixed_sub_mode) {
        case 0:
            cp_conv_set_audio_state(CP_AUDIO_IDLE);
            set_link_state(0);
            break;
        case 1:
            cp_conv_set_audio_state(CP_AUDIO_ANALOGUE);
            set_link_state(0);
            break;
        case 2:
            cp_conv_set_audio_state(CP_AUDIO_DIGITAL);
            set_link_state(5);
            m = cp_chanstate_modify();
            m->digital_tx_current = 1;
            m->digital_tx_saved = 1;
            break;
        default:
            impossible(s->mixed_sub_mode);
        }
        break;
    }
    default:
        impossible(s->network_type);
    }
    cp_p25sig_ops().clear_lc_marker();
    report(SESS_EV_ACTIVE, 0);
}

void deactivate_call(void *) {
    if (cp_conv_mode_sm(CONV_MODE_DEACTIVATE) == 0) {
        evlog_record(CP_CONV_EVLOG_NOT_HANDLED, SYS_HERE(), CONV_MODE_DEACTIVATE, 0);
    }
    rf_sql_observer_remove(cp_conv_on_squelch);
}

void start_mode(void) { audio_set_path_mode(1); }
void stop_mode(void) { dsp_send_cmd120(0); }
u8 is_busy(u32) { return cp_conv_txq_is_idle() ? 0 : 1; }

void qualification_expired(void *) {
    if (!timer_fired(g.qualification)) {
        return;
    }
    const P25ChannelState *s = st();
    if (rf_sql_get_state() == 1 && activity_idle(s->dsp_activity) && sess_mode_is_busy() == 0) {
        cp_conv_set_audio_state(CP_AUDIO_ANALOGUE);
        if (g.hold != 0) {
            report(2, 1);
        }
        return;
    }
    report(2, 0);
}

void start_qualification(void) {
    if (!timer_running(g.qualification)) {
        timer_start(g.qualification, post_qualification, st()->qualification_ms);
    }
}

void rx_transition_expired(void *) {
    if (!timer_fired(g.rx_transition)) {
        return;
    }
    // The DSP did not give the receiver back: one of our own components went silent.
    cp_p25sig_ops().log_rx_transition();
    fatal(CP_CONV_FATAL_RX_TRANSITION, CP_CONV_RX_TRANSITION_MS, SYS_HERE());
}

void t1_expired(void *) {
    if (timer_fired(g.t1)) {
        rfctl_release_prepared_tx();
    }
}

void t2_expired(void *) {
    if (!timer_fired(g.t2)) {
        return;
    }
    if (g.tx_open != 0) {
        // The DSP never confirmed its transmit path.
        fatal(CP_CONV_FATAL_T2, CP_CONV_T2_MS, SYS_HERE());
    }
    evlog_record(CP_CONV_EVLOG_T2_CANCEL, SYS_HERE(), 0, 0);
    dsp_tx_cancel();
}

void rf_released_call(void *) { cp_conv_on_rf_released(); }

}  // namespace

const ModeOps cp_conv_mode_ops = {
    .chained_mode = 0,  // mode 0 (radio channel control) comes up first and goes down last
    .activate = cp_conv_activate,
    .deactivate = cp_conv_deactivate,
    .start_mode = start_mode,
    .stop_mode = stop_mode,
    .tx_start = cp_tx_request,
    .tx_stop = rfctl_conv_tx_stop,
    .tx_abort = nullptr,
    .is_busy = is_busy,
    .notify_scan = cp_conv_notify,
    .notify_rf = nullptr,
    .send_periodic = cp_tx_periodic_send,
};

void cp_conv_init(void) {
    sess_register_mode(CP_CONV_MODE, &cp_conv_mode_ops);
    cp_p25sig_ops().reset_lc_defaults();
    cp_tx_init();
    P25ChannelState *s = cp_chanstate_modify();
    s->target_unit_id = 0;
    s->second_site_a = 0;
    s->second_system_id = 0;
    s->second_wacn = 0;
    cp_set_tx_limit(0, 0);
    cp_set_mode3_option(0, 0);
    cp_set_hold_option(0, 0);
    dsp_rx_timing_set(0, 0);
    cp_set_default_mode(CP_TX_HDU);
    cp_chanstate_modify()->dsp_activity = 0;
}

void cp_conv_activate(ChannelRequest *) { msg_post_call(TASK_CP, activate_call); }
void cp_conv_deactivate(u32) { msg_post_call(TASK_CP, deactivate_call); }

u32 cp_conv_tx_engaged(void) {
    const u32 s = rfctl_state();
    return s == 2 || s == 3 ? 1 : 0;
}

void cp_conv_send_audio_kind(void) {
    const u32 kind = st()->channel_kind;
    dsp_send_cmd120(static_cast<u16>(kind <= 2 ? kind : 2));
}

void cp_conv_select_rx_profile(void) {
    const P25ChannelState *s = st();
    if (activity_idle(s->dsp_activity)) {
        g.busy = 0;
        select_idle_type();
        return;
    }
    if ((s->dsp_activity == 1 || s->dsp_activity == 2) && g.busy == 0) {
        g.busy = 1;
        switch (s->channel_kind) {
        case 0:
            if (s->busy_profile == 1) {
                select_type(0);
            } else {
                rf_set_rx_subindex(2);
            }
            break;
        case 1:
            rf_set_rx_subindex(3);
            break;
        case 2:
            rf_set_rx_subindex(4);
            break;
        default:
            break;
        }
    }
}

void cp_conv_set_rx_profile_by_mode(void) { select_type(sess_get_channel_mode()); }

void cp_conv_set_audio_state(u32 state) {
    const u32 old = st()->audio_state;
    switch (state) {
    case CP_AUDIO_DIGITAL:
        cp_chanstate_modify()->audio_state = CP_AUDIO_DIGITAL;
        audio_set_path_mode(1);
        cp_conv_select_rx_profile();
        cp_conv_send_audio_kind();
        break;
    case CP_AUDIO_ANALOGUE: {
        cp_chanstate_modify()->audio_state = CP_AUDIO_ANALOGUE;
        const P25ChannelState *s = st();
        u32 mode = 0;
        if (g.selection_override == 0 && cp_conv_tx_engaged() == 0 &&
            (s->network_type == 2 || s->network_type == 6 || cp_get_chan_class5_flag() != 0)) {
            mode = 2;
        }
        audio_set_path_mode(mode);
        cp_conv_set_rx_profile_by_mode();
        dsp_send_cmd120(0);
        break;
    }
    case CP_AUDIO_IDLE:
        if (g.selection_override == 0 && cp_conv_tx_engaged() == 0) {
            cp_chanstate_modify()->audio_state = CP_AUDIO_IDLE;
            audio_set_path_mode(2);
        }
        break;
    default:
        break;
    }
    if (state == CP_AUDIO_ANALOGUE || state == CP_AUDIO_DIGITAL) {
        timer_stop(g.qualification);
    }
    if (g.hold == 0) {
        report(2, st()->audio_state != old ? 1 : 0);
    }
}

void cp_conv_on_dsp_activity(u32 a) {
    const bool engaged = g.selection_override != 0 || cp_conv_tx_engaged() != 0;
    cp_chanstate_modify()->dsp_activity = a;
    const P25ChannelState *s = st();
    if (a == 1) {
        if (s->audio_state != CP_AUDIO_ANALOGUE) {
            cp_conv_select_rx_profile();
        }
    } else if (a == 2) {
        if (!engaged) {
            cp_conv_select_rx_profile();
            if (st()->audio_state != CP_AUDIO_DIGITAL) {
                if (s->network_type == 2) {
                    cp_conv_set_audio_state(CP_AUDIO_DIGITAL);
                } else if (s->network_type == 6 && s->mixed_sub_mode == 2 &&
                           cp_p25sig_ops().analogue_hold() != 1) {
                    cp_conv_set_audio_state(CP_AUDIO_DIGITAL);
                }
            }
        }
    } else if (activity_idle(a)) {
        const bool mixed = is_mixed(s);
        if (mixed && s->audio_state != CP_AUDIO_ANALOGUE && rf_sql_get_state() == 1) {
            start_qualification();
        }
        if (st()->audio_state == CP_AUDIO_DIGITAL) {
            if (s->network_type == 2 || (s->network_type == 6 && s->mixed_sub_mode == 0)) {
                cp_conv_set_rx_profile_by_mode();
            } else {
                cp_conv_select_rx_profile();
            }
        }
        if (mixed && st()->audio_state != CP_AUDIO_ANALOGUE && g.restore == 0) {
            cp_conv_set_audio_state(CP_AUDIO_IDLE);
        }
    }
    g.restore = 0;
    if (g.hold == 0) {
        report(1, a);
    }
}

void cp_conv_on_activity_opcode(u16 opcode) {
    if (cp_conv_sm_view().mode == CONV_MODE_INACTIVE) {
        return;
    }
    switch (opcode) {
    case 47: cp_conv_on_dsp_activity(1); break;
    case 43: cp_conv_on_dsp_activity(2); break;
    case 46:
        cp_conv_on_dsp_activity(3);
        cp_p25sig_ops().clear_lc_marker();
        break;
    default: break;
    }
}

void cp_conv_on_squelch(u32 event) {
    const P25ChannelState *s = st();
    if (!is_mixed(s)) {
        return;
    }
    switch (event) {
    case 1:
        if (activity_idle(s->dsp_activity)) {
            start_qualification();
        }
        break;
    case 0: case 2:
        timer_stop(g.qualification);
        if (activity_idle(s->dsp_activity)) {
            cp_conv_set_audio_state(CP_AUDIO_IDLE);
        }
        break;
    default:
        impossible(event);
    }
}

void cp_conv_on_rx_iface_event(u32 reason) {
    switch (reason) {
    case 1: break;
    case 2: cp_conv_access_deliver(CONV_ACC_STOP); break;
    default: cp_p25sig_ops().restart_receive(); break;
    }
}

void cp_conv_notify(u32 n) {
    switch (n) {
    case 0:
        if (g.hold == 0) {
            g.hold = 1;
            g.saved_audio_state = st()->audio_state;
        }
        break;
    case 1:
        if (g.hold != 0) {
            g.hold = 0;
            g.restore = 1;
            cp_conv_set_audio_state(g.saved_audio_state);
        }
        break;
    case 2:
        g.hold = 0;
        break;
    case 3:
        g.hold = 0;
        cp_conv_set_audio_state(CP_AUDIO_IDLE);
        break;
    default:
        impossible(n);
    }
}

void cp_conv_on_rx_restored(void) {
    if (!timer_running(g.rx_transition)) {
        return;
    }
    timer_stop(g.rx_transition);
    if (cp_tx_take_restore_analogue() != 0) {
        cp_conv_set_audio_state(CP_AUDIO_ANALOGUE);
    }
    dsp_send_cmd7();
    cp_conv_access_deliver(CONV_ACC_RX_READY);
}

void cp_conv_on_tx_started(void) {
    timer_start(g.t1, post_t1, CP_CONV_T1_MS);
    timer_start(g.t2, post_t2, CP_CONV_T2_MS);
    g.tx_open = 1;
    report(0, 1);
    rfctl_request_tx_prepared();
}

void cp_conv_on_tx_ended(void) {
    cp_conv_access_deliver(CONV_ACC_DSP_CONFIRM);
    // The DSP confirmed its transmit path: T2 guarded exactly this, so it ends here. Left
    // running, it would stop the radio through fatal in every transmission longer than 10 s.
    timer_stop(g.t2);
    cp_conv_tx_timers_stop_a(1);
    g.tx_open = 0;
    report(0, 1);
    cp_conv_on_dsp_activity(0);
}

void cp_conv_extend_t1(void) { timer_start(g.t1, post_t1, CP_CONV_T1_LONG_MS); }

void cp_conv_tx_timers_stop_a(u32 flag) {
    if (flag == 1 && g.tx_open != 0 && cp_conv_tx_engaged() != 0) {
        timer_stop(g.t1);
        rfctl_release_prepared_tx();
    } else if (cp_conv_tx_engaged() == 0) {
        g.tx_open = 0;
        rfctl_request_tx_plain();
    }
}

void cp_conv_tx_timers_stop(void) {
    timer_stop(g.t1);
    timer_stop(g.t2);
    g.tx_open = 0;
    if (cp_conv_tx_engaged() != 0) {
        rfctl_end_tx();
    }
}

void cp_conv_on_channel_applied(void) {
    const P25ChannelState *s = st();
    const bool engaged = cp_conv_tx_engaged() != 0;
    auto as_type0 = [&] {
        if (!engaged) {
            cp_conv_access_deliver(CONV_ACC_APPLIED);
        }
    };
    switch (s->network_type) {
    case 0:
        as_type0();
        break;
    case 1:
        if (cp_get_chan_class5_flag() != 0) {
            cp_conv_set_audio_state(CP_AUDIO_ANALOGUE);
        }
        cp_conv_tx_timers_stop_a(0);
        msg_send_byte(TASK_PERS, 0x0C4F, 0);
        break;
    case 2: case 6:
        g.selection_override = 1;
        if (s->digital_tx_current == 0) {
            if (s->audio_state == CP_AUDIO_DIGITAL || s->dsp_activity == 1) {
                dsp_rx_cancel();
                cp_conv_on_dsp_activity(0);
            }
            cp_conv_set_audio_state(CP_AUDIO_ANALOGUE);
            cp_conv_tx_timers_stop_a(0);
            msg_send_byte(TASK_PERS, 0x0C4F, 0);
        } else if (s->digital_tx_current == 1) {
            cp_conv_set_audio_state(CP_AUDIO_DIGITAL);
            as_type0();
        } else {
            evlog_record(CP_CONV_EVLOG_DIGITAL_FLAG, SYS_HERE(), s->digital_tx_current, 0);
        }
        break;
    case 3:
        if (engaged) {
            break;
        }
        switch (cp_p25sig_ops().traffic_kind()) {
        case 0: case 1: {
            dsp_rx_timing_use_d();
            const u32 link = cp_p25sig_ops().link_state();
            if (link == 2 || link == 1) {
                cp_conv_access_deliver(CONV_ACC_APPLIED);
                report(0, 1);
            } else {
                as_type0();
            }
            break;
        }
        case 2:
            report(0, 1);
            if (st()->current_call_kind == CP_CALL_TSBK) {
                dsp_rx_timing_clear();
            } else {
                dsp_rx_timing_use_b();
            }
            as_type0();
            break;
        default:
            evlog_record(CP_CONV_EVLOG_TRAFFIC_KIND, SYS_HERE(), cp_p25sig_ops().traffic_kind(), 0);
            break;
        }
        break;
    default:
        impossible(s->network_type);
    }
}

void cp_conv_post_rf_released(void) { msg_post_call(TASK_CP, rf_released_call); }

void cp_conv_on_rf_released(void) {
    const P25ChannelState *s = st();
    switch (s->network_type) {
    case 0: case 3:
        cp_conv_access_deliver(CONV_ACC_RF_RELEASED);
        break;
    case 1:
        cp_conv_tx_timers_stop();
        msg_send_byte(TASK_PERS, 0x0C50, 0);
        break;
    case 2: case 6:
        g.selection_override = 0;
        if (s->audio_state == CP_AUDIO_ANALOGUE) {
            cp_conv_tx_timers_stop();
            cp_conv_enter_receive();
            msg_send_byte(TASK_PERS, 0x0C50, 0);
        } else if (s->audio_state == CP_AUDIO_DIGITAL) {
            cp_conv_access_deliver(CONV_ACC_RF_RELEASED);
        } else {
            impossible(s->audio_state);
        }
        break;
    default:
        impossible(s->network_type);
    }
}

void cp_conv_enter_receive(void) {
    g.selection_override = 0;
    const P25ChannelState *s = st();
    const u32 type = s->network_type;
    if (!(type == 0 || type == 2 || type == 3 || type == 6 ||
          (type == 1 && cp_get_chan_class5_flag() != 0))) {
        return;
    }
    if (type == 2 || type == 6) {
        cp_conv_set_audio_state(CP_AUDIO_IDLE);
        cp_conv_set_rx_profile_by_mode();
    }
    // Whether the transmitter was engaged is taken before the transmission is closed: closing
    // it starts the transmitter's release, and the DSP still has to give the receiver back.
    const bool was_engaged = cp_conv_tx_engaged() != 0;
    cp_conv_tx_timers_stop();
    if (was_engaged) {
        cp_conv_on_dsp_activity(0);
        if (!timer_running(g.rx_transition)) {
            timer_start(g.rx_transition, post_rx_transition, CP_CONV_RX_TRANSITION_MS);
        }
    } else {
        cp_conv_access_deliver(CONV_ACC_RX_READY);
    }
    // A start the receive interface still waits for (asked before the transmission) stands: the
    // interface takes no second one.
    if (dsp_rx_state() != DspRxState::START_REQUESTED) {
        cp_p25sig_ops().restart_receive();
    }
}

void cp_conv_rx_stop(void) {
    cp_p25sig_ops().log_rxstop();
    cp_conv_on_dsp_activity(0);
    report(10, 0);
    dsp_rx_cancel();
    cp_p25sig_ops().stop_rx_timer();
}

CpConvView cp_conv_view(void) {
    return {g.hold, g.restore, g.selection_override, g.busy, g.tx_open, g.saved_audio_state,
            timer_running(g.rx_transition), timer_running(g.t1), timer_running(g.t2),
            timer_running(g.qualification)};
}

void cp_conv_reset_for_tests(void) {
    timer_delete(g.qualification);
    timer_delete(g.rx_transition);
    timer_delete(g.t1);
    timer_delete(g.t2);
    g = {};
}
