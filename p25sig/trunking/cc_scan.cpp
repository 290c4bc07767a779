// p25sig/trunking/cc_scan.cpp
#include "p25sig/trunking/cc_scan.h"

#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_svc.h"
#include "callctl/sess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/debug/p25ovr.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/follow.h"
#include "p25sig/trunking/hunt_calls.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_site.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/uimsg_head.h"

namespace {

// Table cells beside the next states.
constexpr u8 IGN = 0xF0;
constexpr u8 LOG = 0xF1;

// Site scan: 5 states x 6 events. The cells that were impossible once (a stop while stopping)
// are logged: a stop from the hunt can cross the scan's own end.
enum : u32 { SS_IDLE, SS_PREPARING, SS_MEASURING, SS_CHOOSING, SS_STOPPING, SS_STATES };
enum : u32 { SE_START, SE_NEXT_PASS, SE_STOP, SE_GO, SE_MEASURED, SE_FINISHED, SE_EVENTS };
constexpr u8 k_site_table[SS_STATES][SE_EVENTS] = {
    /* idle      */ {1, IGN, 4, IGN, LOG, LOG},
    /* preparing */ {IGN, LOG, 4, 2, LOG, 0},
    /* measuring */ {IGN, LOG, 4, LOG, 3, 0},
    /* choosing  */ {IGN, 1, 4, LOG, LOG, 0},
    /* stopping  */ {IGN, IGN, LOG, IGN, 4, 0},
};

// Learning scan: 9 states x 11 events.
enum : u32 {
    LS_IDLE, LS_MEASURING, LS_STOP_MEASURING, LS_MODE, LS_CHOOSING, LS_LISTENING, LS_STOPPING,
    LS_STOPPING_MODE, LS_REPORTING, LS_STATES
};
enum : u32 {
    LE_START, LE_STOP, LE_NOTHING, LE_MEASURED, LE_NO_MORE, LE_TUNED, LE_TUNE_FAILED,
    LE_CONFIRMED, LE_NEXT, LE_LISTEN_OVER, LE_MODE_STARTED, LE_EVENTS
};
constexpr u8 k_learn_table[LS_STATES][LE_EVENTS] = {
    /* idle            */ {1, 8, LOG, LOG, LOG, LOG, LOG, 8, IGN, LOG, LOG},
    /* measuring       */ {LOG, 2, 8, 1, 3, LOG, LOG, IGN, IGN, LOG, LOG},
    /* stop measuring  */ {LOG, IGN, LOG, 7, LOG, LOG, LOG, IGN, IGN, LOG, IGN},
    /* mode            */ {LOG, 6, LOG, LOG, LOG, LOG, LOG, IGN, IGN, LOG, 4},
    /* choosing        */ {LOG, 6, 8, LOG, LOG, 5, 4, IGN, IGN, IGN, LOG},
    /* listening       */ {LOG, 8, LOG, LOG, LOG, LOG, LOG, 8, 4, 4, LOG},
    /* stopping        */ {LOG, LOG, LOG, LOG, LOG, 8, 8, IGN, IGN, IGN, 8},
    /* stopping (mode) */ {LOG, LOG, LOG, LOG, LOG, IGN, IGN, IGN, IGN, IGN, 8},
    /* reporting       */ {LOG, LOG, 0, LOG, LOG, LOG, LOG, LOG, LOG, LOG, LOG},
};

// A machine's events raised inside an entry action wait until the action has returned.
struct Machine {
    u32 state;
    u32 previous;
    u8 initialised;
    u8 running;
    u8 queue[8];
    u8 head;
    u8 count;
};

constexpr u32 LEARN_LIST_MAX = 64;

struct SiteScan {
    Machine m;
    u32 kind;
    u32 requested;
    u16 passes;
    u16 misses;
    u8 released;
    u8 history_running;
    Timer *timer;
    ScanResultFn callback;
    u32 batch_sites[SCAN_SITE_MAX];
    u32 batch_count;
};

struct Learn {
    Machine m;
    ScanResultFn callback;
    u32 outcome;
    u8 first_batch;
    u32 batch_start;
    u32 trying;  // index into the list, or 0xFFFF
    Timer *timer;
    u32 batch[SCAN_BATCH_MAX];  // list indexes of the batch
    u32 batch_count;
    u8 mode_pending;  // the trunked mode is being started for the scan
};

struct History {
    u8 initialised;
    s32 current[SCAN_SITE_MAX];
    s32 ring[4][SCAN_SITE_MAX];
    u8 position;
    u8 settled;
    s16 last_value;
    u8 measured;
    s16 threshold;
    u8 neighbour;
    ScanOrderEntry order[6];
    // The tuning of one entry.
    u8 tune_pending;
    u16 tune_index;
    u32 tune_rx;
    u32 tune_tx;
    ScanTuneFn tune_callback;
    u16 candidate_position;
};

struct LearnEntry {
    u32 rx;
    u32 tx;
    u16 type;
    s16 level;
    u32 result;
};

SiteScan g_site = {};
Learn g_learn = {.trying = 0xFFFF};
History g_hist = {.threshold = 950};
LearnEntry g_list[LEARN_LIST_MAX];
u32 g_list_count;
ScanMeasureOps g_measure;

void site_entry(u32 state);
void learn_entry(u32 state);

void run(Machine &m, const u8 *table, u32 events, u32 ignore_limit, s32 line,
         void (*entry)(u32), u32 event) {
    if (m.initialised == 0) {
        return;
    }
    if (m.running != 0) {
        if (m.count < sizeof m.queue) {
            m.queue[(m.head + m.count) % sizeof m.queue] = static_cast<u8>(event);
            ++m.count;
        } else {
            evlog_record(line, SYS_HERE(), m.state, event | 0x100);
        }
        return;
    }
    m.running = 1;
    for (;;) {
        const u8 next = table[m.state * events + event];
        if (next < ignore_limit) {
            m.previous = m.state;
            m.state = next;
            entry(next);
        } else if (next == LOG) {
            evlog_record(line, SYS_HERE(), m.state, event);
        }
        if (m.count == 0) {
            break;
        }
        event = m.queue[m.head];
        m.head = static_cast<u8>((m.head + 1) % sizeof m.queue);
        --m.count;
    }
    m.running = 0;
}

void site_raise(u32 event) {
    run(g_site.m, &k_site_table[0][0], SE_EVENTS, SS_STATES, SCAN_EVLOG_SITE_CELL, site_entry,
        event);
}

void learn_raise(u32 event) {
    run(g_learn.m, &k_learn_table[0][0], LE_EVENTS, LS_STATES, SCAN_EVLOG_LEARN_CELL,
        learn_entry, event);
}

void post_site_event(u32 event) {
    u32 *p = static_cast<u32 *>(msg_alloc_call(TASK_CP, [](void *payload) {
        u32 e;
        std::memcpy(&e, payload, sizeof e);
        site_raise(e);
    }, sizeof(u32)));
    std::memcpy(p, &event, sizeof event);
    msg_post(TASK_CP);
}

void post_learn_event(u32 event) {
    u32 *p = static_cast<u32 *>(msg_alloc_call(TASK_CP, [](void *payload) {
        u32 e;
        std::memcpy(&e, payload, sizeof e);
        learn_raise(e);
    }, sizeof(u32)));
    std::memcpy(p, &event, sizeof event);
    msg_post(TASK_CP);
}

// --- measurement service ----------------------------------------------------------------------

// The default measurement: call control's measurement sequencer, one pass over the batch with
// the received level of each frequency; the batch reports when the pass ends or is stopped.
struct SeqBatch {
    ChanSeqCandidate entries[SCAN_SITE_MAX];
    ChanSeqResult results[SCAN_SITE_MAX];
    u32 count;
    void (*done)(const s16 *levels, const u32 *results, u32 count);
};
SeqBatch g_seq;

void seq_report() {
    s16 levels[SCAN_SITE_MAX];
    u32 results[SCAN_SITE_MAX];
    for (u32 i = 0; i < g_seq.count; ++i) {
        levels[i] = g_seq.results[i].done != 0 ? g_seq.results[i].level : SCAN_NOT_MEASURED;
        results[i] = g_seq.results[i].result == CHAN_SEQ_ABOVE ? 1 : 0;
    }
    const auto done = g_seq.done;
    g_seq.done = nullptr;
    if (done != nullptr) {
        done(levels, results, g_seq.count);
    }
}

u32 default_measure_start(const u32 *frequencies, u32 count,
                          void (*done)(const s16 *levels, const u32 *results, u32 count)) {
    g_seq.count = count < SCAN_SITE_MAX ? count : SCAN_SITE_MAX;
    for (u32 i = 0; i < g_seq.count; ++i) {
        g_seq.entries[i] = {};
        g_seq.entries[i].request_type = SESS_TYPE_TRUNKING;
        g_seq.entries[i].channel_mode = 1;
        g_seq.entries[i].rx_frequency = frequencies[i];
        g_seq.entries[i].usable = 1;
    }
    g_seq.done = done;
    ChanSeqConfig config{};
    config.passes = 1;
    config.measure.level_enable = 1;
    config.measure.threshold_dbm = CHAN_SEQ_NO_LEVEL / 10;
    const u32 r = chan_seq_start(config, static_cast<u16>(g_seq.count), g_seq.entries,
                                 g_seq.results, nullptr, seq_report, nullptr);
    if (r != 0) {
        g_seq.done = nullptr;
    }
    return r;
}
void default_measure_stop() {
    chan_seq_stop_with([](u32) { seq_report(); });
}
u32 default_measure_busy() { return chan_is_change_active(); }

const ScanMeasureOps &measure() {
    if (g_measure.start == nullptr) {
        g_measure = {default_measure_start, default_measure_stop, default_measure_busy};
    }
    return g_measure;
}

// --- site scan ----------------------------------------------------------------------------------

void site_end(u32 result) {
    if (g_site.callback != nullptr) {
        g_site.callback(&result);
    } else {
        evlog_record(SCAN_EVLOG_NO_CALLBACK, SYS_HERE(), result, 0);
    }
    site_raise(SE_FINISHED);
}

void site_timer_expired() { post_site_event(SE_GO); }

void site_measured(const s16 *levels, const u32 *, u32 count) {
    // The report may come from another context: the samples are taken in the CP task.
    struct Report {
        u32 count;
        s16 levels[SCAN_SITE_MAX];
    };
    Report *r = static_cast<Report *>(msg_alloc_call(TASK_CP, [](void *payload) {
        const Report *rep = static_cast<const Report *>(payload);
        if (g_site.m.state == SS_MEASURING || g_site.m.state == SS_STOPPING) {
            for (u32 i = 0; i < rep->count && i < g_site.batch_count; ++i) {
                if (rep->levels[i] != SCAN_NOT_MEASURED) {
                    scan_store_sample(g_site.batch_sites[i], -static_cast<s32>(rep->levels[i]));
                }
            }
        }
        site_raise(SE_MEASURED);
    }, sizeof(Report)));
    r->count = count < SCAN_SITE_MAX ? count : SCAN_SITE_MAX;
    std::memcpy(r->levels, levels, r->count * sizeof(s16));
    msg_post(TASK_CP);
}

void site_hand_candidates() {
    u32 freqs[SCAN_SITE_MAX];
    g_site.batch_count = 0;
    const u32 n = trunk_site_count();
    for (u32 i = 0; i < n && g_site.batch_count < SCAN_SITE_MAX; ++i) {
        if (site_candidate_mark(static_cast<u16>(i)) != 0 && site_is_usable(static_cast<u16>(i)) != 0) {
            g_site.batch_sites[g_site.batch_count] = i;
            freqs[g_site.batch_count] = site_rx_hz(static_cast<u16>(i));
            ++g_site.batch_count;
        }
    }
    if (g_site.batch_count == 0 || measure().start(freqs, g_site.batch_count, site_measured) != 0) {
        // Nothing to measure, or the service is busy: the choice runs on what the samples hold.
        post_site_event(SE_MEASURED);
    }
}

void batch_result(u32 outcome) {
    struct Box {
        u32 outcome;
    };
    Box *b = static_cast<Box *>(msg_alloc_call(TASK_CP, [](void *payload) {
        const u32 found = static_cast<const Box *>(payload)->outcome;
        g_site.history_running = 0;
        if (g_site.m.state == SS_IDLE) {
            return;
        }
        if (g_site.m.state == SS_STOPPING) {
            site_end(SCAN_STOPPED);
            return;
        }
        if (found != 0) {
            g_site.misses = 0;
            site_end(SCAN_FOUND);
            return;
        }
        if (++g_site.misses >= 2) {
            g_site.misses = 0;
            site_end(SCAN_NOTHING);
            return;
        }
        site_end(SCAN_FOUND);
    }, sizeof(Box)));
    b->outcome = outcome;
    msg_post(TASK_CP);
}

void site_entry(u32 state) {
    switch (state) {
    case SS_IDLE:
        g_site.passes = 0;
        break;
    case SS_PREPARING: {
        g_site.kind = g_site.requested;
        if (g_site.kind == SCAN_KIND_SHORT) {
            tmr_start(g_site.timer, SCAN_STEP_MS);
        } else if (g_site.kind != SCAN_KIND_EXTENDED) {
            site_raise(SE_GO);
        } else if (g_site.passes == 0) {
            if (site_valid(site_get_current()) != 0) {
                g_site.misses = 0;
                g_site.released = 0;
                site_clear_current();
            }
            if (site_mark_background_candidates() == 0) {
                site_end(SCAN_NOTHING);
            } else if (trunk_change_in_progress() != 0) {
                site_raise(SE_GO);
            } else {
                tmr_start(g_site.timer, SCAN_STEP_MS);
            }
        } else if (trunk_change_in_progress() != 0 || g_site.passes >= trunk_site_count()) {
            site_end(SCAN_NOTHING);
        } else {
            tmr_start(g_site.timer, SCAN_STEP_MS);
        }
        break;
    }
    case SS_MEASURING: {
        if (g_site.kind == SCAN_KIND_EXTENDED) {
            trunk_set_link_state(TRUNK_LINK_UNKNOWN);
        }
        u32 n = site_count_scan_candidates();
        if (g_site.kind == SCAN_KIND_SHORT && n <= 1) {
            site_end(SCAN_NOTHING);
            break;
        }
        if (g_site.kind == SCAN_KIND_EXTENDED && n == 0) {
            const bool was_released = g_site.released != 0;
            if (!was_released) {
                site_clear_scan_marks(4);
                g_site.released = 1;
                n = site_count_scan_candidates();
            }
            if (was_released || n == 0) {
                site_end(SCAN_NOTHING);
                break;
            }
        }
        site_hand_candidates();
        break;
    }
    case SS_CHOOSING: {
        ++g_site.passes;
        g_site.history_running = 1;
        const u32 ran = scan_history_update(g_site.kind != SCAN_KIND_BACKGROUND ? 1 : 0,
                                            batch_result);
        if (ran == 0) {
            g_site.history_running = 0;
            if (g_site.kind == SCAN_KIND_SHORT ||
                (g_site.kind == SCAN_KIND_EXTENDED && site_count_scan_candidates() == 0)) {
                site_end(SCAN_NOTHING);
                break;
            }
        }
        post_site_event(SE_NEXT_PASS);
        break;
    }
    case SS_STOPPING: {
        tmr_stop(g_site.timer);
        const bool change = chan_is_change_active() != 0 || measure().busy() != 0;
        if (change) {
            measure().stop();
        }
        if (!change && g_site.history_running == 0) {
            site_end(SCAN_STOPPED);
        }
        break;
    }
    default:
        break;
    }
}

// --- learning scan -------------------------------------------------------------------------------

bool is_site_frequency(u32 hz) {
    const u32 n = trunk_site_count();
    for (u32 i = 0; i < n; ++i) {
        if (site_rx_hz(static_cast<u16>(i)) == hz) {
            return true;
        }
    }
    return false;
}

void learn_measured(const s16 *levels, const u32 *results, u32 count) {
    struct Report {
        u32 count;
        s16 levels[SCAN_BATCH_MAX];
        u32 results[SCAN_BATCH_MAX];
    };
    Report *r = static_cast<Report *>(msg_alloc_call(TASK_CP, [](void *payload) {
        const Report *rep = static_cast<const Report *>(payload);
        if (g_learn.m.state == LS_MEASURING || g_learn.m.state == LS_STOP_MEASURING) {
            for (u32 i = 0; i < rep->count && i < g_learn.batch_count; ++i) {
                g_list[g_learn.batch[i]].level = rep->levels[i];
                g_list[g_learn.batch[i]].result = rep->results[i];
            }
            g_learn.batch_start += SCAN_BATCH_MAX;
        }
        learn_raise(LE_MEASURED);
    }, sizeof(Report)));
    r->count = count < SCAN_BATCH_MAX ? count : SCAN_BATCH_MAX;
    std::memcpy(r->levels, levels, r->count * sizeof(s16));
    std::memcpy(r->results, results, r->count * sizeof(u32));
    msg_post(TASK_CP);
}

void learn_measure_batch() {
    for (;;) {
        g_learn.batch_count = 0;
        if (g_learn.batch_start >= g_list_count) {
            break;
        }
        const u32 end = g_learn.batch_start + SCAN_BATCH_MAX < g_list_count
                            ? g_learn.batch_start + SCAN_BATCH_MAX
                            : g_list_count;
        for (u32 i = g_learn.batch_start; i < end; ++i) {
            const LearnEntry &e = g_list[i];
            if (e.type == 2 || rf_band_rx_freq_ok(e.rx) == 0 || is_site_frequency(e.rx)) {
                continue;
            }
            g_list[i].level = SCAN_NOT_MEASURED;
            g_learn.batch[g_learn.batch_count++] = i;
        }
        if (g_learn.batch_count != 0) {
            break;
        }
        g_learn.batch_start += SCAN_BATCH_MAX;
    }
    if (g_learn.batch_count == 0) {
        if (g_learn.first_batch == 0) {
            learn_raise(LE_NO_MORE);
        } else {
            g_learn.outcome = SCAN_NOTHING;
            learn_raise(LE_NOTHING);
        }
        return;
    }
    g_learn.first_batch = 0;
    u32 freqs[SCAN_BATCH_MAX];
    for (u32 i = 0; i < g_learn.batch_count; ++i) {
        freqs[i] = g_list[g_learn.batch[i]].rx;
    }
    if (measure().start(freqs, g_learn.batch_count, learn_measured) != 0) {
        // The service is busy: the batch counts as measured without values.
        g_learn.batch_start += SCAN_BATCH_MAX;
        post_learn_event(LE_MEASURED);
    }
}

void learn_tuned(u32 ok) { learn_raise(ok != 0 ? LE_TUNED : LE_TUNE_FAILED); }

void learn_choose() {
    const s32 floor = -static_cast<s32>(g_hist.threshold);
    u32 best = 0xFFFF;
    for (u32 i = 0; i < g_list_count; ++i) {
        const LearnEntry &e = g_list[i];
        const bool by_level = e.level != SCAN_NOT_MEASURED && e.level >= floor;
        if ((by_level || e.result == 1) &&
            (best == 0xFFFF || e.level > g_list[best].level)) {
            best = i;
        }
    }
    if (best == 0xFFFF) {
        g_learn.outcome = SCAN_NOTHING;
        learn_raise(LE_NOTHING);
        return;
    }
    g_list[best].level = SCAN_NOT_MEASURED;
    g_list[best].result = 0;
    g_learn.trying = best;
    if (hunt_calls().tune_control_channel(g_list[best].rx, 1, g_list[best].tx, learn_tuned) == 0) {
        learn_raise(LE_TUNE_FAILED);
    }
}

void learn_mode_started(u32) {
    g_learn.mode_pending = 0;
    learn_raise(LE_MODE_STARTED);
}

void learn_entry(u32 state) {
    switch (state) {
    case LS_IDLE:
        g_learn.first_batch = 1;
        g_learn.batch_start = 0;
        if (g_learn.timer != nullptr) {
            tmr_stop(g_learn.timer);
        }
        break;
    case LS_MEASURING:
        learn_measure_batch();
        break;
    case LS_MODE:
        g_learn.mode_pending = 1;
        if (trunk_mode_start_for_scan(learn_mode_started) != 0) {
            g_learn.mode_pending = 0;
            // The trunked mode could not be started for the scan: the channels are tried on the
            // mode that is loaded.
            learn_raise(LE_MODE_STARTED);
        }
        break;
    case LS_CHOOSING:
        learn_choose();
        break;
    case LS_LISTENING:
        trunk_clear_site();
        if (g_learn.trying < g_list_count) {
            trunk_set_traffic_kind(g_list[g_learn.trying].type);
        }
        trunk_set_link_state(TRUNK_LINK_UNKNOWN);
        tmr_start(g_learn.timer, SCAN_LISTEN_MS);
        break;
    case LS_STOPPING:
        g_learn.outcome = SCAN_STOPPED;
        break;
    case LS_STOPPING_MODE:
        // A stop that arrived while a batch was measured: nothing waits for the trunked mode
        // unless its start is under way.
        g_learn.outcome = SCAN_STOPPED;
        if (g_learn.mode_pending == 0) {
            learn_raise(LE_MODE_STARTED);
        }
        break;
    case LS_REPORTING: {
        const u32 outcome = g_learn.outcome;
        if (g_learn.callback != nullptr) {
            g_learn.callback(&outcome);
        }
        g_learn.outcome = SCAN_STOPPED;
        learn_raise(LE_NOTHING);
        break;
    }
    default:
        break;
    }
}

// --- best-site choice ---------------------------------------------------------------------------

constexpr s32 k_class_offset[5] = {0, 30, 60, 90, 120};  // a class costs 3 dB per step
constexpr s32 k_margin = 30;                            // a better site must win by 3 dB

bool site_choice_valid(u32 index, const s32 *values) {
    if (index >= trunk_site_count() || index >= SCAN_SITE_MAX) {
        return false;
    }
    const s32 v = values[index];
    if (v == SCAN_SAMPLE_NONE || v > g_hist.threshold) {
        return false;
    }
    const s32 loss = static_cast<s32>(site_loss_threshold_excess());
    if (loss != 0 && v > g_hist.threshold - loss) {
        return false;
    }
    return site_is_usable(static_cast<u16>(index)) != 0;
}

s32 site_cost(u32 index, const s32 *values) {
    const u32 cls = site_class(static_cast<u16>(index));
    return k_class_offset[cls < 5 ? cls : 4] + values[index] +
           static_cast<s32>(site_penalty_sum(static_cast<u16>(index)));
}

void post_order(const s32 *values) {
    const u32 n = trunk_site_count() < SCAN_SITE_MAX ? trunk_site_count() : SCAN_SITE_MAX;
    u32 idx[SCAN_SITE_MAX];
    for (u32 i = 0; i < n; ++i) {
        idx[i] = i;
    }
    // Insertion sort: stable, small n.
    for (u32 i = 1; i < n; ++i) {
        const u32 k = idx[i];
        u32 j = i;
        while (j > 0 && values[idx[j - 1]] > values[k]) {
            idx[j] = idx[j - 1];
            --j;
        }
        idx[j] = k;
    }
    UiMessageBuf<HUNT_UI_CURRENT_SITE_LEN> m(HUNT_UI_CURRENT_SITE);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    u32 with_value = 0;
    std::memset(g_hist.order, 0, sizeof g_hist.order);
    for (u32 i = 0; i < 6 && i < n; ++i) {
        const u32 s = idx[i];
        const s32 v = values[s];
        if (v != SCAN_SAMPLE_NONE) {
            ++with_value;
        }
        m.put16(16 + 6 * i, static_cast<u16>(site_site_id(static_cast<u16>(s))));
        m.put16(18 + 6 * i, static_cast<u16>(site_rfss_id(static_cast<u16>(s))));
        m.put16(20 + 6 * i, static_cast<u16>(v));
        g_hist.order[i] = {static_cast<u16>(s), static_cast<s16>(v),
                           static_cast<s16>(site_penalty_sum(static_cast<u16>(s)))};
    }
    m.put32(12, (with_value << 16) | 0xFFFF);
    msg_send_copy(TASK_PERS, m.msg());
}

u32 choose_best(const s32 *values, ScanTuneFn callback) {
    const u32 n = trunk_site_count();
    const u32 cur = site_get_current();
    const bool cur_valid = cur < n && site_choice_valid(cur, values);
    u32 best = 0xFFFF;
    s32 best_cost = 0;
    for (u32 i = 0; i < n && i < SCAN_SITE_MAX; ++i) {
        if (i == cur || !site_choice_valid(i, values)) {
            continue;
        }
        const s32 c = site_cost(i, values);
        if (best == 0xFFFF || c < best_cost) {
            best = i;
            best_cost = c;
        }
    }
    u32 answer = 1;
    if (best == 0xFFFF) {
        if (cur_valid) {
            callback(1);
        } else {
            answer = 0;
        }
    } else if (!cur_valid ||
               values[cur] + static_cast<s32>(site_penalty_sum(static_cast<u16>(cur))) >= best_cost + k_margin) {
        if (scan_tune_site(best, callback) == 0) {
            callback(0);
        }
    } else {
        callback(1);
    }
    post_order(values);
    return answer;
}

void tune_done(u32 ok) {
    if (g_hist.tune_pending == 0) {
        evlog_record(SCAN_EVLOG_STRAY_TUNE, SYS_HERE(), ok, 0);
        return;
    }
    g_hist.tune_pending = 0;
    if (ok != 0) {
        site_mark_candidate(static_cast<u16>(g_hist.tune_index), 0);
        cc_hunt_rssi_monitor(sess_get_rx_frequency());
        trunk_mode_remember(g_hist.tune_rx, g_hist.tune_tx);
    }
    const ScanTuneFn cb = g_hist.tune_callback;
    g_hist.tune_callback = nullptr;
    if (cb != nullptr) {
        cb(ok);
    }
}

}  // namespace

// -------------------------------------------------------------------------------------------------

void scan_set_measure_ops(const ScanMeasureOps &ops) {
    if (ops.start == nullptr) {
        g_measure = {};
    } else {
        g_measure = ops;
    }
}

u32 scan_measure_busy(void) { return measure().busy(); }
void scan_measure_cancel(void) { measure().stop(); }

void scan_init(ScanResultFn result_callback) {
    if (g_site.m.initialised != 0) {
        return;
    }
    g_site.callback = result_callback;
    if (g_site.timer == nullptr) {
        g_site.timer = tmr_create_callback(site_timer_expired);
    }
    g_site.m = {};
    g_site.m.initialised = 1;
}

void scan_history_init(void) {
    if (g_hist.initialised != 0) {
        return;
    }
    g_hist.initialised = 1;
    for (u32 i = 0; i < SCAN_SITE_MAX; ++i) {
        g_hist.current[i] = SCAN_SAMPLE_NONE;
    }
    cc_hunt_clear_secondary();
}

void scan_start(u32 kind) {
    if (g_site.m.initialised == 0) {
        evlog_record(SCAN_EVLOG_NOT_INIT, SYS_HERE(), SE_START, 0);
        return;
    }
    g_site.requested = kind;
    post_site_event(SE_START);
}

void scan_stop(void) {
    if (g_site.m.initialised == 0) {
        evlog_record(SCAN_EVLOG_NOT_INIT, SYS_HERE(), SE_STOP, 0);
        return;
    }
    site_raise(SE_STOP);
}

u32 scan_is_running(void) {
    return g_site.m.initialised != 0 && g_site.m.state != SS_IDLE ? 1 : 0;
}

void learn_start(ScanResultFn result_callback) {
    g_learn.callback = result_callback;
    if (g_learn.m.initialised == 0) {
        g_learn.m = {};
        g_learn.m.initialised = 1;
        g_learn.first_batch = 1;
        if (g_learn.timer == nullptr) {
            g_learn.timer = tmr_create_callback([] { post_learn_event(LE_LISTEN_OVER); });
        }
    }
    learn_raise(LE_START);
}

void learn_stop(void) { learn_raise(LE_STOP); }

void learn_confirmed(void) {
    g_learn.outcome = SCAN_FOUND;
    post_learn_event(LE_CONFIRMED);
}

void learn_next(void) { post_learn_event(LE_NEXT); }

void scan_learn_set_list(const ScanListEntry *entries, u32 count) {
    g_list_count = count < LEARN_LIST_MAX ? count : LEARN_LIST_MAX;
    for (u32 i = 0; i < g_list_count; ++i) {
        g_list[i] = {entries[i].rx_hz, entries[i].tx_hz, entries[i].channel_type,
                     SCAN_NOT_MEASURED, 0};
    }
    g_hist.candidate_position = 0xFFFF;
}

u32 scan_get_best_candidate(ScanCandidate *record) {
    if (g_list_count == 0) {
        return 0;
    }
    const u32 rx_now = sess_get_rx_frequency();
    u32 at = g_hist.candidate_position < g_list_count ? g_hist.candidate_position : g_list_count - 1;
    for (u32 n = 0; n < g_list_count; ++n) {
        at = (at + 1) % g_list_count;
        const LearnEntry &e = g_list[at];
        if (e.rx == rx_now || is_site_frequency(e.rx)) {
            continue;
        }
        g_hist.candidate_position = static_cast<u16>(at);
        *record = {static_cast<u16>(at), e.rx, e.tx, e.type};
        return 1;
    }
    return 0;
}

void scan_store_sample(u32 index, s32 value) {
    if (index < trunk_site_count() && index < SCAN_SITE_MAX) {
        g_hist.current[index] = value;
    }
}

u32 scan_get_current(s32 *value) {
    *value = -static_cast<s32>(g_hist.last_value);
    return g_hist.measured;
}

u32 scan_is_settled(void) { return g_hist.settled; }

void scan_history_reset(void) {
    g_hist.settled = 0;
    g_hist.position = 0;
    for (auto &row : g_hist.ring) {
        for (s32 &v : row) {
            v = SCAN_SAMPLE_NONE;
        }
    }
}

s16 scan_get_threshold(void) { return g_hist.threshold; }
void scan_set_threshold(s16 tenths_db) { g_hist.threshold = tenths_db; }

u32 scan_history_update(u32 use_current, ScanTuneFn callback) {
    s32 values[SCAN_SITE_MAX];
    u32 answer = 1;
    if (use_current != 0) {
        std::memcpy(values, g_hist.current, sizeof values);
        answer = choose_best(values, callback);
    } else {
        std::memcpy(g_hist.ring[g_hist.position], g_hist.current, sizeof g_hist.current);
        if (++g_hist.position == 4) {
            g_hist.position = 0;
            g_hist.settled = 1;
        }
        for (u32 i = 0; i < SCAN_SITE_MAX; ++i) {
            s32 sum = 0;
            s32 n = 0;
            for (const auto &row : g_hist.ring) {
                if (row[i] != SCAN_SAMPLE_NONE && row[i] != 0) {
                    sum += row[i];
                    ++n;
                }
            }
            values[i] = n != 0 ? sum / n : SCAN_SAMPLE_NONE;
        }
        if (g_hist.settled != 0) {
            answer = choose_best(values, callback);
        } else {
            post_order(values);
            callback(1);
        }
    }
    for (s32 &v : g_hist.current) {
        v = SCAN_SAMPLE_NONE;
    }
    return answer;
}

u8 scan_tune_site(u32 index, ScanTuneFn callback) {
    if (trunk_site_count() == 0 || index >= trunk_site_count()) {
        return 0;
    }
    const u32 rx = site_rx_hz(static_cast<u16>(index));
    const u32 tx = site_tx_hz(static_cast<u16>(index));
    const u32 type = site_cch_type(static_cast<u16>(index));
    if (cp_svc_channel_differs(rx, 1, tx, SESS_TYPE_CONVENTIONAL) == 0) {
        trunk_set_traffic_kind(type);
        struct Box {
            ScanTuneFn cb;
        };
        Box *b = static_cast<Box *>(msg_alloc_call(TASK_CP, [](void *payload) {
            const ScanTuneFn cb = static_cast<const Box *>(payload)->cb;
            if (cb != nullptr) {
                cb(1);
            }
        }, sizeof(Box)));
        b->cb = callback;
        msg_post(TASK_CP);
        return 1;
    }
    site_clear_current();
    trunk_clear_site();
    if (p25ovr_is_on() != 0) {
        return 0;
    }
    if (g_hist.tune_pending != 0 ||
        hunt_calls().tune_control_channel(rx, 1, tx, tune_done) == 0) {
        site_report_failure(3);
        evlog_record(SCAN_EVLOG_TUNE_REFUSED, SYS_HERE(), index, rx);
        return 0;
    }
    g_hist.tune_pending = 1;
    g_hist.tune_index = static_cast<u16>(index);
    g_hist.tune_rx = rx;
    g_hist.tune_tx = tx;
    g_hist.tune_callback = callback;
    trunk_set_traffic_kind(type);
    cc_hunt_clear_secondary();
    cc_hunt_rssi_monitor_cancel();
    return 1;
}

u32 scan_tune_pending(void) { return g_hist.tune_pending; }

void scan_rssi_report(const ScanRssiReport *report) {
    if (report->status > 2) {
        return;
    }
    if (report->flag == 0 && trunk_get_link_state() == TRUNK_LINK_ON_CONTROL) {
        hunt_calls().restart_acquisition();
    }
    const u32 cur = site_get_current();
    if (cur < trunk_site_count() && cur < SCAN_SITE_MAX) {
        g_hist.current[cur] = -static_cast<s32>(report->strength);
        site_note_rssi(static_cast<u16>(cur), static_cast<u16>(-report->strength));
    }
    g_hist.last_value = report->strength;
    g_hist.measured = 1;
}

void scan_set_current(s16 strength, u32 measured) {
    g_hist.last_value = strength;
    g_hist.measured = static_cast<u8>(measured);
}

void scan_set_neighbour_flag(u8 flag) { g_hist.neighbour = flag; }
u8 scan_get_neighbour_flag(void) { return g_hist.neighbour; }

const ScanOrderEntry *scan_last_order(void) { return g_hist.order; }

ScanView scan_view_for_tests(void) {
    return {.site_state = g_site.m.state,
            .learn_state = g_learn.m.state,
            .kind = g_site.kind,
            .passes = g_site.passes,
            .misses = g_site.misses};
}

void scan_reset_for_tests(void) {
    Timer *st = g_site.timer;
    Timer *lt = g_learn.timer;
    if (st != nullptr) {
        tmr_stop(st);
    }
    if (lt != nullptr) {
        tmr_stop(lt);
    }
    g_site = {};
    g_site.timer = st;
    g_learn = {};
    g_learn.trying = 0xFFFF;
    g_learn.timer = lt;
    g_hist = {};
    g_hist.threshold = 950;
    g_hist.candidate_position = 0xFFFF;
    g_list_count = 0;
    g_measure = {};
}
