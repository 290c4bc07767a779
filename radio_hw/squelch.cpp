// radio_hw/squelch.cpp
#include "radio_hw/squelch.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_thr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 SOURCE_DETECTOR = 1u << 0;
constexpr u32 SOURCE_EXTERNAL = 1u << 1;
constexpr u32 VACT_BLOCKER_WINDOW = 7;
constexpr u32 MSG_OPEN = 1;
constexpr u32 MSG_CLOSED = 3;

// Hang machine: 0 nothing heard since start, 1 open, 2 closing (hang timer), 3 closed.
enum : u32 { HANG_START = 0, HANG_OPEN = 1, HANG_CLOSING = 2, HANG_CLOSED = 3 };

struct Observer {
    RfSqlObserverFn fn;
    u32 priority;
};

struct Squelch {
    SquelchSetup setup;
    u32 active;
    u32 running;
    u32 reported;
    u32 override;
    u32 override_state;
    u8 latch;
    u32 hang;
    u32 sources;
    u32 hang_ms;
    u32 last_message;
    u8 close_owed;
    u8 first_open_done;
    Observer observers[RF_SQL_OBSERVERS];
    RfSqlHookFn hooks[RF_SQL_HOOKS];
    Timer *hang_timer;
    Timer *window_timer;
    u8 window;
    Timer *sig_timer;
};

Squelch g = {};
RfSqlOps g_ops = {};

void send_pers(u16 id) { msg_send_byte(TASK_PERS, id, 0); }

void gate_event(u32 event) {
    if (g_ops.gate_event != nullptr) {
        g_ops.gate_event(event);
    }
}

void sibt_closed(void) {
    if (g_ops.sibt_closed != nullptr) {
        g_ops.sibt_closed();
    }
}

void run_open_hooks(void) {
    if (g.first_open_done != 0) {
        return;
    }
    g.first_open_done = 1;
    const u32 v = g.hooks[0] != nullptr ? g.hooks[0](0) : 0;
    if (g.hooks[1] != nullptr) {
        g.hooks[1](v);
    }
}

void notify_observers(u32 state) {
    Observer copy[RF_SQL_OBSERVERS];
    std::memcpy(copy, g.observers, sizeof copy);
    for (u32 priority = 0; priority <= 2; ++priority) {
        for (const Observer &o : copy) {
            if (o.fn != nullptr && o.priority == priority) {
                o.fn(state);
            }
        }
    }
}

void report_state(u32 state) {
    switch (state) {
    case RF_SQL_OPEN:
        if (g.setup.analogue_only != 0) {
            audio_res_request_now(RF_SQL_RESOURCE);
        }
        run_open_hooks();
        if (g.last_message != MSG_OPEN) {
            send_pers(RF_SQL_MSG_OPEN);
            g.last_message = MSG_OPEN;
            audio_sql_window_start(g_ops.open_window_ms != nullptr ? g_ops.open_window_ms() : 0);
        }
        gate_event(0);
        break;
    case RF_SQL_CLOSED:
        run_open_hooks();
        if (g.last_message != MSG_CLOSED) {
            send_pers(RF_SQL_MSG_CLOSED);
            g.last_message = MSG_CLOSED;
            g.close_owed = 0;
            if (g.window_timer != nullptr) {
                tmr_stop(g.window_timer);
            }
            g.window = 0;
        } else if (g.close_owed != 0) {
            send_pers(RF_SQL_MSG_CLOSED);
            g.close_owed = 0;
        }
        gate_event(1);
        break;
    case RF_SQL_IDLE:
        if (g.last_message != MSG_CLOSED) {
            send_pers(RF_SQL_MSG_CLOSED);
            g.last_message = MSG_CLOSED;
        }
        gate_event(2);
        break;
    default: fatal(state, 2, SYS_HERE());
    }
    notify_observers(state);
    audio_eval_rx_gates();
}

// A real report: it replaces an override A (kind 2); an override B holds.
void report_real(u32 state) {
    g.reported = state;
    if (g.override == RF_SQL_OVR_A) {
        g.override = RF_SQL_OVR_NONE;
    }
    if (g.override == RF_SQL_OVR_NONE) {
        report_state(state);
    }
}

void closed_now(void) {
    sibt_closed();
    g.hang = HANG_CLOSED;
    report_real(RF_SQL_CLOSED);
}

void hang_expired_cp(void *) {
    if (g.running != 0 && g.hang == HANG_CLOSING) {
        closed_now();
    }
}

void hang_alarm(void) { msg_post_call(TASK_CP, hang_expired_cp); }

void evaluate(void) {
    const u32 audio_state = g_ops.audio_state != nullptr ? g_ops.audio_state() : 1;
    bool open = false;
    switch (audio_state) {
    case 1: open = (g.sources & SOURCE_DETECTOR) != 0; break;
    case 2:
    case 3: open = g.sources != 0; break;
    case 0: {
        const u32 net = g_ops.network_type != nullptr ? g_ops.network_type() : 0;
        if (net != 2 && net != 6) {
            return;
        }
        open = g.sources != 0;
        break;
    }
    default: return;
    }
    if (g.running == 0) {
        return;
    }
    if (open) {
        if (g.hang == HANG_START || g.hang == HANG_CLOSED) {
            g.hang = HANG_OPEN;
            report_real(RF_SQL_OPEN);
        } else if (g.hang == HANG_CLOSING) {
            if (g.hang_timer != nullptr) {
                tmr_stop(g.hang_timer);
            }
            g.hang = HANG_OPEN;
        }
        return;
    }
    if (g.hang == HANG_START) {
        sibt_closed();
        g.hang = HANG_CLOSED;
        report_real(RF_SQL_CLOSED);
    } else if (g.hang == HANG_OPEN) {
        g.hang = HANG_CLOSING;
        u32 ms = g.hang_ms;
        if (g.setup.mode == 3 && ms < RF_SQL_MODE3_HANG_MIN_MS) {
            ms = RF_SQL_MODE3_HANG_MIN_MS;
        }
        if (ms == 0) {
            msg_post_call(TASK_CP, hang_expired_cp);
        } else if (g.hang_timer != nullptr) {
            tmr_start(g.hang_timer, ms);
        }
    }
}

void set_source(u32 bit, bool on) {
    g.sources = on ? (g.sources | bit) : (g.sources & ~bit);
    evaluate();
}

void detector_cp(void *payload) {
    u8 open = 0;
    std::memcpy(&open, payload, 1);
    if (g.active != 0) {
        set_source(SOURCE_DETECTOR, open != 0);
    }
}

void post_detector(u8 open) {
    void *p = msg_alloc_call(TASK_CP, detector_cp, 1);
    std::memcpy(p, &open, 1);
    msg_post(TASK_CP);
}

void thr_observer(const u8 *state) { post_detector(*state == 1 ? 1 : 0); }
void level_observer(u16, u32, u32 bit) { post_detector(bit != 0 ? 1 : 0); }

void external_cp(void *payload) {
    u8 open = 0;
    std::memcpy(&open, payload, 1);
    set_source(SOURCE_EXTERNAL, open != 0);
}

void running_cp(void *) {
    if (g.active == 0) {
        return;
    }
    g.running = 1;
    if (g.override != RF_SQL_OVR_NONE) {
        report_state(g.override_state);
    }
}

u32 read_db1(u32 field, u16 instance, u32 step) {
    if (!db_is_open(1)) {
        evlog_record(RF_SQL_EVLOG_NO_CONFIG, SYS_HERE(), step, 0);
        return 0;
    }
    // A field the configuration does not hold reads 0 (no squelch hang, mode 0, level 0).
    if (!db_has_instance(nullptr, field, instance)) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, 32, false, false);
}

void window_alarm(void) { g.window = 0; }

void sig_alarm(void) { msg_send_byte(TASK_CP, RF_SQL_MSG_SIG_TIMER, 0); }

}  // namespace

void rf_sql_set_ops(const RfSqlOps &ops) { g_ops = ops; }

void rf_sql_init(void) {
    // Once per boot (the CP task's late start): the timers live on this boot's heap.
    g = Squelch{};
    g.hang_timer = tmr_create_callback(hang_alarm);
    g.window_timer = tmr_create_callback(window_alarm);
    g.sig_timer = tmr_create_callback(sig_alarm);
    g.close_owed = 1;
    for (Observer &o : g.observers) {
        o = Observer{nullptr, 2};
    }
    g.hang_ms = read_db1(RF_SQL_FIELD_HANG_MS, 0, 0);
}

void rf_sql_build_setup(u16 channel, u16 profile, SquelchSetup *setup, u8 keep) {
    const u32 mode = read_db1(RF_SQL_FIELD_MODE, profile, 1);
    switch (mode) {
    case 0: setup->mode = 0; break;
    case 1: setup->mode = 1; break;
    case 2: setup->mode = 3; break;
    default:
        evlog_record_input(RF_SQL_EVLOG_MODE_CONFIG, SYS_HERE(), mode, profile);
        setup->mode = 0;
        break;
    }
    setup->level = read_db1(RF_SQL_FIELD_LEVEL, channel, 2);
    if (setup->level > 3) {
        evlog_record_input(RF_SQL_EVLOG_LEVEL_CONFIG, SYS_HERE(), setup->level, channel);
        setup->level = 0;
    }
    setup->detector = 1;
    if (keep != 0) {
        if (setup->force_mode != 0) {
            setup->mode = 2;
        }
        if (setup->force_level != 0) {
            setup->level = 3;
        }
    } else {
        setup->adjust = 0;
        setup->override_a_enable = 0;
        setup->override_b_enable = 0;
        setup->force_mode = 0;
        setup->force_level = 0;
    }
    setup->open_kind = 0;
    setup->analogue_only = 1;
}

void rf_sql_apply_setup(const SquelchSetup *setup, u32 frequency, u32 value) {
    rf_sql_stop(1);
    if (setup != &g.setup) {
        g.setup = *setup;
    }
    g.latch = 0;
    g.first_open_done = 0;
    const SquelchSetup &s = g.setup;
    if (s.override_b_enable != 0) {
        g.override = RF_SQL_OVR_B;
        g.override_state = s.override_b_value == 1 ? RF_SQL_OPEN : RF_SQL_CLOSED;
        report_state(g.override_state);
    } else if (s.override_a_enable != 0) {
        rf_sql_set_override_a(s.override_a_value);
    } else {
        g.override = RF_SQL_OVR_NONE;
    }
    RfDetectorSetup det{};
    det.level_monitor_on = (s.mode == 1 || (s.mode == 3 && s.open_kind != 0)) ? 1 : 0;
    det.squelch_level = s.level == 3 ? 0 : s.level;
    det.squelch_detector_on = s.detector;
    det.reserved = 5;
    det.adjust = s.adjust;
    det.use_band_thresholds = 1;
    det.explicit_threshold = 0;
    if (s.adjust != 0 && g_ops.channel_kind != nullptr) {
        const s16 level = cfg_level_for_channel_kind(g_ops.channel_kind());
        if (level != 0) {
            det.explicit_threshold = static_cast<s16>(level / 10);
            det.use_band_thresholds = 0;
        }
    }
    rf_det_configure_for_freq(det, frequency);
    if (s.mode == 0 || s.mode == 2) {
        // The threshold tables know levels 0 to 2; the channel mode the caller passes is a
        // programmed value (0 to 3, or anything a configuration holds): above 2 it takes the
        // nearest level the tables know.
        if (value > 2) {
            evlog_record_input(RF_SQL_EVLOG_LEVEL, SYS_HERE(), value, frequency);
            value = 2;
        }
        SquelchRequest r{};
        r.frequency = frequency;
        r.level = value;
        r.kind = (s.mode == 0 ? 0u : 2u) + (s.force_level != 0 ? 1u : 0u);
        r.step = s.force_level != 0 ? s.step_override : s.level;
        // The threshold tables know steps 0 to 2 (level 3 stands for 0, as the detector takes
        // it) and the interpolated line steps 8 to 20; a step the tables do not know is taken as
        // the nearest one they do.
        if (r.kind == RF_THR_TABLE && r.step > 2) {
            r.step = 0;
        } else if ((r.kind == RF_THR_INTERPOLATED || r.kind == RF_THR_OFFSET) &&
                   (r.step < (r.kind == RF_THR_INTERPOLATED ? 8u : 0u) || r.step > 20)) {
            evlog_record_input(RF_SQL_EVLOG_STEP, SYS_HERE(), r.kind, r.step);
            r.step = r.step > 20 ? 20 : 8;
        }
        rf_set_threshold(r);
    }
}

void rf_sql_reapply(u32 frequency, u32 value) { rf_sql_apply_setup(&g.setup, frequency, value); }

void rf_sql_start(void) {
    g.active = 1;
    g.running = 0;
    g.hang = HANG_START;
    g.sources = 0;
    msg_post_call(TASK_CP, running_cp);
    switch (g.setup.mode) {
    case 0:
    case 2:
        rf_thr_observer_add(thr_observer);
        rf_thr_start();
        break;
    case 1:
    case 3: rf_det_observer_add(1, level_observer); break;
    default: evlog_record(RF_SQL_EVLOG_MODE_START, SYS_HERE(), g.setup.mode, 0); break;
    }
    // The threshold bits are reported again (the first report tells every bit). The DSP's
    // threshold reporting stays as the detector setup started it: stopping it here (a full
    // re-arm) would silence the level reports that the squelch's own level detector, a site
    // hunt and a measuring job wait for, and nothing would start them again.
    rf_rx_start_detect();
}

void rf_sql_stop(u32 reset_level) {
    if (g.active == 0) {
        return;
    }
    g.active = 0;
    g.running = 0;
    g.hang = HANG_START;
    g.sources = 0;
    g.reported = RF_SQL_IDLE;
    if (g.hang_timer != nullptr) {
        tmr_stop(g.hang_timer);
    }
    rf_det_observer_remove(1, level_observer);
    if (reset_level != 0) {
        rf_rx_stop_detect();
    }
    rf_thr_observer_remove(thr_observer);
    rf_thr_stop();
    report_state(RF_SQL_IDLE);
    sibt_closed();
}

u32 rf_sql_is_active(void) { return g.running; }

u32 rf_sql_get_state(void) {
    if (g.running == 0) {
        return RF_SQL_IDLE;
    }
    return g.override != RF_SQL_OVR_NONE ? g.override_state : g.reported;
}

u32 rf_sql_is_open(void) { return g.running != 0 && rf_sql_get_state() == RF_SQL_OPEN ? 1 : 0; }
u32 rf_sql_get_mode(void) { return g.setup.mode; }
u32 rf_sql_get_level(void) { return g.setup.level; }
void rf_sql_set_mode(u32 mode) { g.setup.mode = mode; }
void rf_sql_set_level(u32 level) { g.setup.level = level; }

void rf_sql_force_step(u32 step) {
    g.setup.force_level = 1;
    g.setup.step_override = step;
}

u8 rf_sql_latched(void) { return g.latch; }

void rf_sql_latch_update(void) {
    const u32 s = rf_sql_get_state();
    if (s == RF_SQL_OPEN) {
        g.latch = 1;
    } else if (s == RF_SQL_CLOSED) {
        g.latch = 0;
    }
}

void rf_sql_set_override_a(u32 value) {
    g.override = RF_SQL_OVR_A;
    g.override_state = value == 1 ? RF_SQL_OPEN : RF_SQL_CLOSED;
    if (g.running != 0) {
        report_state(g.override_state);
    }
}

void rf_sql_post_external(u32 open) {
    const u8 v = open != 0 ? 1 : 0;
    void *p = msg_alloc_call(TASK_CP, external_cp, 1);
    std::memcpy(p, &v, 1);
    msg_post(TASK_CP);
}

void rf_sql_observer_add(RfSqlObserverFn fn, u32 priority) {
    for (const Observer &o : g.observers) {
        if (o.fn == fn) {
            return;
        }
    }
    for (Observer &o : g.observers) {
        if (o.fn == nullptr) {
            o = Observer{fn, priority > 2 ? 2 : priority};
            return;
        }
    }
    fatal(RF_SQL_OBSERVERS, 0, SYS_HERE());
}

void rf_sql_observer_remove(RfSqlObserverFn fn) {
    for (Observer &o : g.observers) {
        if (o.fn == fn) {
            o = Observer{nullptr, 2};
        }
    }
}

void rf_sql_hook_add(RfSqlHookFn fn) {
    for (RfSqlHookFn &h : g.hooks) {
        if (h == nullptr) {
            h = fn;
            return;
        }
    }
    fatal(RF_SQL_HOOKS, 0, SYS_HERE());
}

void rf_sql_hook_remove(RfSqlHookFn fn) {
    for (RfSqlHookFn &h : g.hooks) {
        if (h == fn) {
            h = nullptr;
        }
    }
}

const SquelchSetup &rf_sql_current_setup(void) { return g.setup; }

void audio_sql_window_start(u32 ms) {
    if (ms == 0 || g.window_timer == nullptr) {
        return;
    }
    tmr_start(g.window_timer, ms);
    g.window = 1;
}

void audio_sql_window_check(void) {
    if (g.window == 0) {
        return;
    }
    audio_vact_blocker_update(VACT_BLOCKER_WINDOW, 1);
    tmr_stop(g.window_timer);
    g.window = 0;
}

u8 audio_sql_window_running(void) { return g.window; }

void audio_vact_release_blocker7(void) { audio_vact_blocker_update(VACT_BLOCKER_WINDOW, 0); }

void audio_sig_timer_start(u32 ms) {
    if (ms != 0 && g.sig_timer != nullptr) {
        tmr_start(g.sig_timer, ms);
    }
}

void audio_sig_timer_stop(void) {
    if (g.sig_timer != nullptr) {
        tmr_stop(g.sig_timer);
    }
}

u32 rf_sql_hang_state(void) { return g.hang; }
u32 rf_sql_last_message(void) { return g.last_message; }
void rf_sql_set_hang_time_for_test(u32 ms) { g.hang_ms = ms; }
