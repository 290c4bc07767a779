// features/signalling/toneseq.cpp
#include "features/signalling/toneseq.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// ---- matcher state ----
constexpr u16 kNeighbourCodes[] = {50, 57, 61, 63, 67, 70, 72, 75, 78, 80,
                                   82, 84, 86, 88, 90, 92, 94, 96, 98};
constexpr u16 kCodeMax = 99;
constexpr u32 kFirstHalf = 16;

struct Matcher {
    TonedecEntry table[TONEDEC_ENTRIES];
    u32 count;
    u8 enabled;
    u8 second_half;
    u16 current;
    u32 accumulated;
    u64 gap_stamp;  // ms; 0 = none
};
Matcher m{};

// ---- sequencer state ----
struct Pair {
    u16 set;
    u16 duration;
};
struct Sequencer {
    u16 previous;
    Pair pending;
    Pair queue[4];
    u32 queued;  // queue state 0..4
    u32 accumulated;
    u32 state;  // 0 idle, 1 collecting, 2 gap, 3 and above closing
    u8 first_tone;
    u8 start_pending;
    s32 start_corr, end_corr;
    Timer *supervision, *start_wait, *interval, *gap;
    u32 gap_ms;
};
Sequencer q{};

// ---- decision state ----
struct Candidate {
    u8 active;
    u8 single;
    u8 two;
    u16 first_type;
};
struct Decision {
    u32 state;
    u32 count;
    Candidate slots[SEQDEC_SLOTS];
    u16 gap_marker;
    SeqdecResultFn result;
};
Decision d{};

const SigActiveProfile &active(void) { return feat_sigprof_active(); }

// ---- windows ----
struct Window {
    u32 lo, hi;
};
Window window(u32 n) {  // 1..4
    const SignallingProfile &p = active().base;
    return {p.window_min[n - 1], p.window_max[n - 1]};
}
bool within(u32 duration, Window w) { return duration >= w.lo && duration <= w.hi; }
bool widened(void) { return active().base.tone_format == 0 || active().base.table_read != 0; }
Window widen(Window w) {
    if (widened()) {
        const Window w4 = window(4);
        w = {std::min(w.lo, w4.lo), std::max(w.hi, w4.hi)};
    }
    return w;
}

u16 slot_type(u16 set, u32 slot) { return static_cast<u16>((u32{set} >> (3 * slot)) & 7u); }

// ---- decision machine ----
void decide_reset(void) {
    d.state = 1;
    d.gap_marker = 0;
    for (Candidate &c : d.slots) {
        c = {};
    }
}

void report(u32 slot, u16 first, u16 second, u32 option) {
    d.state = 5;
    const SeqdecResult r{slot, first, second, option, d.gap_marker};
    if (d.result != nullptr) {
        d.result(r);
    } else if (SigCompletionFn done = feat_sigprof_completion(); done != nullptr) {
        done(option);
    }
    decide_reset();
}

bool flag_on(u32 option) { return option < 3 && active().base.report_flags[option] != 0; }

// The fixed formats without a read tone table: (first, second) -> option; 3 none.
u32 fixed_option(u16 first, u16 second) {
    if (second == 0) {
        return first == 2 ? 0u : first == 4 ? 1u : 3u;
    }
    return first == 3 && second == 4 ? 2u : 3u;
}

void first_tone(u16 set, u16 duration) {
    d.state = 2;
    const bool table = active().base.table_read != 0;
    u32 remaining = 0;
    for (u32 s = 0; s < d.count; ++s) {
        Candidate &c = d.slots[s];
        const u16 t = slot_type(set, s);
        c = {};
        c.first_type = t;
        if (t == 0) {
            continue;
        }
        if (table) {
            c.single = feat_seqdec_entry_kind(t, s) == 1 && within(duration, window(4));
            c.two = feat_seqdec_entry_is_second(t, s) != 0 && within(duration, window(1));
        } else {
            c.single = fixed_option(t, 0) != 3 && within(duration, window(4));
            c.two = t == 3 && within(duration, window(1));
        }
        c.active = c.single != 0 || c.two != 0;
        remaining += c.active;
    }
    if (remaining > SEQDEC_SLOTS) {
        evlog_record(SEQDEC_EVLOG_CANDIDATES, SYS_HERE(), remaining, 0);
    }
    for (u32 s = 0; s < d.count; ++s) {
        const Candidate &c = d.slots[s];
        if (c.active && c.single) {
            const u32 option = table ? feat_seqdec_entry_option(c.first_type, 0, s)
                                     : fixed_option(c.first_type, 0);
            if (flag_on(option)) {
                report(s, c.first_type, 0, option);
                return;
            }
            break;
        }
    }
    // Otherwise a slot that expects a second tone keeps the machine waiting (state 2).
}

void second_tone(u16 set, u16 duration) {
    d.state = 4;
    const bool table = active().base.table_read != 0;
    for (u32 s = 0; s < d.count; ++s) {
        const Candidate &c = d.slots[s];
        if (!c.active || !c.two) {
            continue;
        }
        const u16 t2 = slot_type(set, s);
        if (t2 == 0 || !within(duration, window(3))) {
            continue;
        }
        u32 option = 3;
        if (table) {
            if (feat_seqdec_entry_partner(t2, s) == 0) {
                continue;
            }
            option = feat_seqdec_entry_option(c.first_type, t2, s);
        } else {
            option = fixed_option(c.first_type, t2);
        }
        if (flag_on(option)) {
            report(s, c.first_type, t2, option);
            return;
        }
    }
    decide_reset();  // no slot took the pair: the next tone starts a new sequence
}

void decide(u16 set, u16 duration) {
    if (set == 0) {  // the end step
        if (d.state >= 1 && d.state <= 3) {
            decide_reset();
        } else if (d.state >= 4) {
            evlog_record(SEQDEC_EVLOG_STEP, SYS_HERE(), d.state, set);
        }
        return;
    }
    if (set == TONESEQ_SET_NONE) {
        if (d.state == 2) {
            d.state = 3;
            d.gap_marker = TONESEQ_SET_NONE;
        } else if (d.state == 3) {
            decide_reset();
        }
        return;
    }
    switch (d.state) {
    case 1: first_tone(set, duration); return;
    case 2: case 3: second_tone(set, duration); return;
    default: evlog_record(SEQDEC_EVLOG_STEP, SYS_HERE(), d.state, set); return;
    }
}

void end_step(void) { decide(0, 0); }

// The window filter in front of the decision machine.
void pass_on(Pair p) {
    Window w{};
    if (p.set == TONESEQ_SET_NONE) {
        w = window(2);
    } else if (d.state >= 2 && d.state <= 4) {
        const Window a = window(1), b = window(3);
        w = widen({std::min(a.lo, b.lo), std::max(a.hi, b.hi)});
    } else if (p.set == TONESEQ_SET_DEFAULT || p.set == 0) {
        end_step();
        return;
    } else {
        w = widen(window(1));
    }
    if (within(p.duration, w)) {
        decide(p.set, p.duration);
    } else {
        end_step();
    }
}

// ---- timers (their expiry is posted to the CP task) ----
void on_supervision(void *) {
    if (q.state <= 2) {
        feat_toneseq_reset(1);
    }
}
void on_start_wait(void *) {
    q.start_pending = 0;
    if (SigMayStartFn may = feat_sigprof_may_start(); may != nullptr) {
        (void)may();
    }
}
void on_interval(void *) { feat_toneseq_close(); }
void on_gap(void *) {
    if (q.state == 2) {
        feat_toneseq_close();
        feat_toneseq_reset(1);
    }
}
void post_supervision(void) { msg_post_call(TASK_CP, on_supervision); }
void post_start_wait(void) { msg_post_call(TASK_CP, on_start_wait); }
void post_interval(void) { msg_post_call(TASK_CP, on_interval); }
void post_gap(void) { msg_post_call(TASK_CP, on_gap); }

void arm(Timer **t, TmrFn fn, u32 ms) {
    if (*t == nullptr) {
        *t = tmr_create_callback(fn);
    }
    tmr_start(*t, ms);
}
void stop(Timer *t) {
    if (t != nullptr) {
        (void)tmr_stop(t);
    }
}

void scan_hold(u32 flag) {
    if (SigScanHoldFn hold = feat_sigprof_scan_hold(); hold != nullptr) {
        hold(flag);
    }
}

u16 add_clamped(u32 duration, s32 correction) {
    const s64 v = static_cast<s64>(duration) + correction;
    return static_cast<u16>(std::clamp<s64>(v, 0, 0xFFFF));
}

}  // namespace

// ---- matcher ----

void feat_tonedec_load(const SigActiveProfile &profile) {
    m = {};
    u32 n = 0, extra = 0;
    for (u32 i = 0; i < SIGPROF_WINDOWS && n < kFirstHalf; ++i) {
        const u16 code = profile.values[i];
        if (code > kCodeMax) {
            continue;
        }
        const u16 mask = profile.size_codes[i];
        m.table[n++] = {code, mask};
        if (std::find(std::begin(kNeighbourCodes), std::end(kNeighbourCodes), code) !=
                std::end(kNeighbourCodes) && extra < kFirstHalf) {
            m.table[kFirstHalf + extra++] = {static_cast<u16>(code + 1), mask};
        }
    }
    // Unused entries carry a code no report has.
    for (u32 i = n; i < kFirstHalf; ++i) {
        m.table[i] = {0xFFFF, 0};
    }
    for (u32 i = kFirstHalf + extra; i < TONEDEC_ENTRIES; ++i) {
        m.table[i] = {0xFFFF, 0};
    }
    m.count = kFirstHalf + extra;
    m.enabled = 1;
    m.second_half = 1;
    m.current = TONESEQ_SET_NONE;
}

void feat_tonedec_reset(void) {
    m = {};
    m.second_half = 1;
    m.current = TONESEQ_SET_NONE;
}

void feat_tonedec_post_code(u16 code) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        u16 c;
        __builtin_memcpy(&c, payload, sizeof c);
        feat_tonedec_on_code(c);
    }, sizeof code);
    __builtin_memcpy(p, &code, sizeof code);
    msg_post(TASK_CP);
}

void feat_tonedec_on_code(u16 code) {
    if (m.enabled == 0) {
        return;
    }
    u16 set = 0;
    if (code <= TONEDEC_SILENCE_ABOVE) {
        const u32 last = m.second_half != 0 ? TONEDEC_ENTRIES : kFirstHalf;
        for (u32 i = 0; i < last; ++i) {
            if (m.table[i].code == code) {
                set = static_cast<u16>(set | m.table[i].mask);
            }
        }
    }
    const u64 now = sys_time_ms();
    if (code <= TONEDEC_SILENCE_ABOVE && set != 0 && set != TONESEQ_SET_NONE) {
        u32 elapsed;
        if (m.gap_stamp != 0) {
            elapsed = m.gap_stamp > now || now - m.gap_stamp > 0xFFFF
                          ? 0xFFFFu : static_cast<u32>(now - m.gap_stamp);
        } else {
            elapsed = m.current == TONESEQ_SET_NONE ? 0u : TONEDEC_STEP_MS;
        }
        m.gap_stamp = 0;
        m.accumulated += elapsed;
        if (set != m.current) {
            feat_toneseq_on_change(set, static_cast<u16>(std::min<u32>(m.accumulated, 0xFFFF)));
            m.current = set;
            m.accumulated = 0;
        }
        return;
    }
    if (m.gap_stamp == 0) {
        m.gap_stamp = now != 0 ? now : 1;
        m.accumulated += TONEDEC_STEP_MS;
        if (m.current != TONESEQ_SET_NONE) {
            feat_toneseq_on_change(TONESEQ_SET_NONE,
                                   static_cast<u16>(std::min<u32>(m.accumulated, 0xFFFF)));
            m.current = TONESEQ_SET_NONE;
            m.accumulated = 0;
        }
    }
}

void feat_tonedec_on_report(const u8 *record, u32 size) {
    if (size >= 2) {
        feat_tonedec_on_code(be16_get(record));
    }
}

u32 feat_tonedec_table(TonedecEntry out[TONEDEC_ENTRIES]) {
    std::copy(std::begin(m.table), std::end(m.table), out);
    return m.count;
}

// ---- sequencer ----

void feat_toneseq_start(const SigActiveProfile &profile) {
    if (profile.mode == 5) {
        feat_tonedec_load(profile);
        feat_toneseq_set_corrections(0, 0, 1);
    } else {
        feat_tonedec_reset();
        feat_toneseq_set_corrections(profile.correction_a, profile.correction_b, 0);
    }
    q.gap_ms = profile.base.window_max[1] + TONESEQ_GAP_EXTRA_MS;
    feat_seqdec_set_count(profile.window_count);
    feat_toneseq_reset(0);
}

void feat_toneseq_stop(void) {
    feat_toneseq_reset(0);
    // Every channel load stops the sequencer, started or not: only the timers it made go.
    for (Timer **t : {&q.supervision, &q.start_wait, &q.interval, &q.gap}) {
        if (*t != nullptr) {
            tmr_delete(t);
        }
    }
    feat_tonedec_reset();
}

void feat_toneseq_set_corrections(u16 a, u16 b, u8 zero) {
    if (zero != 0) {
        q.start_corr = q.end_corr = 0;
        return;
    }
    q.start_corr = static_cast<s32>(static_cast<double>(b) - 0.2 * a);
    q.end_corr = static_cast<s32>(0.2 * a - static_cast<double>(b));
}

void feat_toneseq_corrections(s32 *start, s32 *end) {
    *start = q.start_corr;
    *end = q.end_corr;
}

void feat_toneseq_on_change(u16 set, u16 duration) {
    u32 dur = duration;
    if (q.previous == TONESEQ_SET_NONE) {
        dur = add_clamped(dur, q.start_corr);
    } else if (set == TONESEQ_SET_NONE) {
        dur = add_clamped(dur, q.end_corr);
    }
    q.pending = {q.previous, static_cast<u16>(dur)};
    q.previous = set;
    if (set == 0) {
        if (q.state <= 2) {
            feat_toneseq_reset(1);
        }
        return;
    }
    if (set == TONESEQ_SET_NONE) {
        if (q.state == 1) {
            q.state = 2;
            stop(q.supervision);
            arm(&q.interval, post_interval, TONESEQ_INTERVAL_MS);
            arm(&q.gap, post_gap, q.gap_ms);
        }
    } else if (q.state <= 2) {
        q.state = 1;
        arm(&q.supervision, post_supervision, TONESEQ_SUPERVISION_MS);
        SigMayStartFn may = feat_sigprof_may_start();
        if (q.first_tone != 0) {
            q.first_tone = 0;
            arm(&q.interval, post_interval, TONESEQ_INTERVAL_MS);
            if (may == nullptr || may() != 0) {
                q.start_pending = 0;
            } else {
                arm(&q.start_wait, post_start_wait, TONESEQ_START_WAIT_MS);
                q.start_pending = 1;
            }
        } else {
            arm(&q.interval, post_interval, TONESEQ_INTERVAL_MS);
            if (q.start_pending == 0 && may != nullptr) {
                (void)may();
            }
        }
        scan_hold(1);
    }
    if (q.pending.duration > TONESEQ_INTERVAL_MS) {
        feat_toneseq_close();
    }
    const u32 total = q.pending.duration + q.accumulated;
    q.queue[std::min<u32>(q.queued, 3)] = {q.pending.set,
                                           static_cast<u16>(std::min<u32>(total, 0xFFFF))};
    q.accumulated = 0;
    if (q.queued < 3) {
        ++q.queued;
    } else {
        q.queued = 4;
        feat_toneseq_merge(0);
    }
}

void feat_toneseq_reset(u32 flush) {
    stop(q.supervision);
    stop(q.start_wait);
    stop(q.interval);
    stop(q.gap);
    const bool had = q.queued != 0;
    if (flush != 0 && had) {
        feat_toneseq_close();
    }
    q.queued = 0;
    q.accumulated = 0;
    q.previous = TONESEQ_SET_NONE;
    q.first_tone = 1;
    q.start_pending = 0;
    q.state = 0;
    scan_hold(0);
    if (flush != 0) {
        end_step();
    }
}

void feat_toneseq_close(void) {
    switch (q.queued) {
    case 0:
        return;
    case 1:
        q.queued = 0;
        pass_on(q.queue[0]);
        return;
    case 2: {
        const Pair a = q.queue[0], b = q.queue[1];
        q.queued = 0;
        if (a.set == b.set && b.duration <= TONESEQ_INTERVAL_MS) {
            pass_on({a.set, static_cast<u16>(std::min<u32>(a.duration + b.duration, 0xFFFF))});
        } else {
            pass_on(a);
            pass_on(b);
        }
        return;
    }
    default:
        feat_toneseq_merge(1);
        return;
    }
}

void feat_toneseq_merge(u32 final) {
    Pair out[4];
    u32 n = 0;
    for (u32 i = 0; i < std::min<u32>(q.queued, 4); ++i) {
        if (n > 0 && out[n - 1].set == q.queue[i].set) {
            out[n - 1].duration =
                static_cast<u16>(std::min<u32>(out[n - 1].duration + q.queue[i].duration, 0xFFFF));
        } else {
            out[n++] = q.queue[i];
        }
    }
    // Without finality the last pair may still grow: it stays queued.
    const u32 pass = final != 0 ? n : (n > 0 ? n - 1 : 0);
    q.queued = 0;
    if (final == 0 && n > 0) {
        q.queue[0] = out[n - 1];
        q.queued = 1;
    }
    for (u32 i = 0; i < pass; ++i) {
        pass_on(out[i]);
    }
}

// ---- decision ----

void feat_seqdec_set_count(u32 count) {
    if (count > SEQDEC_SLOTS) {
        evlog_record(SEQDEC_EVLOG_COUNT, SYS_HERE(), count, 0);
        count = SEQDEC_SLOTS;
    }
    d.count = count;
    feat_seqdec_reset();
}

void feat_seqdec_reset(void) {
    q.queued = 0;
    decide_reset();
}

void feat_seqdec_set_result(SeqdecResultFn fn) { d.result = fn; }
u32 feat_seqdec_state(void) { return d.state; }

namespace {
const SigToneEntry *slot_entries(u32 slot) {
    return slot < SEQDEC_SLOTS ? &active().base.tones[4 * slot] : nullptr;
}
}  // namespace

u32 feat_seqdec_entry_kind(u16 type, u32 slot) {
    const SigToneEntry *e = slot_entries(slot);
    for (u32 i = 0; e != nullptr && i < 4; ++i) {
        if (e[i].kind != 0 && e[i].type == type) {
            return e[i].kind;
        }
    }
    return 0;
}

u32 feat_seqdec_entry_is_second(u16 type, u32 slot) {
    const SigToneEntry *e = slot_entries(slot);
    for (u32 i = 0; e != nullptr && i < 4; ++i) {
        if (e[i].kind == 0 && e[i].type == type && type != 0) {
            return 1;
        }
    }
    return 0;
}

u32 feat_seqdec_entry_partner(u16 partner, u32 slot) {
    const SigToneEntry *e = slot_entries(slot);
    for (u32 i = 0; e != nullptr && i < 4; ++i) {
        if (e[i].kind == 0 && e[i].partner == partner && partner != 0) {
            return 1;
        }
    }
    return 0;
}

u32 feat_seqdec_entry_option(u16 type, u16 partner, u32 slot) {
    const SigToneEntry *e = slot_entries(slot);
    for (u32 i = 0; e != nullptr && i < 4; ++i) {
        if (e[i].type == type && e[i].partner == partner) {
            return e[i].option;
        }
    }
    return SIGPROF_REPORT_NONE;
}

void feat_toneseq_reset_for_tests(void) {
    m = {};
    m.second_half = 1;
    m.current = TONESEQ_SET_NONE;
    q = {};
    q.previous = TONESEQ_SET_NONE;
    q.first_tone = 1;
    d = {};
    d.state = 1;
}
