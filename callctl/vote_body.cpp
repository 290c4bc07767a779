// callctl/vote_body.cpp
#include "callctl/vote_body.h"

#include <initializer_list>

#include "callctl/cp_chanstate.h"
#include "callctl/feat_rxgate.h"
#include "callctl/p25sig_ops.h"
#include "callctl/scan_control.h"
#include "callctl/scan_engine.h"
#include "callctl/scan_list.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_get.h"

namespace {

// Voting-list fields.
constexpr u32 F_HANG_SERVICE = 0x11004;
constexpr u32 F_HANG = 0x11005;
constexpr u32 F_RESAMPLE_ON_RELEASE = 0x11013;
constexpr u32 F_DWELL = 0x11014;
constexpr u32 F_REASSESS = 0x11015;
constexpr u32 F_RETURN_ON_HOLD_END = 0x1101C;
constexpr u32 F_THRESHOLD_ENABLED = 0x11022;
constexpr u32 F_THRESHOLD = 0x11023;
constexpr u32 F_PREAMBLE_CHECK = 0x11026;
constexpr u32 F_PREAMBLE_MS = 0x11027;
constexpr u32 F_REPORTS = 0x11028;
constexpr u32 F_SHORT_HANG = 0x11033;

constexpr u32 kBlockerVote = 8;
constexpr u32 kStepMs = 750;
constexpr u32 kSelectorListenMs = 750;
constexpr u32 kRetryMs = 100;
// A tune refused because the session was still switching (the mode hand-over after the radio's
// own previous load, ~160 ms) is not lost: the call-processing services try the selection again
// every 100 ms, up to eight times. The machine that tuned keeps waiting for that load, one 100 ms
// step after another, at most this many steps, before it gives up as for any other refusal.
constexpr u8 kSwitchingWaits = 10;
constexpr u16 kMinHangMs = 500;

constexpr u32 L = 10;  // logged and ignored

// ---- records ------------------------------------------------------------------------------------

struct VoteScan {
    u32 state;
    u32 previous;
    u8 active;
    u8 transition_busy;
    u8 reports;
    u8 short_hang_allowed;
    u32 system_kind;
    u32 squelch_state;
    u32 subaudible_state;
    u32 p25_state;
    u16 return_time_ms;
    u16 list;
    Timer *return_timer;
    void (*stop_callback)(void);
    u8 stop_requested;
    u8 engine_waiting;  // started by the scan engine, which waits for the vote scan's end
};

struct VoteQueueSlot {
    u32 machine;
    u32 event;
};
struct VoteEventQueue {
    VoteQueueSlot slot[VOTE_QUEUE_SLOTS];
    u32 write;
    u32 read;
    u8 full;
    u8 pending;
    VoteQueueSlot priority;
    u8 priority_valid;
    u8 running;
    // A top-machine event the full queue could not take, appended as soon as a slot frees: the
    // top machine waits on its requests and on the machines' idle report, so losing one would
    // leave it in a transition for good. A stop is never replaced by a later event.
    VoteQueueSlot latched;
    u8 latched_valid;
};

struct VoteSelector {
    u32 state;
    u16 current;
    u8 locked;
    u8 pending_valid;
    u16 pending;
    u8 reports;
    u8 p25_seen;
    VoteTuneRequest descriptor;
    u16 preselect;
    Timer *timer;
    u8 refused_switching;  // the last refusal came while the session was switching
    u8 waits;              // 100 ms steps waited since that refusal
};

struct VoteSampler {
    u32 state;
    u8 reports;
    u16 dwell_ms;
    u8 threshold_enabled;
    s16 threshold;
    u16 current;
    VoteTuneRequest descriptor;
    u8 p25_seen;
    u8 measured;
    s16 rssi;
    u8 above_threshold;
    u32 signal_type;
    u32 p25_kind;
    Timer *dwell_timer;
    Timer *step_timer;
    u8 refused_switching;  // as the selector's
    u8 waits;
};

struct VoteHoldControl {
    u8 return_on_hold_end;
    u8 resample_on_release;
    u16 reassess_s;
    u16 hang_ms;
    u16 hang_service_ms;
    u8 held;
    u8 service;
    u8 service_channel;
    u8 pause_release;
    u8 reassess_enabled;
    u8 hang_expired;
    u8 hold_pending;
    Timer *hang_timer;
    Timer *reassess_timer;
};

VoteScan *g_vs = nullptr;
VoteEventQueue *g_q = nullptr;
u32 g_dropped = 0;  // events a full queue dropped or latched, since the last reset
VoteSelector *g_sel = nullptr;
VoteSampler *g_smp = nullptr;
VoteHoldControl *g_hold = nullptr;
bool g_observers = false;

// The multi-channel measurement's candidates and results, handed to the channel sequencer.
ChanSeqCandidate g_candidates[VOTE_MAX_CHANNELS];
ChanSeqResult g_results[VOTE_MAX_CHANNELS];

// ---- outside operations -------------------------------------------------------------------------

bool default_read_rssi(s16 *out) {
    RfRssiRaw raw{};
    rf_get_rssi_raw(&raw);
    *out = static_cast<s16>(raw.second);
    return true;
}
// The P25 layer's verdict on the call on the channel: none (0), or one that is not for the radio
// (2), lets the locked channel go.
u32 default_p25_call_idle(void) {
    const u32 verdict = cp_p25sig_ops().call_verdict();
    return verdict == 0 || verdict == 2 ? 1 : 0;
}

u16 fill_candidates(void) {
    const u16 n = vote_get_count();
    for (u16 i = 0; i < n; ++i) {
        const VoteTuneDescriptor &d = *vote_descriptor(i);
        g_candidates[i] = ChanSeqCandidate{d.reserved, d.field_0511, d.rx_frequency, d.on_raster,
                                           d.field_0504, d.adaptive, d.detect_level, d.enabled};
        g_results[i] = ChanSeqResult{0, 0, CHAN_SEQ_NO_LEVEL, 0, 0, 0};
    }
    return n;
}
u32 default_measure_start(const ChanSeqConfig &config, ChanSeqResultFn on_result,
                          ChanSeqDoneFn on_done) {
    const u16 n = fill_candidates();
    return chan_seq_start(config, n, g_candidates, g_results, on_result, on_done,
                          vote_on_channel_result);
}
u32 default_measure_restart(const ChanSeqConfig &config, ChanSeqResultFn on_result,
                            ChanSeqDoneFn on_done) {
    ChanSeqModify change{};
    change.new_config = change.new_on_result = change.new_on_done = change.new_judge = 1;
    change.clear_results = 1;
    change.restart_mode = CHAN_SEQ_RESUME_PASS;
    change.config = config;
    change.on_result = on_result;
    change.on_done = on_done;
    change.judge = vote_on_channel_result;
    return chan_seq_modify(change);
}
u32 default_measure_continue(void) {
    ChanSeqModify change{};
    change.restart_mode = CHAN_SEQ_RESUME_NEXT;
    return chan_seq_modify(change);
}

u8 default_kind6(u16 entry) { return cfg_entry_system_kind(entry) == 6 ? 1 : 0; }

const VoteOps kDefaultOps{vote_table_build,       vote_tune_channel,       default_read_rssi,
                          default_p25_call_idle,  default_measure_start,   default_measure_restart,
                          chan_seq_is_stopping,   chan_is_change_active,   chan_seq_stop_with,
                          default_kind6};
VoteOps g_ops = kDefaultOps;

// ---- helpers ------------------------------------------------------------------------------------

u32 list_field(u32 field, u8 width) { return scan_list_field(field, g_vs->list, width); }

VoteSelector &sel() {
    if (g_sel == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return *g_sel;
}
VoteSampler &smp() {
    if (g_smp == nullptr) {
        fatal(1, 0, SYS_HERE());
    }
    return *g_smp;
}

u32 kind(void) { return g_vs != nullptr ? g_vs->system_kind : 0; }
bool kind_2_or_3(void) { return kind() == 2 || kind() == 3; }
bool waiting(void) { return g_vs != nullptr && g_vs->engine_waiting != 0; }
bool locked(void) { return g_sel != nullptr && g_sel->locked != 0; }
bool in_transition(void) { return g_vs != nullptr && g_vs->transition_busy != 0; }
bool service_runs(void) { return g_hold != nullptr && g_hold->service != 0; }

s16 present_rssi(void) {
    s16 v = VOTE_NO_RSSI;
    return g_ops.read_rssi(&v) ? v : VOTE_NO_RSSI;
}

void post(u32 machine, u32 event) { (void)vote_post(machine, event); }
void post_priority(u32 machine, u32 event) { (void)vote_post_priority(machine, event); }

void timer_stop(Timer *t) {
    if (t != nullptr) {
        (void)tmr_stop(t);
    }
}
void timer_restart(Timer *t, u32 ms) {
    if (t != nullptr) {
        (void)tmr_stop(t);
        tmr_start(t, ms);
    }
}

u16 entry_of(u16 index) { return index < vote_get_count() ? vote_channel_entry(index) : 0xFFFF; }

void hang_stop(void) {
    if (g_hold != nullptr) {
        timer_stop(g_hold->hang_timer);
    }
}

// ---- observers ----------------------------------------------------------------------------------

void store_live_states(void) {
    if (g_vs == nullptr) {
        return;
    }
    g_vs->squelch_state = rf_sql_get_state();
    g_vs->subaudible_state = subaud_rx_match_state();
    g_vs->p25_state = cp_chanstate_get()->dsp_activity;
}

void on_squelch_in_cp(void *) {
    if (g_vs == nullptr || !g_observers) {
        return;
    }
    store_live_states();
    post(VOTE_M_SAMPLER, 15);
    vote_pump();
}
void on_squelch(u32) { msg_post_call(TASK_CP, on_squelch_in_cp); }

void on_rf_status_in_cp(void *) {
    if (g_vs == nullptr || !g_observers) {
        return;
    }
    store_live_states();
    post(VOTE_M_SAMPLER, 14);
    vote_pump();
}
void on_rf_status(u16, u32, u32, u32) { msg_post_call(TASK_CP, on_rf_status_in_cp); }

// The P25 layer's receive callback (CP task): the receiver's DSP activity changed.
void on_p25_receive(void) { vote_on_p25_receive(cp_chanstate_get()->dsp_activity); }

void observers_register(void) {
    if (!g_observers) {
        g_observers = true;
        rf_sql_observer_add(on_squelch, 1);
        rf_status_observer_set(on_rf_status, 0, 0, 1);
        cp_p25sig_ops().rx_hook_add(on_p25_receive);
    }
}
void observers_remove(void) {
    if (g_observers) {
        g_observers = false;
        rf_sql_observer_remove(on_squelch);
        rf_status_observer_remove(on_rf_status);
        cp_p25sig_ops().rx_hook_remove(on_p25_receive);
    }
}

// ---- hold control -------------------------------------------------------------------------------

bool release_check(void) {
    return !in_transition() && g_hold != nullptr && g_hold->held == 0 && !service_runs() &&
           sess_mode_is_busy() == 0 && locked() && feat_rxgate_closed() != 0 &&
           g_ops.p25_call_idle() != 0 && g_hold->pause_release == 0;
}

void hold_evaluate(void) {
    if (g_hold == nullptr) {
        return;
    }
    if (release_check()) {
        if (g_hold->hang_expired != 0) {
            g_hold->hang_expired = 0;
            post(VOTE_M_SELECTOR, 25);
        } else {
            const u16 ms = g_hold->service_channel != 0 ? g_hold->hang_service_ms : g_hold->hang_ms;
            if (ms == 0) {
                post(VOTE_M_SELECTOR, 25);
            } else {
                timer_restart(g_hold->hang_timer, ms);
            }
        }
    } else {
        timer_stop(g_hold->hang_timer);
    }
    g_hold->hang_expired = 0;
}

// 1 when it acted (restarted the reassess timer or asked for a re-vote).
bool reassess_check(void) {
    if (g_hold == nullptr || g_hold->reassess_s == 0 || g_hold->reassess_enabled == 0 ||
        !locked() || feat_rxgate_closed() != 0 || service_runs() || sess_mode_is_busy() != 0 ||
        in_transition()) {
        return false;
    }
    if (g_smp != nullptr && g_smp->threshold_enabled != 0 && present_rssi() > g_smp->threshold) {
        g_hold->reassess_enabled = 0;
        timer_restart(g_hold->reassess_timer, g_hold->reassess_s * 1000u);
    } else {
        post(VOTE_M_SELECTOR, 28);
    }
    return true;
}

void apply_hold(u8 on) {
    if (g_hold == nullptr) {
        return;
    }
    if (on != 0) {
        g_hold->held = 1;
        if (in_transition()) {
            g_hold->hold_pending = 1;
        } else {
            post(VOTE_M_SELECTOR, 24);
        }
        hang_stop();
        return;
    }
    g_hold->held = 0;
    if (g_hold->return_on_hold_end != 0 && release_check()) {
        post(VOTE_M_SELECTOR, 25);
    } else {
        hold_evaluate();
    }
}

// ---- the top machine ----------------------------------------------------------------------------

constexpr u8 kTop[8][6] = {
    {1, L, L, 0, L, L},  // 0 idle
    {L, 2, 4, L, L, L},  // 1 voting
    {L, L, 4, 5, 3, L},  // 2 pausing
    {L, L, 4, 7, L, L},  // 3 pausing, resume pending
    {L, L, 4, 0, L, L},  // 4 stopping
    {L, L, 0, L, 7, 6},  // 5 paused
    {L, L, 4, L, 7, 6},  // 6 service hold
    {L, 2, 4, L, L, L},  // 7 resumed
};

void enter_top(u32 state) {
    VoteScan &v = *g_vs;
    switch (state) {
    case 0:
        if (v.previous != 0 && v.engine_waiting != 0) {
            if (v.stop_requested != 0) {
                v.stop_requested = 0;
                scan_eng_stop(nullptr);
            } else {
                scan_eng_resume();
            }
        }
        return;
    case 1:
        v.transition_busy = 0;
        scan_notify_started(v.list, entry_of(sel().current), entry_of(sel().current));
        return;
    case 2:
        v.transition_busy = 1;
        post(VOTE_M_SELECTOR, 26);
        post(VOTE_M_SAMPLER, 17);
        return;
    case 3: v.transition_busy = 1; return;
    case 4:
        v.transition_busy = 1;
        if (locked()) {
            scan_notify_plain(SCAN_NOTE_LEFT);
        }
        post(VOTE_M_SELECTOR, 26);
        post(VOTE_M_SAMPLER, 17);
        return;
    case 5:
        v.transition_busy = 1;
        vote_clear_selected();
        scan_notify_word(SCAN_NOTE_PAUSED, v.list);
        return;
    case 6:
        v.transition_busy = 1;
        post(VOTE_M_SELECTOR, 24);
        return;
    case 7:
        v.transition_busy = 0;
        post(VOTE_M_SELECTOR, 27);
        post(VOTE_M_SAMPLER, 18);
        if (g_hold != nullptr && g_hold->service != 0 && sess_mode_is_busy() == 0) {
            g_hold->service = 0;
            if (locked()) {
                if (g_hold->resample_on_release != 0) {
                    post(VOTE_M_SELECTOR, 28);
                } else {
                    hold_evaluate();
                }
            }
        }
        if (g_hold != nullptr && g_hold->hold_pending != 0) {
            g_hold->hold_pending = 0;
            apply_hold(g_hold->held);
        }
        scan_notify_word(SCAN_NOTE_RESUMED, v.list);
        return;
    default: return;
    }
}

// Table event: 0 start, 1 pause, 2 stop, 3 machines idle, 4 resume, 5 data service active.
void top_event(u32 event) {
    if (g_vs == nullptr || g_vs->active == 0 || event > 5) {
        evlog_record(VOTE_EVLOG_UNEXPECTED, SYS_HERE(), 0xFFFFFFFFu, event);
        return;
    }
    const u32 state = g_vs->state;
    const u32 next = kTop[state][event];
    if (next <= 7) {
        g_vs->previous = state;
        g_vs->state = next;
        enter_top(next);
    } else if (next == L) {
        evlog_record(VOTE_EVLOG_UNEXPECTED, SYS_HERE(), state, event);
    }
}

// ---- refused tunes ------------------------------------------------------------------------------

// The 100 ms wait after a refused tune ran out. A refusal while the session was switching is
// passing (the services load the channel later): wait another step, up to kSwitchingWaits in all.
// Anything else ends the way the machines end.
bool keep_waiting(u8 *refused_switching, u8 *waits, Timer *timer) {
    if (*refused_switching == 0) {
        return false;
    }
    if (*waits >= kSwitchingWaits) {
        evlog_record(VOTE_EVLOG_SWITCHING, SYS_HERE(), *waits, g_vs->list);
        *refused_switching = 0;
        return false;
    }
    ++*waits;
    timer_restart(timer, kRetryMs);
    return true;
}

// ---- the selector -------------------------------------------------------------------------------

void enter_selector(u32 state);

void selector_go(u32 next) {
    if (next != 10) {
        sel().refused_switching = 0;
    }
    sel().state = next;
    enter_selector(next);
}

void tune_selector(void) {
    VoteSelector &s = sel();
    timer_stop(s.timer);
    observers_register();
    u16 index = s.current;
    bool pending_choice = false;
    if (s.preselect < VOTE_NONE) {
        index = s.preselect;
        s.preselect = VOTE_NONE;
    } else if (s.pending_valid != 0) {
        index = s.pending;
        pending_choice = index != s.current;
    }
    const u16 entry = entry_of(index);
    const u8 kind6 = entry != 0xFFFF && g_ops.entry_kind6(entry) != 0 ? 1 : 0;
    ScanTuneBlock b{};
    b.purpose = g_vs->short_hang_allowed != 0 ? 2 : 1;
    b.qualify = 1;
    b.kind6 = kind6;
    b.not_qualify = kind6;
    if (!pending_choice) {
        b.purpose = 0;
    }
    s.descriptor = VoteTuneRequest{b, 0};
    if (g_ops.tune(index, s.descriptor) == 0) {
        post(VOTE_M_SELECTOR, 31);
    }
}

void no_activity_on_choice(void) {
    VoteSelector &s = sel();
    timer_stop(s.timer);
    if (kind() == 3) {
        post_priority(VOTE_M_SELECTOR, 25);
        return;
    }
    const u32 squelch = g_vs->squelch_state;
    if (squelch == 2) {
        post_priority(VOTE_M_SELECTOR, 25);
        return;
    }
    const u16 selected = vote_get_selected();
    if (squelch == 1) {
        vote_raise_detect_level(selected);
    }
    u16 next = VOTE_NONE;
    if (vote_rank_next(selected, &next)) {
        s.pending = next;
        s.pending_valid = 1;
        post_priority(VOTE_M_SELECTOR, 33);
    } else {
        post_priority(VOTE_M_SELECTOR, 25);
    }
}

void enter_selector(u32 state) {
    VoteSelector &s = sel();
    switch (state) {
    case 2:
        post(VOTE_M_SAMPLER, 5);
        hang_stop();
        audio_vact_blocker_update(kBlockerVote, 1);
        return;
    case 3: post(VOTE_M_SAMPLER, 6); return;
    case 4: tune_selector(); return;
    case 5: {
        timer_stop(s.timer);
        s.pending_valid = 0;
        const u16 selected = vote_get_selected();
        if (selected != s.current) {
            s.current = selected;
            scan_notify_word(SCAN_NOTE_VOTE_ENTRY, entry_of(selected));
        }
        scan_notify_stopped_on(entry_of(s.current), 0, 0);
        s.locked = 1;
        if (!reassess_check()) {
            hold_evaluate();
        }
        audio_vact_blocker_update(kBlockerVote, 0);
        vote_line_ct(2);
        vote_line_cc(s.current);
        return;
    }
    case 6:
        post(VOTE_M_SAMPLER, 22);
        post_priority(VOTE_M_SELECTOR, 25);
        return;
    case 7:
        scan_notify_plain(SCAN_NOTE_LEFT);
        s.locked = 0;
        vote_line_ct(3);
        post_priority(VOTE_M_SELECTOR, 25);
        return;
    case 9:
        s.locked = 0;
        post(VOTE_M_TOP, 2);
        return;
    case 10: timer_restart(s.timer, kRetryMs); return;
    case 11: post(VOTE_M_TOP, 1); return;
    case 12:
        timer_restart(s.timer, kSelectorListenMs);
        audio_vact_blocker_update(kBlockerVote, 0);
        vote_line_ct(1);
        s.p25_seen = 0;
        if (s.descriptor.block.purpose == 0) {
            post_priority(VOTE_M_SELECTOR, 32);
        }
        return;
    case 13: no_activity_on_choice(); return;
    default: return;
    }
}

void selector_interference(u8 clear) {
    const VoteSelector &s = sel();
    vote_check_interference(vote_get_selected(), clear, s.p25_seen, g_vs->p25_state,
                            g_vs->squelch_state, present_rssi());
}

void selector_event(u32 event) {
    VoteSelector &s = sel();
    const u32 st = s.state;
    u32 next = 0xFF;
    switch (event) {
    case 24:
        s.pending_valid = 0;
        s.descriptor.block.purpose = 0;
        if (st == 1 || st == 2) next = 3;
        else if (st == 5) next = 5;
        else if (st == 8 || st == 9 || st == 12) next = 4;
        break;
    case 25:
        if (st == 1 || st == 7 || st == 9) next = 2;
        else if (st == 5 || st == 6 || st == 13) next = 7;
        if (st == 5) vote_line_rt();
        break;
    case 26:
        if (st == 2 && waiting()) next = 9;
        else if (st == 3 || st == 4 || st == 10) next = 8;
        else if (st == 5 || st == 11 || st == 12) next = 9;
        if (st == 5) vote_line_rt();
        break;
    case 27:
        if (st == 5) next = 5;
        else if (st == 9) next = 4;
        break;
    case 28:
        if (st == 5 || st == 13) next = 6;
        if (st == 5) vote_line_rt();
        break;
    case 29:
        if (st == 2 || st == 3) next = 4;
        else if (st == 8) next = 9;
        break;
    case 30:
        if (st == 4) next = 12;
        else if (st == 8) next = 9;
        // After a refusal while the session was switching the load is the selector's own channel,
        // which the services selected again: it goes on as if the tune had gone through (tuning
        // again would only be refused again while that load hands over).
        else if (st == 10) next = s.refused_switching != 0 ? 12 : 4;
        break;
    case 31:
        if (st == 4) next = 10;
        else if (st == 8) next = 9;
        break;
    case 32:
        if (st == 12) {
            const ScanTuneBlock &b = s.descriptor.block;
            if (g_vs->reports != 0 && b.purpose == 2 && b.qualify == 1 && b.kind6 == 0 &&
                b.sampling == 0) {
                selector_interference(1);
            }
            next = 5;
        }
        break;
    case 33:
        if (st == 12) {
            if (g_vs->reports != 0) {
                selector_interference(0);
            }
            next = 13;
        } else if (st == 13) {
            next = 4;
        }
        break;
    case 34:
        if (st == 10) next = keep_waiting(&s.refused_switching, &s.waits, s.timer) ? 0xFF : 11;
        else if (st == 12) next = 5;
        else if (st == 8) next = 9;
        break;
    case 35:
        if (st == 2) next = 5;
        break;
    default: break;
    }
    if (next != 0xFF) {
        selector_go(next);
    }
}

// ---- the sampler --------------------------------------------------------------------------------

void enter_sampler(u32 state);

void sampler_go(u32 next) {
    if (next != 20 && next != 21) {
        smp().refused_switching = 0;
    }
    smp().state = next;
    enter_sampler(next);
}

// The sequencer's callbacks post their event and run the queue in a call of their own: the
// machines may start or restart the sequencer, which is still inside its callback.
void pump_later(void *) { vote_pump(); }
void post_from_sequencer(u32 event) {
    if (g_smp != nullptr && vote_post(VOTE_M_SAMPLER, event) != 0) {
        msg_post_call(TASK_CP, pump_later);
    }
}

void post_sampler_8(u32) { post_from_sequencer(8); }

// The first channel of a pass (first true) or a following one.
VoteTuneRequest sampler_descriptor(bool first) {
    ScanTuneBlock b{};
    b.purpose = 2;
    b.sampling = 1;
    u8 f = 1;
    u16 w = 0;
    if (first && kind_2_or_3()) {
        f = 0;
        w = 25;
    } else if (!first && kind() == 3 && smp().p25_kind == 2) {
        f = 0;
        w = 10;
    }
    b.kind6 = f;
    b.not_qualify = f;
    b.time_limit_ms = w;
    return VoteTuneRequest{b, 0};
}

void tune_sampler(bool first) {
    VoteSampler &m = smp();
    m.descriptor = sampler_descriptor(first);
    if (g_ops.tune(m.current, m.descriptor) == 0) {
        post(VOTE_M_SAMPLER, 10);
    }
}

ChanSeqConfig pass_config(void) {
    ChanSeqConfig c{};
    c.passes = 1;
    c.measure.level_enable = 1;
    c.measure.threshold_enable = 1;
    c.measure.threshold_dbm = static_cast<s16>(smp().threshold_enabled != 0 ? smp().threshold / 10
                                                                            : -200);
    c.start_index = sel().current;
    return c;
}

void seq_on_detected(u16 index, s16) { vote_on_channel_detected(index); }
void seq_on_done(void) { post_from_sequencer(19); }

void finish_change(void) {
    if (kind() != 3 && g_ops.change_active() != 0) {
        g_ops.change_finish(post_sampler_8);
    } else {
        post(VOTE_M_SAMPLER, 8);  // no change runs: it is finished already
    }
}

void reset_measurement(void) {
    VoteSampler &m = smp();
    m.measured = 0;
    m.rssi = VOTE_NO_RSSI;
    m.above_threshold = 0;
    m.p25_seen = 0;
}

void record_and_line(void) {
    VoteSampler &m = smp();
    vote_record_sample(m.current, m.measured, m.rssi);
    vote_line_vc(m.current, VOTE_Y_VALID, m.rssi, g_vs->squelch_state, g_vs->p25_state);
}

// The multi-channel measurement did not start or restart: recorded, and the sampler goes on as
// after a refused tune (event 10), whose 100 ms wait ends the vote scan.
void measurement_refused(u32 bits) {
    VoteSampler &m = smp();
    evlog_record_input(VOTE_EVLOG_MEASURE_REFUSED, SYS_HERE(), bits, m.state);
    m.refused_switching = 0;
    m.waits = 0;
    post(VOTE_M_SAMPLER, 10);
}

void start_sampling(void) {
    VoteSampler &m = smp();
    timer_stop(m.step_timer);
    if (g_hold != nullptr) {
        g_hold->service_channel = 0;
    }
    vote_clear_visited();
    if (!kind_2_or_3()) {
        observers_remove();
        vote_prepare_descriptors();
        ChanSeqConfig c{};
        c.measure.threshold_enable = 1;
        c.measure.threshold_dbm = -200;
        const u32 r = g_ops.measure_stopping() != 0
                          ? (g_ops.measure_restart(c, seq_on_detected, nullptr) != 0 ? 0 : 1)
                          : g_ops.measure_start(c, seq_on_detected, nullptr);
        if (r != 0) {
            measurement_refused(r);
        } else {
            post(VOTE_M_SAMPLER, 7);
        }
    } else {
        observers_register();
        vote_pick_first(&m.current);
        tune_sampler(true);
    }
    scan_notify_plain(SCAN_NOTE_VOTE_END);
}

void measure_pass(void) {
    VoteSampler &m = smp();
    vote_line_vt_start();
    timer_stop(m.step_timer);
    vote_clear_samples();
    if (kind() == 3) {
        observers_register();
        u16 first = VOTE_NONE;
        vote_pass_begin(m.current, m.current, &first);
        reset_measurement();
        if (first == m.current) {
            post_priority(VOTE_M_SAMPLER, 11);
            return;
        }
        m.current = first;
        tune_sampler(false);
        return;
    }
    observers_remove();
    vote_prepare_descriptors();
    const ChanSeqConfig c = pass_config();
    if (kind() != 2 && g_ops.measure_stopping() != 0) {
        if (g_ops.measure_restart(c, nullptr, seq_on_done) == 0) {
            measurement_refused(0);
        } else {
            post(VOTE_M_SAMPLER, 7);
        }
        return;
    }
    s16 rssi = VOTE_NO_RSSI;
    if (g_ops.read_rssi(&rssi)) {
        (void)vote_measure_now();
        record_and_line();
        if (m.above_threshold != 0) {
            post_priority(VOTE_M_SAMPLER, 19);
            return;
        }
    }
    vote_disable_descriptor(m.current);
    const u32 r = g_ops.measure_start(c, nullptr, seq_on_done);
    if (r != 0) {
        measurement_refused(r);
        return;
    }
    post(VOTE_M_SAMPLER, 7);
}

void vote_on_ranking(void) {
    VoteSampler &m = smp();
    vote_line_vt_end();
    vote_line_ct(0);
    if (waiting()) {
        timer_stop(g_vs->return_timer);
    }
    if (g_hold != nullptr && g_hold->reassess_s != 0) {
        g_hold->reassess_enabled = 0;
        timer_restart(g_hold->reassess_timer, g_hold->reassess_s * 1000u);
    }
    vote_rank_channels();
    u16 best = VOTE_NONE;
    if (vote_rank_first(&best)) {
        sel().pending = best;
        sel().pending_valid = 1;
        post_priority(VOTE_M_SAMPLER, 19);
        if (kind_2_or_3() && best == m.current && m.p25_kind == 3) {
            post(VOTE_M_SELECTOR, 35);
        }
        return;
    }
    post_priority(VOTE_M_SAMPLER, g_hold != nullptr && g_hold->held != 0 ? 19 : 20);
}

void enter_sampler(u32 state) {
    VoteSampler &m = smp();
    switch (state) {
    case 2:
    case 18: finish_change(); return;
    case 3:
        timer_stop(m.step_timer);
        post(VOTE_M_SELECTOR, 29);
        return;
    case 4:
        m.current = vote_get_selected();
        m.p25_kind = 0;
        return;
    case 5: start_sampling(); return;
    case 6:
        audio_vact_blocker_update(kBlockerVote, 1);
        timer_stop(m.step_timer);
        (void)vote_pick_next(&m.current);
        m.p25_seen = 0;
        tune_sampler(true);
        return;
    case 7:
        timer_restart(m.step_timer, kStepMs);
        vote_line_sr();
        return;
    case 8:
    case 16: vote_clear_selected(); return;
    case 9: {
        vote_line_vt_start();
        timer_stop(m.step_timer);
        const u32 dsp = g_vs->p25_state;
        m.p25_kind = dsp == 1 ? 2 : dsp == 2 ? 3 : 1;
        if (m.p25_kind == 3 && kind_2_or_3()) {
            vote_clear_samples();
            (void)vote_measure_now();
            record_and_line();
            post_priority(VOTE_M_SAMPLER, 19);
        } else if (m.dwell_ms == 0) {
            post(VOTE_M_SAMPLER, 21);
        } else {
            timer_restart(m.dwell_timer, m.dwell_ms);
        }
        return;
    }
    case 10: measure_pass(); return;
    case 11: timer_restart(m.step_timer, kStepMs); return;
    case 13: {
        m.rssi = present_rssi();
        if (m.descriptor.block.purpose == 0) {
            post_priority(VOTE_M_SAMPLER, 11);
        } else if (kind_2_or_3() && vote_better_exists(m.current, m.rssi) != 0) {
            post_priority(VOTE_M_SAMPLER, 16);
        }
        return;
    }
    case 14:
        if (vote_measure_now()) {
            post_priority(VOTE_M_SAMPLER, 11);
        } else {
            post_priority(VOTE_M_SAMPLER, 16);
        }
        return;
    case 15: {
        timer_stop(m.step_timer);
        vote_record_sample(m.current, m.measured, m.rssi);
        u16 next = m.current;
        if (m.above_threshold != 0 || vote_pass_next(&next) == 0) {
            post_priority(VOTE_M_SAMPLER, 19);
            return;
        }
        // The next channel starts unmeasured: a channel without activity must not take the
        // strength of the one before it.
        m.current = next;
        reset_measurement();
        tune_sampler(false);
        return;
    }
    case 17: vote_on_ranking(); return;
    case 19:
        audio_vact_blocker_update(kBlockerVote, 0);
        post(VOTE_M_TOP, 2);
        return;
    case 20:
    case 21: timer_restart(m.step_timer, kRetryMs); return;
    case 22: post(VOTE_M_TOP, 1); return;
    default: return;
    }
}

// The channel is an interferer on analogue squelch: marked, squelch 1, the present strength
// within the window around its marked strength.
bool interferer_on_squelch(u16 index) {
    if (!vote_is_interfering(index) || g_vs->squelch_state != 1) {
        return false;
    }
    const VoteChannelStatus *st = vote_status(index);
    const s16 window = vote_interference_window(st->interference_rssi);
    const s32 d = static_cast<s32>(present_rssi()) - st->interference_rssi;
    return d >= -window && d <= window;
}

void sampler_interference_after(void) {
    if (smp().reports != 0) {
        vote_check_interference(smp().current, 0, smp().p25_seen, g_vs->p25_state,
                                g_vs->squelch_state, present_rssi());
    }
}

void sampler_event(u32 event) {
    VoteSampler &m = smp();
    const u32 st = m.state;
    u32 next = 0xFF;
    auto in = [st](std::initializer_list<u32> set) {
        for (u32 s : set) {
            if (s == st) return true;
        }
        return false;
    };
    switch (event) {
    case 5:
        if (st == 1) {
            if (waiting()) timer_restart(g_vs->return_timer, g_vs->return_time_ms);
            next = 5;
        } else if (st == 3) {
            next = waiting() ? 22 : 5;
        } else if (st == 4) {
            next = 10;
        } else if (st == 18) {
            next = 19;
        }
        break;
    case 6:
        if (in({1, 3, 4, 7, 11, 12, 13, 19})) next = 3;
        else if (in({5, 6, 8, 9, 10, 15, 16, 20, 21})) next = 2;
        break;
    case 7:
        if (st == 5) next = 8;
        else if (st == 10) next = 16;
        break;
    case 8:
        if (st == 2) next = 3;
        else if (st == 18) next = 19;
        break;
    case 9:
        if (st == 2) next = 3;
        else if (in({5, 6})) next = 7;
        else if (in({10, 15})) next = 11;
        else if (st == 18) next = 19;
        // After a refusal while the session was switching the load is the sampler's own channel,
        // which the services selected again: it is measured as if the tune had gone through.
        else if (st == 20) next = m.refused_switching != 0 ? 7 : 6;
        else if (st == 21) next = m.refused_switching != 0 ? 11 : 10;
        break;
    case 10:
        if (st == 2) next = 3;
        else if (in({5, 6})) next = 20;
        else if (in({10, 15})) next = 21;
        else if (st == 18) next = 19;
        break;
    case 11:
        if (st == 7) {
            vote_line_sc(m.current, VOTE_Y_VALID, present_rssi(), g_vs->squelch_state,
                         g_vs->p25_state);
            next = 9;
        } else if (st == 8) {
            next = 9;
        } else if (st == 10 || st == 13) {
            next = 14;
        } else if (st == 11) {
            next = 12;
        } else if (st == 14) {
            vote_line_vc(m.current, VOTE_Y_VALID, m.rssi, g_vs->squelch_state, g_vs->p25_state);
            next = 15;
        }
        break;
    case 12:
    case 13: {
        const u8 y = event == 12 ? VOTE_Y_INVALID : VOTE_Y_UNDECIDED;
        if (st == 11 || st == 13) {
            vote_line_vc(m.current, y, st == 13 ? m.rssi : present_rssi(), g_vs->squelch_state,
                         g_vs->p25_state);
            next = 15;
        } else if (st == 7) {
            vote_line_sc(m.current, y, present_rssi(), g_vs->squelch_state, g_vs->p25_state);
            next = 6;
        }
        if (next != 0xFF) {
            sampler_interference_after();
        }
        break;
    }
    case 14:
        if (st == 11) next = 13;
        else if (st == 12) next = 14;
        break;
    case 15:
        if (in({7, 11, 13}) && interferer_on_squelch(m.current)) {
            post_priority(VOTE_M_SAMPLER, 13);
        }
        break;
    case 16:
        if (st == 13 || st == 14) {
            vote_line_vc(m.current, st == 13 ? VOTE_Y_UNDECIDED : VOTE_Y_VALID, m.rssi,
                         g_vs->squelch_state, g_vs->p25_state);
            next = 15;
        }
        break;
    case 17:
        if (st == 2) next = 3;
        else if (st == 3) next = waiting() ? 19 : 0xFF;
        else if (in({7, 11, 12, 13, 22})) next = 19;
        else if (st == 9) next = !kind_2_or_3() && g_ops.change_active() != 0 ? 18 : 19;
        else if (in({5, 6, 8, 10, 15, 16, 20, 21})) next = 18;
        break;
    case 18:
        if (st == 18 || st == 19) next = 5;
        break;
    case 19:
        if (waiting()) timer_stop(g_vs->return_timer);
        if (in({9, 10, 15, 16})) next = 17;
        else if (st == 17) next = 3;
        break;
    case 20:
        if (st == 15) next = 5;
        else if (st == 17) next = waiting() ? 22 : 5;
        break;
    case 21:
        if (st == 9) next = 10;
        break;
    case 22:
        if (st == 3) next = 4;
        break;
    case 23:
        if (st == 7) next = 6;
        else if (in({11, 12, 13})) next = 15;
        else if (st == 18) next = 19;
        else if ((st == 20 || st == 21) &&
                 !keep_waiting(&m.refused_switching, &m.waits, m.step_timer)) next = 22;
        break;
    default: break;
    }
    if (next != 0xFF) {
        sampler_go(next);
    }
}

// ---- the queue ----------------------------------------------------------------------------------

void run(const VoteQueueSlot &e) {
    switch (e.machine) {
    case VOTE_M_TOP: top_event(e.event + 1); return;
    case VOTE_M_SAMPLER: sampler_event(e.event); return;
    case VOTE_M_SELECTOR: selector_event(e.event); return;
    default: return;
    }
}

// ---- stop and its report ------------------------------------------------------------------------

void free_timer(Timer **t) {
    if (*t != nullptr) {
        tmr_delete(t);
    }
}

// Frees every record but the queue, and removes the observers.
void free_records(void) {
    vote_line_vt_end();
    if (g_vs != nullptr) {
        free_timer(&g_vs->return_timer);
    }
    if (g_smp != nullptr) {
        free_timer(&g_smp->dwell_timer);
        free_timer(&g_smp->step_timer);
        mem_free(g_smp);
        g_smp = nullptr;
    }
    if (g_sel != nullptr) {
        audio_vact_blocker_update(kBlockerVote, 0);
        free_timer(&g_sel->timer);
        mem_free(g_sel);
        g_sel = nullptr;
    }
    if (g_hold != nullptr) {
        free_timer(&g_hold->hang_timer);
        free_timer(&g_hold->reassess_timer);
        mem_free(g_hold);
        g_hold = nullptr;
    }
    vote_table_free();
    if (g_vs != nullptr) {
        mem_free(g_vs);
        g_vs = nullptr;
    }
    observers_remove();
}

void vote_stop(void) {
    free_records();
    if (g_q != nullptr) {
        mem_free(g_q);
        g_q = nullptr;
    }
}

// A waiting scan engine whose voting member found no vote goes on scanning, in a call of its own
// (the start runs inside the engine's entry action).
void resume_engine_later(void *) {
    if (g_vs == nullptr && scan_eng_stop_announced() != 0) {
        scan_eng_resume();
    }
}

template <typename T>
T *create(T *existing) {
    if (existing != nullptr) {
        return existing;
    }
    return static_cast<T *>(mem_calloc(1, sizeof(T)));
}

}  // namespace

// ---- the queue's operations ---------------------------------------------------------------------

namespace {

constexpr u32 TOP_STOP = 1;  // the top machine's queue event 1

void append(const VoteQueueSlot &e) {
    g_q->slot[g_q->write] = e;
    g_q->write = (g_q->write + 1) % VOTE_QUEUE_SLOTS;
    g_q->pending = 1;
    if (g_q->write == g_q->read) {
        g_q->full = 1;
    }
}

// The full queue's answer to an event: recorded and counted; a top-machine event is kept in the
// latch unless a stop waits there already.
u32 overflow(u32 machine, u32 event) {
    ++g_dropped;
    evlog_record_input(VOTE_EVLOG_QUEUE_FULL, SYS_HERE(), machine << 16 | (event & 0xFFFF),
                       g_dropped);
    if (machine != VOTE_M_TOP) {
        return 0;
    }
    if (g_q->latched_valid != 0 && g_q->latched.event == TOP_STOP) {
        return event == TOP_STOP ? 1 : 0;
    }
    g_q->latched = VoteQueueSlot{machine, event};
    g_q->latched_valid = 1;
    return 1;
}

}  // namespace

u32 vote_post(u32 machine, u32 event) {
    if (g_q == nullptr) {
        return 0;
    }
    if (g_q->full != 0) {
        return overflow(machine, event);
    }
    append(VoteQueueSlot{machine, event});
    return 1;
}

u32 vote_post_priority(u32 machine, u32 event) {
    if (g_q == nullptr || g_q->priority_valid != 0) {
        return 0;
    }
    g_q->priority = VoteQueueSlot{machine, event};
    g_q->priority_valid = 1;
    return 1;
}

void vote_pump(void) {
    if (g_q == nullptr || g_q->running != 0) {
        return;
    }
    g_q->running = 1;
    g_q->priority_valid = 0;
    while (g_q->pending != 0) {
        const VoteQueueSlot e = g_q->slot[g_q->read];
        run(e);
        g_q->full = 0;
        g_q->read = (g_q->read + 1) % VOTE_QUEUE_SLOTS;
        if (g_q->read == g_q->write) {
            g_q->pending = 0;
        }
        if (g_q->latched_valid != 0) {
            g_q->latched_valid = 0;
            append(g_q->latched);
        }
        while (g_q->priority_valid != 0) {
            const VoteQueueSlot p = g_q->priority;
            g_q->priority_valid = 0;
            run(p);
        }
    }
    if (g_vs == nullptr || g_vs->state == 0) {
        // vote_report_end: the end's notice, or the waiting engine's stop callback once.
        const bool had = g_vs != nullptr;
        const u16 list = had ? g_vs->list : 0;
        const bool engine = had && g_vs->engine_waiting != 0;
        void (*callback)(void) = had ? g_vs->stop_callback : nullptr;
        vote_stop();
        if (!engine) {
            scan_notify_word(SCAN_NOTE_STOPPED, list);
        }
        if (callback != nullptr) {
            callback();
        }
        return;
    }
    g_q->running = 0;
}

// ---- start --------------------------------------------------------------------------------------

void vote_start(u16 list) {
    vote_line_rt_clear();
    scan_reset_side();
    free_records();  // a vote scan that still runs gives its records up
    if (g_q == nullptr) {
        g_q = create<VoteEventQueue>(nullptr);
    } else {
        *g_q = VoteEventQueue{};
    }
    g_vs = create(g_vs);
    *g_vs = VoteScan{};
    g_vs->list = list;
    g_vs->active = 1;
    g_vs->reports = list_field(F_REPORTS, 8) != 0 ? 1 : 0;
    g_vs->short_hang_allowed = list_field(F_SHORT_HANG, 8) == 1 ? 1 : 0;
    g_vs->engine_waiting = scan_eng_stop_announced() != 0 ? 1 : 0;

    (void)g_ops.build_table(list);
    const u16 usable = vote_usable_count();

    g_hold = create(g_hold);
    *g_hold = VoteHoldControl{};
    g_hold->reassess_enabled = 1;
    g_hold->return_on_hold_end = list_field(F_RETURN_ON_HOLD_END, 8) != 0 ? 1 : 0;
    g_hold->resample_on_release = list_field(F_RESAMPLE_ON_RELEASE, 8) != 0 ? 1 : 0;
    g_hold->reassess_s = static_cast<u16>(list_field(F_REASSESS, 16));
    g_hold->hang_ms = static_cast<u16>(list_field(F_HANG, 16));
    g_hold->hang_service_ms = static_cast<u16>(list_field(F_HANG_SERVICE, 16));
    if (g_vs->short_hang_allowed == 0) {
        g_hold->hang_ms = g_hold->hang_ms < kMinHangMs ? kMinHangMs : g_hold->hang_ms;
        g_hold->hang_service_ms =
            g_hold->hang_service_ms < kMinHangMs ? kMinHangMs : g_hold->hang_service_ms;
    }
    g_hold->hang_timer = tmr_create_message_to(VOTE_MSG_HANG, TASK_CP);
    g_hold->reassess_timer = tmr_create_message_to(VOTE_MSG_REASSESS, TASK_CP);

    g_sel = create(g_sel);
    *g_sel = VoteSelector{};
    vote_pick_first(&g_sel->current);
    g_sel->pending = g_sel->current;
    g_sel->preselect = VOTE_NONE;
    g_sel->reports = g_vs->reports;
    g_sel->timer = tmr_create_message_to(VOTE_MSG_SELECTOR, TASK_CP);
    g_sel->state = 1;

    g_smp = create(g_smp);
    *g_smp = VoteSampler{};
    g_smp->reports = g_vs->reports;
    g_smp->dwell_ms = static_cast<u16>(list_field(F_DWELL, 16) * 10);
    g_smp->threshold_enabled = list_field(F_THRESHOLD_ENABLED, 8) == 1 ? 1 : 0;
    g_smp->threshold = static_cast<s16>(static_cast<s16>(list_field(F_THRESHOLD, 16)) * 10);
    if (g_smp->threshold >= -499) {
        evlog_record(VOTE_EVLOG_THRESHOLD, SYS_HERE(),
                     static_cast<u32>(static_cast<s32>(g_smp->threshold)), list);
    }
    g_smp->current = g_sel->current;
    g_smp->rssi = VOTE_NO_RSSI;
    g_smp->dwell_timer = tmr_create_message_to(VOTE_MSG_DWELL, TASK_CP);
    g_smp->step_timer = tmr_create_message_to(VOTE_MSG_STEP, TASK_CP);
    g_smp->state = 1;

    g_vs->system_kind = vote_system_kind(list_field(F_PREAMBLE_CHECK, 8) != 0 ? 1 : 0,
                                         list_field(F_PREAMBLE_MS, 16), g_smp->dwell_ms, usable);
    vote_set_system_kind(g_vs->system_kind);
    vote_line_vs();
    if (g_vs->engine_waiting != 0) {
        u32 hang = list_field(F_HANG, 16);
        hang = hang < 100 ? 100 : hang;
        const u32 per_channel = 50u * usable;
        const u32 t = hang > per_channel ? hang : per_channel;
        g_vs->return_time_ms = static_cast<u16>(t > 0xFFFF ? 0xFFFF : t);
        g_vs->return_timer = tmr_create_message_to(VOTE_MSG_RETURN, TASK_CP);
    }
    if (usable > 1) {
        top_event(0);
        return;
    }
    const bool engine = g_vs->engine_waiting != 0;
    vote_stop();
    scan_notify_start_failed(list, 0);
    if (engine) {
        msg_post_call(TASK_CP, resume_engine_later);
    }
}

// ---- queries ------------------------------------------------------------------------------------

u32 vote_is_active(void) { return g_vs != nullptr ? 1 : 0; }
u32 vote_is_paused(void) { return g_vs != nullptr && g_vs->state == 5 ? 1 : 0; }
u32 vote_has_active(void) { return locked() ? 1 : 0; }
u32 vote_owns_receiver(void) {
    if (g_vs == nullptr) {
        return 0;
    }
    if (g_vs->active == 0) {
        return 1;
    }
    if (g_vs->state == 5) {
        return 0;
    }
    if (g_vs->state == 6) {
        return locked() ? 0 : 1;
    }
    return 1;
}

// ---- the column ---------------------------------------------------------------------------------

void vote_hold_suspend(u8 on) {
    if (g_hold == nullptr) {
        return;
    }
    if (on != 0) {
        g_hold->pause_release = 1;
        hang_stop();
        return;
    }
    g_hold->pause_release = 0;
    hold_evaluate();
    vote_pump();
}

void vote_nuisance_delete(void) {
    if (g_vs == nullptr || g_hold == nullptr) {
        return;
    }
    u32 reason = 0xFF;
    if (service_runs() || sess_mode_is_busy() != 0) {
        reason = 3;
    } else if (g_hold->held != 0 || in_transition()) {
        reason = 9;
    } else if (!locked()) {
        reason = 0;
    } else if (vote_usable_count() <= 1) {
        reason = 4;
    }
    if (reason != 0xFF) {
        scan_notify_delete_refused(reason);
        return;
    }
    VoteSelector &s = sel();
    vote_exclude(s.current);
    vote_disable_descriptor(s.current);
    g_hold->reassess_enabled = 1;
    post(VOTE_M_SELECTOR, 25);
    vote_pick_first(&s.current);
    scan_notify_word(SCAN_NOTE_VOTE_ENTRY, entry_of(s.current));
    scan_notify_plain(SCAN_NOTE_DELETED);
    vote_pump();
}

void vote_hold(u8 on) {
    apply_hold(on);
    vote_pump();
}

void vote_release_evaluate(u8 resample) {
    if (g_hold == nullptr || sess_mode_is_busy() != 0) {
        return;
    }
    g_hold->service = 0;
    if (locked() && !in_transition()) {
        if (g_hold->resample_on_release != 0 && resample != 0) {
            post(VOTE_M_SELECTOR, 28);
        } else if (g_hold->reassess_enabled == 0 || g_hold->held != 0 || service_runs()) {
            hold_evaluate();
        } else {
            post(VOTE_M_SELECTOR, 28);
        }
    }
    vote_pump();
}

void vote_on_hang_expired(void) {
    if (g_hold == nullptr) {
        return;
    }
    g_hold->hang_expired = 1;
    hold_evaluate();
    vote_pump();
}

void vote_store_activity(u32 squelch, u32 subaudible, u32 dsp_activity) {
    if (g_vs != nullptr) {
        g_vs->squelch_state = squelch;
        g_vs->subaudible_state = subaudible;
        g_vs->p25_state = dsp_activity;
    }
}

void vote_hold_evaluate_if_locked(void) {
    if (locked()) {
        hold_evaluate();
    }
}

void vote_request_stop(void) {
    if (g_vs == nullptr) {
        return;
    }
    if (scan_eng_stop_announced() != 0) {
        g_vs->stop_requested = 1;
    }
    g_vs->stop_callback = nullptr;
    post(VOTE_M_TOP, 1);
    vote_pump();
}

void vote_on_channel_loaded(void) {
    vote_select_last_tuned();
    post(VOTE_M_SELECTOR, 30);
    post(VOTE_M_SAMPLER, 9);
    vote_pump();
}

void vote_on_select_refused(u32 value) {
    if (value != 0) {
        return;  // the protocol mode was busy: nothing was tuned away, the machines wait on
    }
    // Value 0: the session was still switching; the machine that tuned waits for the services'
    // next try.
    if (g_sel != nullptr && g_sel->state == 4) {
        g_sel->refused_switching = 1;
        g_sel->waits = 0;
    }
    if (g_smp != nullptr && (g_smp->state == 5 || g_smp->state == 6 || g_smp->state == 10 ||
                             g_smp->state == 15)) {
        g_smp->refused_switching = 1;
        g_smp->waits = 0;
    }
    post(VOTE_M_SELECTOR, 31);
    post(VOTE_M_SAMPLER, 10);
    vote_pump();
}

void vote_on_tx_refused(void) {
    if (g_vs == nullptr) {
        return;
    }
    (void)reassess_check();
    vote_release_evaluate(0);
}

void vote_on_gate(u32 open) {
    if (g_vs == nullptr) {
        return;
    }
    if (open != 0) {
        hang_stop();
        if (reassess_check()) {
            vote_pump();
        }
        return;
    }
    const bool pass = release_check();
    hold_evaluate();
    if (pass) {
        vote_pump();
    }
}

void vote_on_service_channel(u16 entry) {
    if (g_vs == nullptr) {
        return;
    }
    sel().preselect = vote_find_channel(entry);
    g_hold->service = g_hold->service_channel = 1;
    hang_stop();
    post(VOTE_M_SELECTOR, 24);
    vote_pump();
}

void vote_on_service_active(u16 entry) {
    if (g_vs == nullptr) {
        return;
    }
    sel().preselect = vote_find_channel(entry);
    post(VOTE_M_TOP, 4);
    vote_pump();
}

void vote_on_p25_receive(u32 dsp_activity) {
    if (g_vs == nullptr || !g_observers) {
        return;
    }
    store_live_states();
    g_vs->p25_state = dsp_activity;
    if (dsp_activity == 1 || dsp_activity == 2) {
        smp().p25_seen = 1;
        sel().p25_seen = 1;
        hang_stop();
    } else if (dsp_activity == 3 && locked()) {
        hold_evaluate();
    }
    vote_pump();
}

bool vote_on_timer_message(MessageId id) {
    switch (id) {
    case VOTE_MSG_DWELL: post(VOTE_M_SAMPLER, 21); break;
    case VOTE_MSG_STEP: post(VOTE_M_SAMPLER, 23); break;
    case VOTE_MSG_SELECTOR: post(VOTE_M_SELECTOR, 34); break;
    case VOTE_MSG_REASSESS:
        if (g_hold != nullptr) {
            g_hold->reassess_enabled = 1;
            (void)reassess_check();
        }
        break;
    case VOTE_MSG_RETURN:
        if (waiting() && !locked()) {
            post(VOTE_M_TOP, 1);
        }
        break;
    default: return false;
    }
    vote_pump();
    return true;
}

// ---- the sampler's measurement parts ------------------------------------------------------------

bool vote_measure_now(void) {
    VoteSampler &m = smp();
    m.measured = 1;
    const u32 dsp = g_vs->p25_state;
    m.signal_type = dsp == 1 ? 2 : dsp == 2 ? 3 : 1;
    if (!g_ops.read_rssi(&m.rssi)) {
        fatal(m.current, 13, SYS_HERE());
    }
    m.above_threshold = m.threshold_enabled != 0 && m.threshold < m.rssi ? 1 : 0;
    return vote_better_exists(m.current, m.rssi) == 0;
}

u32 vote_on_channel_result(u16 index) {
    if (g_smp == nullptr || g_vs == nullptr || index >= vote_get_count()) {
        return 0;
    }
    VoteSampler &m = smp();
    if (m.state != 8 && m.state != 10 && m.state != 16) {
        return 0;
    }
    VoteSampleResult &r = *vote_result(index);
    const ChanSeqResult &s = g_results[index];
    r = VoteSampleResult{s.done, s.level, s.result, s.verdict, 0};
    g_vs->squelch_state = r.detect == 1 ? 1 : r.detect != 0 ? 2 : 0;
    const bool decoded = vote_result_decoded(index);
    const bool full = vote_result_full(index);
    if (m.reports != 0 && decoded && !full) {
        vote_check_interference(index, 0, 0, g_vs->p25_state, g_vs->squelch_state,
                                present_rssi());
    }
    const u8 y = decoded && full ? VOTE_Y_VALID : decoded ? VOTE_Y_INVALID : VOTE_Y_UNDECIDED;
    if (m.state == 8) {
        vote_line_sr();
        vote_line_sc(index, y, r.rssi, g_vs->squelch_state, g_vs->p25_state);
        return 0;
    }
    vote_take_result(index);
    s16 rssi = VOTE_NO_RSSI;
    if (!vote_result_rssi(index, &rssi)) {
        rssi = present_rssi();
    }
    vote_line_vc(index, y, rssi, g_vs->squelch_state, g_vs->p25_state);
    return index == sel().current && !full ? 1 : 0;
}

void vote_on_channel_detected(u16 index) {
    if (g_smp == nullptr || g_vs == nullptr || g_smp->state != 8) {
        return;
    }
    if (index < vote_get_count() && !interferer_on_squelch(index)) {
        g_smp->current = index;
        post_from_sequencer(11);
        return;
    }
    if (default_measure_continue() == 0) {
        fatal(index, 8, SYS_HERE());
    }
}

// ---- tests --------------------------------------------------------------------------------------

void vote_set_ops(const VoteOps &ops) {
    g_ops.build_table = ops.build_table != nullptr ? ops.build_table : kDefaultOps.build_table;
    g_ops.tune = ops.tune != nullptr ? ops.tune : kDefaultOps.tune;
    g_ops.read_rssi = ops.read_rssi != nullptr ? ops.read_rssi : kDefaultOps.read_rssi;
    g_ops.p25_call_idle =
        ops.p25_call_idle != nullptr ? ops.p25_call_idle : kDefaultOps.p25_call_idle;
    g_ops.measure_start =
        ops.measure_start != nullptr ? ops.measure_start : kDefaultOps.measure_start;
    g_ops.measure_restart =
        ops.measure_restart != nullptr ? ops.measure_restart : kDefaultOps.measure_restart;
    g_ops.measure_stopping =
        ops.measure_stopping != nullptr ? ops.measure_stopping : kDefaultOps.measure_stopping;
    g_ops.change_active =
        ops.change_active != nullptr ? ops.change_active : kDefaultOps.change_active;
    g_ops.change_finish =
        ops.change_finish != nullptr ? ops.change_finish : kDefaultOps.change_finish;
    g_ops.entry_kind6 = ops.entry_kind6 != nullptr ? ops.entry_kind6 : kDefaultOps.entry_kind6;
}

VoteView vote_view_for_tests(void) {
    VoteView v{};
    v.exists = g_vs != nullptr ? 1 : 0;
    if (g_vs != nullptr) {
        v.top_state = g_vs->state;
        v.transition_busy = g_vs->transition_busy;
        v.system_kind = g_vs->system_kind;
        v.stop_requested = g_vs->stop_requested;
    }
    if (g_sel != nullptr) {
        v.selector_state = g_sel->state;
        v.current = g_sel->current;
        v.locked = g_sel->locked;
        v.pending_valid = g_sel->pending_valid;
        v.pending = g_sel->pending;
    }
    if (g_smp != nullptr) {
        v.sampler_state = g_smp->state;
        v.sampler_current = g_smp->current;
    }
    if (g_hold != nullptr) {
        v.held = g_hold->held;
        v.service = g_hold->service;
        v.hold_pending = g_hold->hold_pending;
        v.pause_release = g_hold->pause_release;
        v.reassess_enabled = g_hold->reassess_enabled;
        v.hang_ms = g_hold->hang_ms;
        v.hang_service_ms = g_hold->hang_service_ms;
    }
    v.dropped = g_dropped;
    v.latched = g_q != nullptr ? g_q->latched_valid : 0;
    if (g_q != nullptr && g_q->pending != 0) {
        v.queued = g_q->full != 0 ? VOTE_QUEUE_SLOTS
                                  : (g_q->write + VOTE_QUEUE_SLOTS - g_q->read) % VOTE_QUEUE_SLOTS;
    }
    return v;
}

void vote_set_state_for_tests(u32 machine, u32 state) {
    if (machine == VOTE_M_TOP && g_vs != nullptr) g_vs->state = state;
    if (machine == VOTE_M_SAMPLER && g_smp != nullptr) g_smp->state = state;
    if (machine == VOTE_M_SELECTOR && g_sel != nullptr) g_sel->state = state;
}

void vote_reset_for_tests(void) {
    vote_stop();
    g_dropped = 0;
}
