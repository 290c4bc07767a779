// features/signalling/sig1_rx.cpp
#include "features/signalling/sig1_rx.h"

#include <algorithm>
#include <cstring>

#include "features/signalling/sig1.h"
#include "features/signalling/sig1_tx.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/squelch.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/subaud.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Template {
    u32 entry[SIG1_RX_TEMPLATE];
    u32 length;      // stored entries
    u32 raw;         // raw entries
    u32 optional;    // type-2 entries
    u32 longest_sep; // the longest run of type-3 entries
};

struct Rx {
    bool allocated = false;
    u32 state = SIG1_RX_STARTED;
    u32 sym[SIG1_RX_SYMBOLS + 1] = {};
    u32 index = 0;
    u32 previous = SIG1_SYM_SILENT;
    u32 accum[SIG1_RX_ACCUM + 1] = {};
    u32 accum_count = 0;
    u32 bursts = 0;
    bool forced_clear = false;
    bool wait = false;
    bool notify = true;
    Template tmpl{};
    Timer *match_timer = nullptr;
    Timer *end_timer = nullptr;
    u32 notes = 0;
    // The voice-activity hold.
    u8 hold_option = 0;
    u16 hold_count = 0;
    u32 tones = 0;
    bool hold_raised = false;
};
Rx r;

enum : u32 { T0 = 0, T1 = 1, T2 = 2, T3 = 3, T5 = 5 };

void scan_hold(u32 on) {
    if (sig1_state().scan_hold != nullptr) {
        sig1_state().scan_hold(on);
    }
}

void post_match(void) { msg_post_call(TASK_CP, [](void *) { sig1_match_now(); }); }
void post_end(void) { msg_post_call(TASK_CP, [](void *) { sig1_end_window(); }); }

void start_timer(Timer **t, void (*fn)(void), u32 ms) {
    if (*t == nullptr) {
        *t = tmr_create_callback(fn);
    }
    tmr_start(*t, ms);
}

void clear_accum(void) {
    r.accum_count = 0;
    r.accum[0] = SIG1_SYM_END;
    r.bursts = 0;
    r.forced_clear = false;
}

// Drops the oldest sequence: everything up to and including the first separator.
void drop_oldest(void) {
    u32 i = 0;
    while (i < r.accum_count && r.accum[i] != SIG1_SYM_GAP) {
        ++i;
    }
    if (i >= r.accum_count) {
        clear_accum();
        return;
    }
    const u32 keep = r.accum_count - (i + 1);
    std::memmove(r.accum, r.accum + i + 1, keep * sizeof(u32));
    r.accum_count = keep;
    r.accum[keep] = SIG1_SYM_END;
    if (r.bursts > 0) {
        --r.bursts;
    }
}

// ---- working templates ----------------------------------------------------------------------

struct Working {
    u32 entry[SIG1_RX_TEMPLATE];
    u32 length;
    bool ok;
};

void push(Working *w, u32 type) {
    if (w->length == SIG1_RX_TEMPLATE) {
        w->ok = false;  // a pass whose insertions would pass the buffer is skipped
        return;
    }
    w->entry[w->length++] = type;
}

void trim(Working *w) {
    u32 first = 0;
    while (first < w->length && w->entry[first] == T3) {
        ++first;
    }
    u32 end = w->length;
    while (end > first && w->entry[end - 1] == T3) {
        --end;
    }
    std::memmove(w->entry, w->entry + first, (end - first) * sizeof(u32));
    w->length = end - first;
}

bool fields_apart(const Template &t) {
    for (u32 i = 1; i < t.length; ++i) {
        const u32 a = t.entry[i - 1], b = t.entry[i];
        if ((a == T0 && b == T1) || (a == T1 && b == T0)) {
            return false;
        }
    }
    return true;
}

// The stored template filtered by skip, with a type-5 entry inserted after every `after` entry
// that a type-3 entry (or a type-2 entry, with before2) directly follows, and appended when the
// last entry is one. prev_all: a skipped entry counts as the previous one.
Working build(const Template &t, bool skip1, bool skip2, int after, bool before2, bool prev_all) {
    Working w{};
    w.ok = true;
    u32 prev = 99;
    for (u32 i = 0; i < t.length; ++i) {
        const u32 e = t.entry[i];
        const bool skipped = (skip1 && e == T1) || (skip2 && e == T2);
        if (!skipped && after >= 0 && prev == static_cast<u32>(after) &&
            (e == T3 || (before2 && e == T2))) {
            push(&w, T5);
        }
        if (!skipped) {
            push(&w, e);
        }
        if (!skipped || prev_all) {
            prev = e;
        }
    }
    if (after >= 0 && prev == static_cast<u32>(after)) {
        push(&w, T5);
    }
    return w;
}

Working pass_template(const Template &t, u32 pass) {
    const bool apart = fields_apart(t);
    u32 last0 = 0, last1 = 0;
    bool has0 = false, has1 = false;
    for (u32 i = 0; i < t.length; ++i) {
        if (t.entry[i] == T0) {
            last0 = i;
            has0 = true;
        } else if (t.entry[i] == T1) {
            last1 = i;
            has1 = true;
        }
    }
    const bool six_skip2 = apart && has1 && (!has0 || last1 > last0);
    Working w{};
    switch (pass) {
    case 0: w = build(t, false, false, -1, false, false); break;
    case 1: w = build(t, false, true, -1, false, false); trim(&w); break;
    case 2: w = build(t, false, false, T0, true, false); break;
    case 3: w = build(t, false, false, T1, true, false); break;
    case 4: w = build(t, false, true, T0, false, false); trim(&w); break;
    case 5: w = build(t, false, true, T1, false, false); trim(&w); break;
    case 6: w = build(t, apart, six_skip2, -1, false, false); trim(&w); break;
    case 7: w = build(t, apart, true, -1, false, false); trim(&w); break;
    case 8: w = build(t, apart, six_skip2, T0, false, true); trim(&w); break;
    default: w = build(t, apart, true, T0, false, true); trim(&w); break;
    }
    return w;
}

// ---- matching ----------------------------------------------------------------------------

struct Fields {
    u32 sym[3][SIG1_RX_SYMBOLS];  // type 0, 1, 2
    u32 count[3];
    bool has_c;
};

bool fields_at(const Working &w, u32 pos, Fields *f) {
    *f = Fields{};
    for (u32 type = 0; type < 3; ++type) {
        u32 last = 0, n = 0;
        for (u32 i = 0; i < w.length; ++i) {
            if (w.entry[i] == type) {
                last = i;
                ++n;
            }
        }
        if (n > SIG1_RX_SYMBOLS || (type == 2 && n > 2)) {
            return false;
        }
        for (u32 k = 0; k < n; ++k) {
            f->sym[type][k] = r.accum[pos + last + 1 - n + k];
        }
        f->count[type] = n;
    }
    for (u32 i = w.length; i-- > 0;) {
        if (w.entry[i] == T5) {
            f->has_c = true;
            return r.accum[pos + i] == SIG1_SYMBOL_C;
        }
    }
    return true;
}

// The identity evaluation: the status and the value of the best list.
void evaluate(const Fields &f, u32 *status, u32 *value) {
    const Sig1ClassData &c = sig1_class_data();
    const bool group_repeat = (c.option_a & 0x80u) != 0;
    const Sig1IdList *lists = nullptr;
    const u32 n = sig1_id_lists(&lists);
    bool group_mark = false;
    u32 best = SIG1_STATUS_NONE + 1, best_value = 0;
    const auto rank = [](u32 s) { return s == SIG1_STATUS_EXACT ? 0 : s == SIG1_STATUS_GROUP ? 1
                                         : s == SIG1_STATUS_PARTIAL ? 2 : 3; };
    for (u32 l = 0; l < n; ++l) {
        bool group = false;
        u32 result = SIG1_STATUS_EXACT;
        for (u32 p = 0; p < f.count[0]; ++p) {
            const u32 want = p < SIG1_ID_SYMBOLS ? lists[l].symbols[p] : 0;
            const u32 got = f.sym[0][p];
            if (want == got || want == SIG1_SYM_VAR) {
                continue;
            }
            if (got == c.group_symbol) {
                group = true;
                if (!group_repeat) {
                    group_mark = true;
                }
                continue;
            }
            result = group_mark || p <= 2 || c.flag_d07 == 0 ? SIG1_STATUS_NONE
                                                              : SIG1_STATUS_PARTIAL;
            break;
        }
        if (result == SIG1_STATUS_EXACT && group) {
            result = SIG1_STATUS_GROUP;
        }
        if (best > SIG1_STATUS_NONE || rank(result) < rank(best)) {
            best = result;
            best_value = lists[l].value;
        }
    }
    if (best > SIG1_STATUS_NONE) {
        best = SIG1_STATUS_NONE;
    }
    *value = best == SIG1_STATUS_EXACT || best == SIG1_STATUS_GROUP ? best_value : 0;
    *status = best == SIG1_STATUS_NONE ? (c.flag_d09 != 0 ? u32{SIG1_STATUS_NONE_FLAGGED}
                                                          : u32{SIG1_STATUS_NONE})
                                       : best;
}

void report(const Fields &f, u32 status, u32 value) {
    const Sig1ClassData &c = sig1_class_data();
    u16 network = 0xFFFF;
    const bool gate_open = subaud_rx_is_configured() == 0 || subaud_rx_match_state() != 0;
    if (systab_get_table_network(&network) == 0 || !gate_open ||
        (f.has_c && (c.system_flags & 0x40u) == 0)) {
        return;
    }
    auto *n = static_cast<SignallingNotice *>(mem_calloc(1, sizeof(SignallingNotice)));
    if (n == nullptr) {
        return;
    }
    std::memset(n, 0, sizeof *n);
    n->head = TaskMessage{sizeof *n, SIG_NOTICE_ID, MSG_KIND_BUILT};
    n->channel = sig1_state().channel;
    n->table_network = network;
    n->source = SIG_SOURCE_CLASS1;
    n->status = status;
    n->qualifier = f.has_c ? 1 : 0;
    for (u32 k = 0; k < f.count[2]; ++k) {
        n->status_symbols[k] = static_cast<u8>(f.sym[2][k]);
    }
    for (u32 k = 0; k < f.count[1]; ++k) {
        n->first[k] = static_cast<char>(f.sym[1][k]);
    }
    for (u32 k = 0; k < f.count[0]; ++k) {
        n->second[k] = static_cast<char>(f.sym[0][k]);
    }
    n->status_symbol_count = static_cast<u8>(f.count[2]);
    n->first_count = static_cast<u8>(f.count[1]);
    n->second_count = static_cast<u8>(f.count[0]);
    n->category = value;
    ++r.notes;
    msg_send(TASK_PERS, SIG_NOTICE_ID, &n->head);
}

u32 try_match(void) {
    if (r.accum_count == 0) {
        return 0;
    }
    // The accumulation as separators (1) and symbols (2) behind a start mark.
    u8 text[SIG1_RX_ACCUM + 2];
    u32 text_len = 0;
    text[text_len++] = 1;
    for (u32 i = 0; i + 1 < r.accum_count; ++i) {
        text[text_len++] = r.accum[i] == SIG1_SYM_GAP ? 1 : 2;
    }
    text[text_len++] = 1;
    const Sig1ClassData &c = sig1_class_data();
    const u32 passes = c.flag_d05 != 0 ? 10 : 6;
    for (u32 pass = 0; pass < passes; ++pass) {
        const Working w = pass_template(r.tmpl, pass);
        if (!w.ok || w.length == 0) {
            continue;
        }
        u8 pat[SIG1_RX_TEMPLATE + 2];
        u32 pat_len = 0;
        pat[pat_len++] = 1;
        for (u32 i = 0; i < w.length; ++i) {
            pat[pat_len++] = w.entry[i] == T3 ? 1 : 2;
        }
        pat[pat_len++] = 1;
        if (text_len < pat_len || !(w.length >= r.tmpl.length || c.flag_d05 != 0 ||
                                    r.forced_clear || r.bursts == 1)) {
            continue;
        }
        // Every occurrence, overlapping ones included, left to right.
        for (u32 pos = 0; pos + pat_len <= text_len; ++pos) {
            if (std::memcmp(text + pos, pat, pat_len) != 0) {
                continue;
            }
            Fields f{};
            if (!fields_at(w, pos, &f)) {
                continue;
            }
            u32 status = 0, value = 0;
            evaluate(f, &status, &value);
            report(f, status, value);
            return 1;
        }
    }
    return 0;
}

}  // namespace

u32 sig1_parse_rx_template(const u32 *entries, u32 n) {
    Template t{};
    t.raw = n;
    u32 run = 0, field0 = 0, field1 = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entries[i];
        if (e == T3) {
            ++run;
            t.longest_sep = std::max(t.longest_sep, run);
            if (run > 1) {
                continue;
            }
        } else {
            run = 0;
        }
        if (t.length == SIG1_RX_TEMPLATE) {
            evlog_record_input(SIG1_EVLOG_RX_TEMPLATE, SYS_HERE(), n, 0);
            r.tmpl = Template{};
            return 0;
        }
        t.optional += e == T2 ? 1 : 0;
        field0 += e == T0 ? 1 : 0;
        field1 += e == T1 ? 1 : 0;
        t.entry[t.length++] = e;
    }
    if (t.optional > 2 || field0 > SIG1_ID_SYMBOLS || field1 > SIG1_RX_SYMBOLS) {
        evlog_record_input(SIG1_EVLOG_RX_TEMPLATE, SYS_HERE(), n, 1);
        r.tmpl = Template{};
        return 0;
    }
    r.tmpl = t;
    return 1;
}

void sig1_alloc_receive(void) {
    const Template keep = r.tmpl;
    if (r.match_timer != nullptr) {
        tmr_delete(&r.match_timer);
    }
    if (r.end_timer != nullptr) {
        tmr_delete(&r.end_timer);
    }
    r = Rx{};
    r.tmpl = keep;
    r.allocated = true;
    r.sym[0] = SIG1_SYM_END;
    clear_accum();
    r.state = SIG1_RX_COLLECTING;
}

void sig1_free_receive(void) {
    if (r.match_timer != nullptr) {
        tmr_delete(&r.match_timer);
    }
    if (r.end_timer != nullptr) {
        tmr_delete(&r.end_timer);
    }
    sig1_release_hold();
    r.allocated = false;
    r.state = SIG1_RX_STARTED;
}

void sig1_rx_symbol(u32 symbol) {
    // A rejected sequence is ignored until its burst ends. After a closed window (state 1) the
    // next sequence is taken like any other: nothing else would ever start one again.
    if (!r.allocated || r.state == SIG1_RX_REJECTED) {
        return;
    }
    r.state = SIG1_RX_COLLECTING;
    if (r.notify) {
        r.notify = false;
        scan_hold(1);
    }
    if (r.end_timer != nullptr) {
        tmr_delete(&r.end_timer);
    }
    audio_sig_timer_stop();
    if (r.hold_option != 0 && ++r.tones == r.hold_count) {
        r.hold_raised = true;
        audio_vact_blocker_update(7, 1);  // released by audio_vact_release_blocker7
    }
    const Sig1ClassData &c = sig1_class_data();
    bool rejected = r.index >= SIG1_RX_SYMBOLS;
    if (!rejected) {
        if (symbol == r.previous) {
            // The same tone again: the index stays; after the second position that rejects the
            // sequence, except for the group symbol without the group-repeat option.
            rejected = r.index > 1 && (symbol != c.group_symbol || (c.option_a & 0x80u) != 0);
        } else {
            const bool repeat = symbol == c.repeat_symbol && r.index > 0;
            r.sym[r.index++] = repeat ? r.previous : symbol;
            r.sym[r.index] = SIG1_SYM_END;
        }
        r.previous = symbol;
        if (!rejected) {
            return;
        }
    }
    r.index = 0;
    r.state = SIG1_RX_REJECTED;
    r.tones = 0;
    r.sym[0] = SIG1_SYM_END;
    clear_accum();
    r.notify = true;
    scan_hold(0);
}

void sig1_rx_burst_end(void) {
    if (!r.allocated) {
        return;
    }
    if (r.state == SIG1_RX_REJECTED) {
        r.state = SIG1_RX_REJECTED_ENDED;
        r.previous = SIG1_SYM_GAP;
        return;
    }
    if (r.state != SIG1_RX_COLLECTING) {
        return;
    }
    r.state = SIG1_RX_BURST_ENDED;
    if (r.hold_option != 0) {
        const Sig1ClassData &hc = sig1_class_data();
        audio_sig_timer_start(u32{hc.lead_count} * hc.gap_ms + hc.tone_ms);
    }
    r.previous = SIG1_SYM_GAP;
    if (r.index > 0) {
        ++r.bursts;
        // An accumulation that would pass its room loses its oldest sequences first.
        while (r.accum_count != 0 && r.accum_count + r.index + 1 > SIG1_RX_ACCUM) {
            drop_oldest();
        }
        for (u32 i = 0; i < r.index && r.accum_count < SIG1_RX_ACCUM; ++i) {
            r.accum[r.accum_count++] = r.sym[i];
        }
        if (r.accum_count < SIG1_RX_ACCUM) {
            r.accum[r.accum_count++] = SIG1_SYM_GAP;
        }
        r.accum[r.accum_count] = SIG1_SYM_END;
        r.index = 0;
        r.sym[0] = SIG1_SYM_END;
    }
    const Sig1ClassData &c = sig1_class_data();
    const u32 min_length = r.tmpl.length - r.tmpl.optional;
    if (r.tmpl.length != 0 && r.accum_count < r.tmpl.length && r.accum_count >= min_length) {
        const u32 n = r.tmpl.raw + 3 > r.accum_count ? r.tmpl.raw + 3 - r.accum_count : 0;
        if (n == 0) {
            post_match();
        } else {
            start_timer(&r.match_timer, post_match, n * sig1_get_symbol_time());
        }
    } else if (r.tmpl.length != 0 && r.accum_count >= r.tmpl.length) {
        sig1_match_now();
    }
    start_timer(&r.end_timer, post_end, (r.tmpl.longest_sep + 1) * u32{c.gap_ms});
}

void sig1_match_now(void) {
    if (r.state != SIG1_RX_BURST_ENDED && r.state != SIG1_RX_COLLECTING &&
        !(r.forced_clear && r.state == SIG1_RX_IDLE)) {
        return;
    }
    r.state = SIG1_RX_MATCHING;
    if (r.match_timer != nullptr) {
        tmr_delete(&r.match_timer);
    }
    if (r.accum_count == 0) {
        clear_accum();
        return;
    }
    u32 matched = 0;
    do {
        matched = try_match();
        if (matched == 0) {
            if (r.accum_count > r.tmpl.length) {
                drop_oldest();
            } else {
                r.wait = true;
            }
        }
    } while (r.accum_count >= r.tmpl.length && r.accum_count != 0 && matched == 0 && !r.wait);
    r.wait = false;
    if (matched != 0 || r.forced_clear) {
        clear_accum();
    }
}

void sig1_end_window(void) {
    if (r.end_timer != nullptr) {
        tmr_delete(&r.end_timer);
    }
    if (r.state != SIG1_RX_BURST_ENDED && r.state != SIG1_RX_MATCHING) {
        if (r.state == SIG1_RX_REJECTED_ENDED) {
            r.state = SIG1_RX_IDLE;
            r.previous = SIG1_SYM_SILENT;
            r.notify = true;
        }
        return;
    }
    r.state = SIG1_RX_IDLE;
    r.previous = SIG1_SYM_SILENT;
    r.forced_clear = true;
    sig1_match_now();
    r.state = SIG1_RX_IDLE;
    r.notify = true;
    clear_accum();
    scan_hold(0);
    sig1_release_hold();
}

void sig1_set_hold_option(u8 on, u16 count) {
    r.hold_option = on;
    r.hold_count = count;
}

void sig1_release_hold(void) {
    audio_sig_timer_stop();
    if (r.hold_raised) {
        r.hold_raised = false;
        audio_vact_release_blocker7();
    }
    r.tones = 0;
}

bool sig1_hold_raised(void) { return r.hold_raised; }

void sig1_set_durations(u16 tone_ms, u16 gap_ms) {
    if (gap_ms == 0) {
        evlog_record(SIG1_EVLOG_DUR_GAP, SYS_HERE(), 0, 0);
    }
    if (tone_ms == 0) {
        evlog_record(SIG1_EVLOG_DUR_TONE, SYS_HERE(), 0, 0);
    }
    dsp_send_cmd67(tone_ms, gap_ms);
}

Sig1RxView sig1_rx_view(void) {
    Sig1RxView v{};
    v.state = r.state;
    v.accum_count = r.accum_count;
    std::memcpy(v.accum, r.accum, sizeof v.accum);
    v.template_length = r.tmpl.length;
    v.notes = r.notes;
    return v;
}

void sig1_rx_reset_for_tests(void) {
    if (r.match_timer != nullptr) {
        tmr_delete(&r.match_timer);
    }
    if (r.end_timer != nullptr) {
        tmr_delete(&r.end_timer);
    }
    r = Rx{};
}
