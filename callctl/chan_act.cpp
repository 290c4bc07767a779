// callctl/chan_act.cpp
#include "callctl/chan_act.h"

#include <cstring>

#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/chan_subaud.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_systab_post.h"
#include "callctl/p25sig_ops.h"
#include "callctl/rfctl_tx.h"
#include "callctl/scan_control.h"
#include "callctl/scan_engine.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "features/feat_rxmode.h"
#include "features/signalling/sibt.h"
#include "features/signalling/systab.h"
#include "features/signalling/txpath.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_thr.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/hrt.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kPurposeSquelch = 1;
constexpr u32 kPurposeMember = 2;
constexpr u32 kPurposeAdmission = 3;
constexpr u32 kNetConventional = 0;
constexpr u32 kNetAnalogue = 1;
constexpr u32 kNetMixed = 2;
constexpr u32 kNetTrunked = 3;
constexpr u32 kNetMixedSub = 6;
constexpr u32 kAdmitted = 0;
constexpr u32 kPending = 6;
constexpr u32 kQueryNowType = 17;
// RF statistics entries marked by the P25 test.
constexpr u32 kStatsNoSignal = 4;
constexpr u32 kStatsSync = 5;
constexpr u32 kStatsPreamble = 6;
// A sampling check that starts while the session still hands the channel over to its mode (about
// 160 to 200 ms after a load) cannot see P25 activity yet: the DSP's reports reach the mode only
// once it is active. Its time limit starts when the hand-over ends, looked at every 10 ms, at the
// latest after 400 ms.
constexpr u32 kModeWaitStepMs = 10;
constexpr u8 kModeWaitSteps = 40;

struct Slot {
    u8 running;
    u8 armed;
};

struct State {
    // activity
    u32 verdict;
    u8 running;
    u8 reported;
    ScanTuneBlock block;
    ChanActListenerFn listener;
    u32 listener_mode;
    Slot slots[CHAN_ACT_SLOTS];
    u8 limit_waits;  // the check's time limit waits for the end of the mode hand-over
    u8 mode_steps;   // 10 ms steps waited
    // monitor
    u8 open;
    u8 level;
    u8 squelch;
    u8 hold;
    // admission
    u8 pending;
    SessAdmissionQuery query;
};

State g{};
Timer *g_hold_timer = nullptr;
Timer *g_adm_timer = nullptr;
Timer *g_mode_wait_timer = nullptr;

const P25ChannelState &chanstate() { return *cp_chanstate_get(); }

// ---- reports ------------------------------------------------------------------------------------

void send_report(u32 activity) {
    struct Report {
        TaskMessage head;
        u32 squelch, subaudible, dsp;
    };
    static_assert(sizeof(Report) == 20);
    auto *r = static_cast<Report *>(mem_calloc(1, sizeof(Report)));
    r->head.length = sizeof(Report);
    r->head.kind = MSG_KIND_BUILT;
    r->squelch = rf_sql_get_state();
    r->subaudible = subaud_rx_match_state();
    r->dsp = chanstate().dsp_activity;
    msg_send(TASK_CP, activity != 0 ? SCAN_MSG_ACTIVITY : SCAN_MSG_NO_ACTIVITY, &r->head);
}

void report(u32 verdict) {
    const u8 activity = verdict == CHAN_VERDICT_ACTIVITY ? 1 : 0;
    send_report(activity);
    if (g.listener != nullptr) {
        g.listener(&activity);
    }
}

// ---- evaluation triggers ------------------------------------------------------------------------

void on_squelch(u32) { chan_act_evaluate(); }
void on_subaudible(u32) { chan_act_evaluate(); }

// The detector and threshold observers run outside the CP task: they post what they saw.
void post_detector(u32 kind, u32 bit) {
    struct Report {
        u32 kind, bit;
    };
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        Report r;
        std::memcpy(&r, payload, sizeof r);
        chan_act_detector_report(r.kind, r.bit);
    }, sizeof(Report));
    const Report r{kind, bit};
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_CP);
}
void on_detector_squelch(u16, u32, u32 bit) { post_detector(0, bit); }
void on_detector_level(u16, u32, u32 bit) { post_detector(1, bit); }
void on_detector_check(u16, u32, u32 bit) { post_detector(2, bit); }
void on_threshold(const u8 *state) { post_detector(1, *state); }

void detach_triggers(void) {
    const CpP25SigOps &ops = cp_p25sig_ops();
    rf_det_observer_remove(2, on_detector_check);
    rf_sql_observer_remove(on_squelch);
    subaud_rx_observer_remove(on_subaudible);
    ops.link_observer_remove(chan_act_evaluate);
    ops.unit_observer_remove(chan_act_evaluate);
    ops.rx_hook_remove(chan_act_evaluate);
    feat_set_rxmode_watch(0);
}

void detach_all(void) {
    detach_triggers();
    rf_det_observer_remove(0, on_detector_squelch);
    rf_det_observer_remove(1, on_detector_level);
    rf_thr_observer_remove(on_threshold);
}

void set_verdict(u32 verdict) {
    if (g.reported != 0) {
        if (verdict == g.verdict) {
            return;
        }
        g.verdict = verdict;
        report(verdict);
        return;
    }
    g.reported = 1;
    g.verdict = verdict;
    detach_triggers();
    report(verdict);
}

// ---- the tests of a member check ----------------------------------------------------------------

void analogue_test(u32 sql) {
    if (sql == 2) {
        set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        return;
    }
    if (sql != 1) {
        return;
    }
    const u32 mode = feat_get_rxmode();
    if (g.block.qualify != 0 && subaud_rx_is_configured() != 0 && mode <= 1) {
        const u32 match = subaud_rx_match_state();
        if (match == 1) {
            set_verdict(CHAN_VERDICT_ACTIVITY);
        } else if (match == 2) {
            set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        }
        return;
    }
    set_verdict(CHAN_VERDICT_ACTIVITY);
}

void nac_test(void) {
    set_verdict(cp_p25sig_ops().nac_accepted() != 0 ? CHAN_VERDICT_ACTIVITY
                                                    : CHAN_VERDICT_NO_ACTIVITY);
}

void p25_test(void) {
    const P25ChannelState &s = chanstate();
    const CpP25SigOps &ops = cp_p25sig_ops();
    const bool trunked = s.network_type == kNetTrunked;
    if (!trunked && g.block.sampling == 0) {
        ops.request_group_lookup();
    }
    switch (s.dsp_activity) {
    case 3:
        set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        rf_stats_reset(kStatsNoSignal);
        return;
    case 1:
        rf_stats_reset(kStatsPreamble);
        if (!trunked && g.block.sampling != 0) {
            set_verdict(CHAN_VERDICT_ACTIVITY);
        }
        return;
    case 2:
        break;
    default:
        return;
    }
    rf_stats_reset(kStatsSync);
    if (trunked) {
        const u32 kind = s.rx_call_kind;
        if (kind == 1 || kind == 2 || kind == 4 || kind == 8) {
            set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        } else if (kind != 0 && ops.nac_accepted() != 0) {
            set_verdict(CHAN_VERDICT_ACTIVITY);
        }
        return;
    }
    if (g.block.sampling != 0) {
        set_verdict(CHAN_VERDICT_ACTIVITY);
        return;
    }
    if (s.last_nac == 0xFFFF) {
        return;
    }
    if (s.rx_call_flag == 0) {
        nac_test();
        return;
    }
    const u32 mode = feat_get_rxmode();
    if (mode == 1) {
        nac_test();
    } else if (mode == 2 || mode == 3) {
        set_verdict(CHAN_VERDICT_ACTIVITY);
    } else {
        const u32 v = ops.call_verdict();
        if (v == 1) {
            set_verdict(CHAN_VERDICT_ACTIVITY);
        } else if (v == 2) {
            set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        }
    }
}

// The digital and idle tests share their first two rules.
bool qualified_by_squelch(u32 sql) {
    if (g.block.kind6 != 0 && sql == 1) {
        set_verdict(CHAN_VERDICT_ACTIVITY);
        return true;
    }
    if (g.block.not_qualify != 0 && sql == 2) {
        set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        return true;
    }
    return false;
}

void member_check(void) {
    const P25ChannelState &s = chanstate();
    const u32 sql = rf_sql_get_state();
    switch (s.audio_state) {
    case 1:
        analogue_test(sql);
        return;
    case 2:
        if (!qualified_by_squelch(sql)) {
            p25_test();
        }
        return;
    case 3:
        return;
    default:
        if (!qualified_by_squelch(sql) && sql == 2 && s.dsp_activity == 3) {
            set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        }
        return;
    }
}

// ---- time limits --------------------------------------------------------------------------------

void send_time_limit(u8 slot) {
    alignas(4) u8 m[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = CHAN_MSG_TIME_LIMIT;
    head->kind = MSG_KIND_INLINE;
    m[8] = slot;
    msg_send_copy(TASK_CP, head);
}
void expire_0(void) { send_time_limit(0); }
void expire_1(void) { send_time_limit(1); }
void expire_2(void) { send_time_limit(2); }
void expire_3(void) { send_time_limit(3); }
void expire_4(void) { send_time_limit(4); }
constexpr void (*kExpiry[CHAN_ACT_SLOTS])(void) = {expire_0, expire_1, expire_2, expire_3,
                                                    expire_4};

void disarm_slots(void) {
    for (Slot &s : g.slots) {
        s.armed = 0;
    }
}

void arm_time_limit(void) {
    const u32 limit = g.block.time_limit_ms;
    u32 i = 0;
    while (i < CHAN_ACT_SLOTS && g.slots[i].running != 0) {
        ++i;
    }
    if (i == CHAN_ACT_SLOTS) {
        fatal(CHAN_ACT_FATAL_NO_SLOT, CHAN_ACT_SLOTS, SYS_HERE());
    }
    if (tmr_hr_call_after(limit * 1000, kExpiry[i]) != 0) {
        fatal(CHAN_ACT_FATAL_HR_ARM, i, SYS_HERE());
    }
    g.slots[i].running = 1;
    g.slots[i].armed = 1;
}

void stop_mode_wait(void) {
    g.limit_waits = 0;
    if (g_mode_wait_timer != nullptr) {
        tmr_stop(g_mode_wait_timer);
    }
}

// The CP task's look at the hand-over: the limit starts once it has ended (or waited enough);
// a check that stopped or decided meanwhile needs none.
void mode_wait_step(void *) {
    if (g.limit_waits == 0) {
        return;
    }
    if (g.running == 0 || g.verdict != CHAN_VERDICT_NONE) {
        stop_mode_wait();
        return;
    }
    if (sess_is_in_transition() != 0 && ++g.mode_steps < kModeWaitSteps) {
        tmr_start(g_mode_wait_timer, kModeWaitStepMs);
        return;
    }
    g.limit_waits = 0;
    arm_time_limit();
}

// The timer runs in the alarm's context: the look is the CP task's.
void mode_wait_expired(void) { msg_post_call(TASK_CP, mode_wait_step); }

// The time limit of a starting check: at once, or when the running hand-over has ended.
void start_time_limit(void) {
    const u32 limit = g.block.time_limit_ms;
    if (limit > CHAN_ACT_TIME_LIMIT_MAX_MS) {
        fatal(CHAN_ACT_FATAL_TIME_LIMIT, limit, SYS_HERE());
    }
    if (sess_is_in_transition() == 0) {
        arm_time_limit();
        return;
    }
    if (g_mode_wait_timer == nullptr) {
        g_mode_wait_timer = tmr_create_callback(mode_wait_expired);
    }
    g.limit_waits = 1;
    g.mode_steps = 0;
    tmr_start(g_mode_wait_timer, kModeWaitStepMs);
}

// ---- monitor ------------------------------------------------------------------------------------

void route_switch(u32 mode, bool on) {
    switch (mode) {
    case 3:
        if (on) {
            audio_route18_enable();
            audio_route_sel_update();
        } else {
            audio_route18_disable();
        }
        audio_apply_routes_a();
        return;
    case 1:
        if (on) {
            audio_route17_enable();
            audio_route_sel_update();
            audio_apply_routes_a();
        } else {
            audio_route17_disable();
            audio_apply_routes_a();
            // The class-1 burst and the collection end with the receive audio.
            cp_post_systab_reset(0);
        }
        return;
    case 0: case 2: case 4: case 5: case 7:
        return;
    default:
        fatal(CHAN_ACT_FATAL_MODE, mode, SYS_HERE());
    }
}

// The expiry runs in the alarm's context: the CP task clears hold when the message arrives.
void hold_expired(void) {
    alignas(4) u8 m[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = 8;
    head->id = CHAN_MSG_HOLD_EXPIRED;
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_CP, head);
}

// ---- admission ----------------------------------------------------------------------------------

void adm_timer_expired(void) { msg_send_byte(TASK_CP, CHAN_MSG_ADM_TIMEOUT, 0); }

u32 squelch_hook(u32) {
    rf_sql_hook_remove(squelch_hook);
    chan_adm_retry();
    return 0;
}

void subaud_hook(u32) {
    subaud_rx_set_detector_hook(nullptr);
    chan_adm_retry();
}

enum class Undecided : u8 { NONE, SQUELCH, SUBAUDIBLE };

u32 undecided(const SessAdmissionQuery *query, Undecided on) {
    if (query->zero == 0) {
        if (on == Undecided::SQUELCH) {
            rf_sql_hook_remove(squelch_hook);  // at most once
            rf_sql_hook_add(squelch_hook);
        } else {
            subaud_rx_set_detector_hook(subaud_hook);
        }
    }
    return kPending;
}

u8 g_keep_deadline = 0;  // 1 while a repeat off a trunked network checks the kept query

void stop_adm_timer(void) {
    if (g_adm_timer != nullptr) {
        tmr_stop(g_adm_timer);
    }
}

// ---- talkaround ---------------------------------------------------------------------------------

void talkaround_status(const ChanTalkaroundRequest &request, u32 status) {
    if (request.callback != nullptr) {
        request.callback(&status);
    }
}

}  // namespace

// ---- activity detection -------------------------------------------------------------------------

void chan_act_init(void) {
    g.listener = nullptr;
    g.listener_mode = 1;
    for (Slot &s : g.slots) {
        s = Slot{};
    }
    g.pending = 0;
    stop_adm_timer();
    stop_mode_wait();
    feat_set_rxmode_watcher(chan_act_reevaluate);
}

void chan_set_scan_state(const ScanTuneBlock &block) {
    if (task_current() != TASK_CP) {
        void *p = msg_alloc_call(TASK_CP, [](void *payload) {
            ScanTuneBlock b;
            std::memcpy(&b, payload, sizeof b);
            chan_set_scan_state(b);
        }, sizeof block);
        std::memcpy(p, &block, sizeof block);
        msg_post(TASK_CP);
        return;
    }
    g.verdict = CHAN_VERDICT_NONE;
    g.running = 0;
    g.reported = 0;
    g.block = block;
    stop_mode_wait();
}

void chan_act_start(void) {
    g.running = 1;
    disarm_slots();
    stop_mode_wait();
    const P25ChannelState &s = chanstate();
    if (g.verdict == CHAN_VERDICT_NONE && g.block.purpose == kPurposeMember &&
        g.block.sampling != 0 && s.network_type == kNetConventional && g.block.time_limit_ms != 0) {
        start_time_limit();
    }
    feat_set_rxmode_watch(1);
    const CpP25SigOps &ops = cp_p25sig_ops();
    rf_sql_observer_add(on_squelch, 2);
    subaud_rx_observer_add(on_subaudible, 1);
    rf_det_observer_add(0, on_detector_squelch);
    rf_det_observer_add(1, on_detector_level);
    rf_det_observer_add(2, on_detector_check);
    rf_thr_observer_add(on_threshold);
    ops.link_observer_add(chan_act_evaluate);
    ops.unit_observer_add(chan_act_evaluate);
    ops.rx_hook_add(chan_act_evaluate);
    chan_act_evaluate();
}

void chan_act_post_start(void) { msg_post_call(TASK_CP, [](void *) { chan_act_start(); }); }

void chan_act_stop(void) {
    // The block belongs to the channel being left: a receive report before the next channel
    // hands over its own block starts a check that decides nothing.
    g.block = ScanTuneBlock{};
    g.verdict = CHAN_VERDICT_NONE;
    g.running = 0;
    disarm_slots();
    stop_mode_wait();
    detach_all();
}

u32 chan_act_is_running(void) { return g.running; }

void chan_act_evaluate(void) {
    if (g.running == 0) {
        return;
    }
    if (g.block.remember != 0 && chan_adm_query_now() == 2) {
        scan_remember_current();
    }
    switch (g.block.purpose) {
    case kPurposeSquelch: {
        const u32 sql = rf_sql_get_state();
        if (sql == 1) {
            set_verdict(CHAN_VERDICT_ACTIVITY);
        } else if (sql == 2) {
            set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        }
        return;
    }
    case kPurposeAdmission: {
        const u32 a = chan_adm_query_now();
        if (a == 2) {
            set_verdict(CHAN_VERDICT_ACTIVITY);
        } else if (a == 1) {
            set_verdict(CHAN_VERDICT_NO_ACTIVITY);
        }
        return;
    }
    case kPurposeMember:
        member_check();
        return;
    default:
        return;
    }
}

void chan_act_reevaluate(void) { chan_act_evaluate(); }

void chan_act_on_rereport(void) {
    if (g.running == 0) {
        send_report(0);
        return;
    }
    const u32 before = g.verdict;
    chan_act_evaluate();
    if (g.verdict == before) {
        report(before);
    }
}

void chan_act_on_time_limit(const TaskMessage *message) {
    const u8 slot = reinterpret_cast<const u8 *>(message)[8];
    if (slot >= CHAN_ACT_SLOTS) {
        fatal(CHAN_ACT_FATAL_SLOT, slot, SYS_HERE());
    }
    g.slots[slot].running = 0;
    if (g.slots[slot].armed != 0 && g.running != 0 && g.verdict == CHAN_VERDICT_NONE) {
        set_verdict(CHAN_VERDICT_NO_ACTIVITY);
    }
}

void chan_act_listener_set(ChanActListenerFn fn, u32 mode) {
    struct Args {
        ChanActListenerFn fn;
        u32 mode;
    };
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        Args a;
        std::memcpy(&a, payload, sizeof a);
        if (g.listener == nullptr) {
            g.listener = a.fn;
            g.listener_mode = a.mode;
        } else if (g.listener != a.fn) {
            fatal(CHAN_ACT_FATAL_LISTENER, 0, SYS_HERE());
        }
    }, sizeof(Args));
    const Args a{fn, mode};
    std::memcpy(p, &a, sizeof a);
    msg_post(TASK_CP);
}

void chan_act_listener_remove(ChanActListenerFn fn) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        ChanActListenerFn f;
        std::memcpy(&f, payload, sizeof f);
        if (g.listener == f) {
            g.listener = nullptr;
        }
    }, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_CP);
}

u32 chan_act_handle_message(TaskMessage *message) {
    switch (message->id) {
    case SCAN_MSG_SETTLED:
        chan_act_on_rereport();
        return 1;
    case CHAN_MSG_HOLD_EXPIRED:
        chan_monitor_on_hold_expired();
        return 1;
    case CHAN_MSG_ADM_TIMEOUT:
        chan_adm_on_timeout();
        return 1;
    case CHAN_MSG_TIME_LIMIT:
        if (message->length >= 9) {
            chan_act_on_time_limit(message);
        }
        return 1;
    default:
        return 0;
    }
}

void chan_act_detector_report(u32 kind, u32 bit) {
    switch (kind) {
    case 0:
        g.squelch = bit != 0 ? 1 : 0;
        chan_monitor_update();
        return;
    case 1:
        g.level = bit != 0 ? 1 : 0;
        chan_monitor_update();
        return;
    default:
        if (g.running == 0 || g.block.scan_tune == 0) {
            return;
        }
        if (bit == 0) {
            set_verdict(CHAN_VERDICT_NO_ACTIVITY);
            scan_remember_current();
        } else if (chanstate().audio_state == 3) {
            chan_act_evaluate();
        }
        return;
    }
}

// ---- monitor audio ------------------------------------------------------------------------------

void chan_monitor_reset(void) {
    g.open = 0;
    g.level = 0;
    g.squelch = 0;
    g.hold = 0;
}

void chan_monitor_update(void) {
    if (g.level != 0 || g.squelch != 0 || g.hold != 0) {
        if (g.open != 0 || rf_fpga_reg5_state_is2() == 0 || audio_stop_word_is_clear() == 0) {
            return;
        }
        g.open = 1;
        if (subaud_rx_is_configured() != 0) {
            subaud_rx_enable();
        }
        board_txpath_rx_open();
        if (feat_sibt_enabled() != 0) {
            feat_rx_elem19_on();
        }
        route_switch(systab_get_channel_mode(), true);
        return;
    }
    if (g.open != 0) {
        if (g_hold_timer == nullptr) {
            g_hold_timer = tmr_create_callback(hold_expired);
        }
        tmr_start(g_hold_timer, CHAN_MONITOR_HOLD_MS);
        g.hold = 1;
    }
}

void chan_monitor_close(void) {
    if (g.open != 0) {
        g.open = 0;
        subaud_rx_disable();
        route_switch(systab_get_channel_mode(), false);
        (void)board_txpath_rx_close();
    }
    g.level = 0;
    g.squelch = 0;
    g.hold = 0;
}

void chan_monitor_on_hold_expired(void) {
    g.hold = 0;
    if (g.open != 0 && g.level == 0 && g.squelch == 0 && g.hold == 0) {
        chan_monitor_close();
    }
}

// ---- transmit admission -------------------------------------------------------------------------

u32 chan_adm_check(const SessAdmissionQuery *query) {
    const P25ChannelState &s = chanstate();
    const CpP25SigOps &ops = cp_p25sig_ops();
    const SessAdmissionQuery copy = *query;
    u32 answer = kPending;
    switch (s.network_type) {
    case kNetConventional: answer = ops.admit_conventional(&copy); break;
    case kNetAnalogue: answer = chan_adm_check_analogue(query); break;
    case kNetMixed: answer = ops.admit_mixed(&copy); break;
    case kNetTrunked: answer = ops.admit_trunked(&copy); break;
    case kNetMixedSub:
        switch (s.mixed_sub_mode) {
        case 1: answer = chan_adm_check_analogue(query); break;
        case 0: case 2: answer = ops.admit_conventional(&copy); break;
        default: fatal(CHAN_ACT_FATAL_MODE, 0x100 | s.mixed_sub_mode, SYS_HERE());
        }
        break;
    default:
        evlog_record(CHAN_ADM_EVLOG_NET_TYPE, SYS_HERE(), s.network_type, 0);
        answer = kPending;
        break;
    }
    if (query->zero == 1) {
        // An immediate query waits for nothing: a wait the P25 layer began for it would repeat a
        // request nobody made when its timer ends (and refuse the next real one), so it ends here
        // unless it serves a pending query.
        if (answer == kPending && g.pending == 0 && s.network_type != kNetAnalogue) {
            ops.admit_cancel();
        }
        return answer;
    }
    if (answer == kPending) {
        if (g.pending != 0) {
            evlog_record(CHAN_ADM_EVLOG_REPLACED, SYS_HERE(), g.query.type, query->type);
        }
        g.query = *query;
        g.pending = 1;
        if (g_adm_timer == nullptr) {
            g_adm_timer = tmr_create_callback(adm_timer_expired);
        }
        if (g_keep_deadline == 0 || tmr_is_running(g_adm_timer) == 0) {
            tmr_start(g_adm_timer, CHAN_ADM_TIMEOUT_MS);
        }
    }
    return answer;
}

u32 chan_adm_check_analogue(const SessAdmissionQuery *query) {
    const u32 sql = rf_sql_get_state();
    if (query->arg != 0 && sql == 0) {
        rf_sql_hook_remove(squelch_hook);
        rf_sql_hook_add(squelch_hook);
        return kPending;
    }
    if (query->check == 0) {
        return kAdmitted;
    }
    const u32 mode = feat_get_rxmode();
    switch (query->context) {
    case 1:
        if (sql == 1) {
            return 1;
        }
        return sql == 2 ? kAdmitted : undecided(query, Undecided::SQUELCH);
    case 2:
        if (sql == 1) {
            if (subaud_rx_is_configured() == 0 || mode == 2 || mode == 3) {
                return kAdmitted;
            }
            const u32 match = subaud_rx_match_state();
            if (match == 1) {
                return kAdmitted;
            }
            return match == 2 ? 2 : undecided(query, Undecided::SUBAUDIBLE);
        }
        return sql == 2 ? kAdmitted : undecided(query, Undecided::SQUELCH);
    case 3:
        if (sql == 1) {
            if (subaud_rx_is_configured() == 0) {
                return 3;
            }
            const u32 match = subaud_rx_match_state();
            if (match == 1) {
                return 3;
            }
            return match == 2 ? kAdmitted : undecided(query, Undecided::SUBAUDIBLE);
        }
        return sql == 2 ? kAdmitted : undecided(query, Undecided::SQUELCH);
    default:
        return kAdmitted;
    }
}

void chan_adm_cancel(void) {
    if (g.pending == 0) {
        return;
    }
    g.pending = 0;
    stop_adm_timer();
    rf_sql_hook_remove(squelch_hook);
    subaud_rx_set_detector_hook(nullptr);
    cp_p25sig_ops().admit_cancel();
}

void chan_adm_retry(void) {
    if (g.pending == 0) {
        return;
    }
    g.pending = 0;
    // Off a trunked network the time-out bounds the whole wait: a repeat that waits again keeps
    // the running timer. The P25 layer repeats a waiting query every second, so a timer started
    // anew at each repeat would never end, and the transmit request would never be answered.
    // (On a trunked network the time-out is itself a repeat.)
    g_keep_deadline = chanstate().network_type != kNetTrunked ? 1 : 0;
    if (g_keep_deadline == 0) {
        stop_adm_timer();
    }
    const SessAdmissionQuery kept = g.query;
    const u32 answer = chan_adm_check(&kept);
    g_keep_deadline = 0;
    if (answer != kPending) {
        stop_adm_timer();
        rfctl_post_admission_answer(answer);
    }
}

void chan_adm_on_timeout(void) {
    if (chanstate().network_type == kNetTrunked) {
        chan_adm_retry();
        return;
    }
    if (g.pending == 0) {
        return;  // answered or cancelled while the expiry was on its way
    }
    rfctl_post_admission_answer(g.query.context == 2 ? 1 : 0);
    chan_adm_cancel();
}

u32 chan_adm_query_now(void) {
    const SessAdmissionQuery q{sess_get_tx_context(), kQueryNowType, 0, 1, 1};
    const u32 a = chan_adm_check(&q);
    if (a == kAdmitted) {
        return 2;
    }
    return a == kPending ? 0 : 1;
}

u32 chan_tx_refusal_code(void) {
    // The push-to-talk feature asks from the PERS task, which reads its own copy of the state.
    const P25ChannelState &s =
        task_current() == TASK_PERS ? *cp_chanstate_snapshot() : chanstate();
    const bool analogue = s.network_type == kNetAnalogue ||
                          (s.network_type == kNetMixedSub && s.mixed_sub_mode == 1);
    if (!analogue) {
        return 0;
    }
    const SessAdmissionQuery q{sess_get_tx_context(), kQueryNowType, 0, 1, 1};
    const u32 a = chan_adm_check_analogue(&q);
    return a >= 1 && a <= 4 ? a : 0;
}

// ---- talkaround ---------------------------------------------------------------------------------

void chan_post_talkaround(const ChanTalkaroundRequest &request) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        ChanTalkaroundRequest r;
        std::memcpy(&r, payload, sizeof r);
        chan_talkaround_apply(r);
    }, sizeof request);
    std::memcpy(p, &request, sizeof request);
    msg_post(TASK_CP);
}

void chan_talkaround_apply(const ChanTalkaroundRequest &request) {
    if (sess_mode_is_busy() != 0) {
        talkaround_status(request, 1);
        return;
    }
    const bool on = request.mode == 0;
    const u32 frequency = on ? sess_get_rx_frequency() : chan_get_current_tx_frequency();
    cp_p25sig_ops().set_talkaround(on ? 1 : 0);
    sess_set_tx_frequency(frequency);
    SubaudChannelBlock block{};
    const u16 channel = chan_get_current_channel();
    const u16 network = chan_get_current_network();
    chan_subaud_fill(channel, network, &block);
    if (on) {
        chan_subaud_mirror(channel, network, &block);
    }
    subaud_tx_configure_from_channel(block);
    talkaround_status(request, 0);
}

// ---- for tests ----------------------------------------------------------------------------------

ChanActView chan_act_view(void) {
    ChanActView v{};
    v.verdict = g.verdict;
    v.running = g.running;
    v.reported = g.reported;
    v.monitor_open = g.open;
    v.monitor_level = g.level;
    v.monitor_squelch = g.squelch;
    v.monitor_hold = g.hold;
    v.adm_pending = g.pending;
    for (u32 i = 0; i < CHAN_ACT_SLOTS; ++i) {
        v.slot_running[i] = g.slots[i].running;
        v.slot_armed[i] = g.slots[i].armed;
    }
    return v;
}

void chan_scan_block_for_tests(ScanTuneBlock *out) { *out = g.block; }
