// callctl/chan_seq.cpp: the channel measurement sequencer and the staged load settings.
#include "callctl/chan_seq.h"

#include <cstring>

#include "callctl/scan_engine.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_thr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_get.h"

namespace {

constexpr u32 END_STOPPED = 0;
constexpr u32 END_DONE = 1;
constexpr u32 END_FOUND = 2;
constexpr u32 LEVEL_OBSERVER_KIND = 5;  // a kind outside the detector kinds: every report

struct RequestObject {
    ChannelRequest request;
    u8 in_use;
};

struct Sequencer {
    u32 state = CHAN_SEQ_IDLE;
    u16 current = 0;
    u16 start = 0;
    u16 count = 0;
    u16 passes = 0;
    u8 measure_now = 0;
    u8 stop = 0;
    u8 abort = 0;
    ChanSeqMeasureConfig measure{};
    s16 threshold = CHAN_SEQ_NO_LEVEL;  // tenths of a dBm
    ChanSeqCandidate *entries = nullptr;
    ChanSeqResult *results = nullptr;
    ChanSeqResultFn on_result = nullptr;
    ChanSeqDoneFn on_done = nullptr;
    ChanSeqJudgeFn judge = nullptr;
    ChanSeqFinalFn final = nullptr;
    Timer *timer = nullptr;
    RequestObject objects[2]{};
    // RF measurement state.
    u8 rf_prepared = 0;
    u8 rf_rearmed = 0;
    u8 thr_set_up = 0;
    u8 thr_started = 0;
    u32 thr_params = 0;
    u32 thr_frequency = 0;
};

Sequencer g;

const ChanSeqCandidate &cur_entry(void) { return g.entries[g.current]; }
ChanSeqResult &cur_result(void) { return g.results[g.current]; }

void measure_next(void);
void end_sequence(u32 kind);
void continue_after_current(void);

// ---- timer --------------------------------------------------------------------------------

// Each start and stop moves the generation, so an expiry already on its way when the timer was
// stopped or restarted is dropped on arrival.
u32 g_timer_gen = 0;

void timer_expired(void) {
    const u32 gen = g_timer_gen;
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        u32 at;
        std::memcpy(&at, payload, sizeof at);
        if (at == g_timer_gen) {
            chan_seq_on_timer();
        }
    }, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_CP);
}

void timer_start(u32 ms) {
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback(timer_expired);
    }
    ++g_timer_gen;
    tmr_start(g.timer, ms);
}

void timer_stop(void) {
    ++g_timer_gen;
    if (g.timer != nullptr) {
        tmr_stop(g.timer);
    }
}

// ---- RF reports (IO_HI's or the CP task's context), deferred into the CP task ----------------

void level_observer(u16 level, u32 frequency, u32, u32) {
    if (g.state != CHAN_SEQ_MEASURED) {
        return;  // only a measured candidate waits for its level
    }
    struct Report {
        s16 level;
        u32 frequency;
    };
    const Report r = {static_cast<s16>(level), frequency};
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        Report rep;
        std::memcpy(&rep, payload, sizeof rep);
        // A report of another frequency is the previous candidate's, still on its way.
        if (g.state == CHAN_SEQ_MEASURED && g.entries != nullptr &&
            (rep.frequency == 0 || rep.frequency == cur_entry().rx_frequency)) {
            chan_seq_on_level(rep.level);
        }
    }, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_CP);
}

void threshold_observer(const u8 *state) {
    const u8 open = *state != 0 ? 1 : 0;
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        chan_seq_on_threshold(*static_cast<const u8 *>(payload));
    }, 1);
    std::memcpy(p, &open, 1);
    msg_post(TASK_CP);
}

SquelchRequest threshold_request(const ChanSeqCandidate &c) {
    return SquelchRequest{c.rx_frequency, (c.rf_params >> 16) & 0xFF, (c.rf_params >> 8) & 0xFF,
                          c.rf_params & 0xFF};
}

void rf_prepare(void) {
    const ChanSeqCandidate &c = cur_entry();
    if (g.rf_prepared == 0) {
        rf_status_observer_set(level_observer, 0, LEVEL_OBSERVER_KIND, 1);
        g.rf_prepared = 1;
    }
    if (g.measure.threshold_enable != 0 &&
        (g.thr_set_up == 0 || g.thr_params != c.rf_params || g.thr_frequency != c.rx_frequency)) {
        rf_set_threshold(threshold_request(c));
        rf_thr_observer_add(threshold_observer);
        g.thr_set_up = 1;
        g.thr_params = c.rf_params;
        g.thr_frequency = c.rx_frequency;
    }
}

void rf_reset_state(void) {
    if (g.rf_prepared != 0) {
        rf_status_observer_remove(level_observer);
    }
    if (g.thr_set_up != 0) {
        rf_thr_observer_remove(threshold_observer);
    }
    g.rf_prepared = 0;
    g.rf_rearmed = 0;
    g.thr_set_up = 0;
    g.thr_started = 0;
    g.thr_params = 0;
    g.thr_frequency = 0;
}

// ---- session client ---------------------------------------------------------------------------

ChannelRequest *client_get_request(void) {
    RequestObject *o = nullptr;
    for (RequestObject &r : g.objects) {
        if (r.in_use == 0) {
            o = &r;
            break;
        }
    }
    if (o == nullptr) {
        fatal(0, 2, SYS_HERE());
    }
    const ChanSeqCandidate &c = cur_entry();
    o->in_use = 1;
    o->request = ChannelRequest{};
    o->request.type = c.request_type;
    o->request.channel_mode = c.channel_mode;
    o->request.rx_frequency = c.rx_frequency;
    o->request.rx_option1 = c.rx_option1;
    o->request.rx_option2 = c.rx_option2;
    o->request.owner = &o->request;
    return &o->request;
}

void client_apply(ChannelRequest *) { rf_prepare(); }

void measured_step(void);
void decide(void);

void client_complete(ChannelRequest *) {
    if (g.state != CHAN_SEQ_MEASURING) {
        fatal(g.state, 0, SYS_HERE());
    }
    rf_rx_rearm();
    g.rf_rearmed = 1;
    if (g.measure.level_enable != 0) {
        // The DSP reports the level of the tuned channel while its detectors run.
        RfDetectorSetup setup{};
        setup.level_monitor_on = 1;
        setup.use_band_thresholds = 1;
        rf_det_configure_for_freq(setup, cur_entry().rx_frequency);
    }
    if (g.measure.threshold_enable != 0) {
        rf_thr_start();
        g.thr_started = 1;
    }
    g.state = CHAN_SEQ_MEASURED;
    measured_step();
}

int client_leave(ChannelRequest *, void (*)(void)) {
    rf_rx_stop_detect();
    if (g.thr_started != 0) {
        rf_thr_stop();
        g.thr_started = 0;
    }
    g.rf_rearmed = 0;
    return 1;
}

void client_release(ChannelRequest *request) {
    RequestObject *o = nullptr;
    for (RequestObject &r : g.objects) {
        if (&r.request == request) {
            o = &r;
        }
    }
    if (o == nullptr) {
        evlog_record(CHAN_SEQ_EVLOG_RELEASE, SYS_HERE(), sys_addr32(request), 0);
        fatal(sys_addr32(request), 0, SYS_HERE());
    }
    o->in_use = 0;
}

const SessionClientOps kClientOps = {
    .defer_query = nullptr,
    .get_request = client_get_request,
    .about_to_activate = client_apply,
    .claim_done = client_complete,
    .release_request = client_leave,
    .claim_ended = client_release,
};

// ---- the sequence -------------------------------------------------------------------------

void clear_result(ChanSeqResult &r) {
    r.done = 0;
    r.level = CHAN_SEQ_NO_LEVEL;
    r.result = CHAN_SEQ_NONE;
    r.verdict = 0;
}

void clear_all_results(void) {
    for (u16 i = 0; i < g.count; ++i) {
        clear_result(g.results[i]);
    }
}

void next_pass_when_idle(void) {
    g.state = CHAN_SEQ_NEXT_PASS;
    task_run_when_idle([](void *) {
        if (g.state == CHAN_SEQ_NEXT_PASS) {
            g.current = g.start;
            measure_next();
        }
    }, nullptr);
}

// The first usable candidate not done, from the current one on (wrapping).
bool find_pending(u16 from, u16 *out) {
    for (u16 k = 0; k < g.count; ++k) {
        const u16 i = static_cast<u16>((from + k) % g.count);
        if (g.entries[i].usable != 0 && g.results[i].done == 0) {
            *out = i;
            return true;
        }
    }
    return false;
}

void measure_next(void) {
    g.state = CHAN_SEQ_MEASURING;
    g.measure_now = 0;
    timer_stop();
    u16 i = 0;
    if (find_pending(g.current, &i)) {
        g.current = i;
        clear_result(cur_result());
        if (sess_claim(SESS_CLAIM, &kClientOps) != SESS_OK) {
            fatal(g.current, g.count, SYS_HERE());
        }
        timer_start(CHAN_SEQ_MEASURE_MS);
        return;
    }
    if (g.passes == 0) {
        clear_all_results();
        next_pass_when_idle();
    } else if (g.passes == 1) {
        end_sequence(END_DONE);
    } else {
        --g.passes;
        clear_all_results();
        next_pass_when_idle();
    }
}

void stop_report(u32 flag) {
    struct Report {
        u32 flag;
        u16 index;
        s16 level;
        ChanSeqResultFn on_result;
    };
    const Report r = {flag, g.current, g.results != nullptr ? cur_result().level : CHAN_SEQ_NO_LEVEL,
                      g.on_result};
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        Report rep;
        std::memcpy(&rep, payload, sizeof rep);
        if (rep.flag == 1) {
            if (rep.on_result != nullptr) {
                rep.on_result(rep.index, rep.level);
            }
        } else {
            g.abort = 0;
        }
    }, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_CP);
}

void measured_step(void) {
    timer_stop();
    if (g.measure_now != 0) {
        g.current = g.start;
        measure_next();
    } else if (g.stop != 0) {
        end_sequence(END_STOPPED);
    } else if (g.abort != 0) {
        chan_seq_stop(0);
    } else if (g.measure.level_enable == 0 && g.measure.threshold_enable == 0) {
        decide();  // nothing to wait for: below threshold at once
    } else {
        timer_start(CHAN_SEQ_SETTLE_MS);
    }
}

void record(bool above) {
    ChanSeqResult &r = cur_result();
    r.done = 1;
    r.verdict = above ? CHAN_SEQ_ABOVE : CHAN_SEQ_BELOW;
    const bool mark = g.judge != nullptr && g.judge(g.current) != 0;
    r.ended = mark && r.ended == 0 ? 1 : 0;
}

// The next usable candidate after the current one not done; the done marks of candidates the
// judge marked are cleared on the way. All done: the current one is kept.
void continue_after_current(void) {
    for (u16 k = 1; k <= g.count; ++k) {
        const u16 i = static_cast<u16>((g.current + k) % g.count);
        if (g.entries[i].usable == 0) {
            continue;
        }
        if (g.results[i].ended != 0) {
            g.results[i].done = 0;
        }
        if (g.results[i].done == 0) {
            g.current = i;
            break;
        }
    }
    measure_next();
}

void decide(void) {
    const ChanSeqResult &r = cur_result();
    if (g.measure.level_enable != 0 && r.level == CHAN_SEQ_NO_LEVEL) {
        return;
    }
    if (g.measure.threshold_enable != 0 && r.result == CHAN_SEQ_NONE) {
        return;
    }
    const s16 in_use = chan_seq_threshold_for_current();
    const bool level_above = in_use != CHAN_SEQ_NO_LEVEL && r.level != CHAN_SEQ_NO_LEVEL &&
                             r.level > in_use;
    const bool above = r.result == CHAN_SEQ_ABOVE ||
                       (g.threshold != CHAN_SEQ_NO_LEVEL && level_above);
    timer_stop();
    record(above);
    if (level_above) {
        end_sequence(END_FOUND);
    } else if (above && g.on_result != nullptr) {
        chan_seq_stop(1);
    } else {
        continue_after_current();
    }
}

void end_report(u32 kind, u16 index, s16 level) {
    struct Report {
        u32 kind;
        u16 index;
        s16 level;
        u8 stop;
        ChanSeqResultFn on_result;
        ChanSeqDoneFn on_done;
        ChanSeqFinalFn final;
    };
    const Report r = {kind, index, level, g.stop, g.on_result, g.on_done, g.final};
    if (kind == END_STOPPED) {
        g.stop = 0;
    }
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        Report rep;
        std::memcpy(&rep, payload, sizeof rep);
        if (rep.kind == END_FOUND && rep.on_result != nullptr) {
            rep.on_result(rep.index, rep.level);
        }
        if (rep.kind == END_STOPPED) {
            if (rep.final != nullptr) {
                rep.final(0);
            }
            return;
        }
        if (rep.on_done != nullptr) {
            rep.on_done();
        }
        if (rep.stop != 0 && rep.final != nullptr) {
            rep.final(0);
        }
    }, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_CP);
}

void end_sequence(u32 kind) {
    if (g.state == CHAN_SEQ_IDLE || kind > END_FOUND) {
        fatal(g.state, kind, SYS_HERE());
    }
    const s16 level = g.results != nullptr ? cur_result().level : CHAN_SEQ_NO_LEVEL;
    g.state = CHAN_SEQ_IDLE;
    timer_stop();
    tmr_delete(&g.timer);
    rf_reset_state();
    mem_free(g.entries);
    g.entries = nullptr;
    g.results = nullptr;
    end_report(kind, g.current, level);
}

void take_config(const ChanSeqMeasureConfig &m) {
    g.measure = m;
    g.threshold = static_cast<s16>(m.threshold_dbm * 10);
}

}  // namespace

u32 chan_seq_start(const ChanSeqConfig &config, u16 count, const ChanSeqCandidate *entries,
                   ChanSeqResult *results, ChanSeqResultFn on_result, ChanSeqDoneFn on_done,
                   ChanSeqJudgeFn judge) {
    u32 err = 0;
    if (g.state != CHAN_SEQ_IDLE) {
        err |= CHAN_SEQ_ERR_RUNNING;
    }
    if (sess_mode_is_busy() != 0) {
        err |= CHAN_SEQ_ERR_MODE_BUSY;
    }
    if (sess_is_in_transition() != 0) {
        err |= CHAN_SEQ_ERR_TRANSITION;
    }
    if (count == 0) {
        err |= CHAN_SEQ_ERR_COUNT;
    }
    if (g.entries != nullptr) {
        err |= CHAN_SEQ_ERR_ENTRIES_HELD;
    }
    if (g.results != nullptr) {
        err |= CHAN_SEQ_ERR_RESULTS_HELD;
    }
    if (err != 0) {
        return err;
    }
    g.passes = config.passes;
    rf_reset_state();
    take_config(config.measure);
    g.entries = static_cast<ChanSeqCandidate *>(mem_alloc(sizeof(ChanSeqCandidate) * count));
    std::memcpy(g.entries, entries, sizeof(ChanSeqCandidate) * count);
    g.results = results;
    g.count = count;
    for (u16 i = 0; i < count; ++i) {
        clear_result(results[i]);
        results[i].ended = 0;
    }
    g.on_result = on_result;
    g.on_done = on_done;
    g.judge = judge;
    u16 start = config.start_index;
    bool found = false;
    for (u16 i = config.start_index; i < count; ++i) {
        if (g.entries[i].usable != 0) {
            start = i;
            found = true;
            break;
        }
    }
    if (!found) {
        fatal(config.start_index, count, SYS_HERE());
    }
    g.start = start;
    g.measure_now = 1;
    g.stop = 0;
    g.abort = 0;
    g.current = start;
    measure_next();
    return 0;
}

u32 chan_seq_modify(const ChanSeqModify &change) {
    if (g.state != CHAN_SEQ_STOPPING || sess_is_in_transition() != 0 || g.entries == nullptr ||
        g.results == nullptr) {
        return 0;
    }
    if (change.new_config != 0) {
        g.passes = change.config.passes;
        take_config(change.config.measure);
        if (change.config.start_index < g.count) {
            g.start = change.config.start_index;
        }
    }
    if (change.new_on_result != 0) {
        g.on_result = change.on_result;
    }
    if (change.new_on_done != 0) {
        g.on_done = change.on_done;
    }
    if (change.new_judge != 0) {
        g.judge = change.judge;
    }
    if (change.clear_results != 0) {
        clear_all_results();
    }
    g.stop = 0;
    g.abort = 0;
    switch (change.restart_mode) {
    case CHAN_SEQ_RESUME_CURRENT:
        g.results[g.current].done = 0;
        measure_next();
        break;
    case CHAN_SEQ_RESUME_NEXT:
        continue_after_current();
        break;
    case CHAN_SEQ_RESUME_START:
        g.current = g.start;
        measure_next();
        break;
    case CHAN_SEQ_RESUME_FIRST:
        g.current = 0;
        measure_next();
        break;
    default:
        clear_all_results();
        g.current = g.start;
        measure_next();
        break;
    }
    return 1;
}

void chan_seq_stop_with(ChanSeqFinalFn final) {
    g.final = final;
    if (g.state == CHAN_SEQ_IDLE) {
        return;
    }
    if (g.state == CHAN_SEQ_MEASURING) {
        // The session is still tuning the candidate: the stop is taken once it completes.
        g.stop = 1;
        return;
    }
    g.stop = 1;
    end_sequence(END_STOPPED);
}

void chan_seq_stop(u32 flag) {
    if (flag == 0) {
        g.abort = 1;
    }
    switch (g.state) {
    case CHAN_SEQ_MEASURED:
    case CHAN_SEQ_STOPPING:
    case CHAN_SEQ_NEXT_PASS:
        g.state = CHAN_SEQ_STOPPING;
        timer_stop();
        stop_report(flag);
        break;
    case CHAN_SEQ_IDLE:
        // The sequence ended before the stop reached it.
        g.abort = 0;
        evlog_record(CHAN_SEQ_EVLOG_STOP_IDLE, SYS_HERE(), flag, 0);
        break;
    default:
        // Measuring: the measured step takes the abort.
        break;
    }
}

u32 chan_is_change_active(void) { return g.state != CHAN_SEQ_IDLE ? 1 : 0; }
u32 chan_seq_is_stopping(void) { return g.state == CHAN_SEQ_STOPPING ? 1 : 0; }
u32 chan_seq_is_measured(void) { return g.state == CHAN_SEQ_MEASURED ? 1 : 0; }
u32 chan_seq_state(void) { return g.state; }

s16 chan_seq_get_level(void) {
    return g.results != nullptr ? cur_result().level : CHAN_SEQ_NO_LEVEL;
}
void chan_seq_set_level(s16 level) {
    if (g.results != nullptr) {
        cur_result().level = level;
    }
}
u32 chan_seq_get_result(void) { return g.results != nullptr ? cur_result().result : 0; }
void chan_seq_set_result(u32 result) {
    if (g.results != nullptr) {
        cur_result().result = result;
    }
}

s16 chan_seq_threshold_for_current(void) {
    if (g.entries == nullptr) {
        return CHAN_SEQ_NO_LEVEL;
    }
    if (g.measure.per_kind != 0) {
        return cfg_level_for_channel_kind(cur_entry().channel_kind);
    }
    return g.threshold;
}

u32 chan_seq_state_word(void) {
    return (g.count & 0xFu) << 12 | (g.passes & 0xFu) << 8 | (g.state & 0xFFu) |
           (g.start & 0xFu) << 16 | (g.current & 0xFu) << 20 | u32{g.measure_now} << 28 |
           u32{g.stop} << 29 | u32{g.abort} << 30 | (g.timer != nullptr ? 1u << 31 : 0u);
}

void chan_seq_reset(void) {
    rf_reset_state();
    if (g.entries != nullptr) {
        mem_free(g.entries);
    }
    g = Sequencer{};
}

void chan_seq_on_level(s16 level) {
    if (g.state != CHAN_SEQ_MEASURED || g.results == nullptr) {
        return;
    }
    cur_result().level = level;
    decide();
}

void chan_seq_on_threshold(u8 open) {
    if (g.state != CHAN_SEQ_MEASURED || g.results == nullptr) {
        return;
    }
    cur_result().result = open != 0 ? CHAN_SEQ_ABOVE : CHAN_SEQ_BELOW;
    decide();
}

void chan_seq_on_timer(void) {
    if (g.state == CHAN_SEQ_MEASURING) {
        // The session never completed the candidate.
        fatal(g.state, chan_seq_state_word(), SYS_HERE());
    }
    if (g.state != CHAN_SEQ_MEASURED) {
        return;
    }
    cur_result().done = 1;
    continue_after_current();
}

// ---- staged load settings -----------------------------------------------------------------

namespace {
constexpr ScanTuneBlock kTuneDefault = {1, 1, 2, 1, 0, 0, 0, 0};
constexpr StagedSquelch kSqlDefault = {1, 0, 0, 0, 0, 0, 0, 0};
ScanTuneBlock g_tune = kTuneDefault;
StagedSquelch g_sql = kSqlDefault;
}  // namespace

void chan_stage_tune_put(const ScanTuneBlock &block) { g_tune = block; }
void chan_stage_tune_defaults(void) { g_tune = kTuneDefault; }
void chan_take_tune_block(ScanTuneBlock *out) {
    if (scan_is_active() != 0) {
        *out = g_tune;
        g_tune = kTuneDefault;
    } else {
        *out = ScanTuneBlock{};
    }
}
const ScanTuneBlock &chan_stage_tune_peek(void) { return g_tune; }
void chan_stage_sql_clear(void) { g_sql = StagedSquelch{}; }
void chan_stage_sql_reset(void) { g_sql = kSqlDefault; }
void chan_stage_sql_take(StagedSquelch *out) {
    *out = g_sql;
    g_sql = kSqlDefault;
}
void chan_stage_sql_put(const StagedSquelch &fields) { g_sql = fields; }
void chan_stage_sql_set_adjust(u8 adjust) { g_sql.adjust = adjust; }
void chan_stage_sql_set_override(u32 value) {
    g_sql.override_a_enable = 1;
    g_sql.override_a_value = value;
}
void chan_stage_sql_clear_override(void) { g_sql.override_a_enable = 0; }
const StagedSquelch &chan_stage_sql_peek(void) { return g_sql; }
