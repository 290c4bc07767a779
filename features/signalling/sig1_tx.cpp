// features/signalling/sig1_tx.cpp
#include "features/signalling/sig1_tx.h"

#include <algorithm>
#include <cstring>

#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct Request {
    u32 value;
    u8 slot;
    u8 emergency;
    u8 priority;
};

struct State {
    bool pending;
    Sig1Pending seq;
    u32 silent_option;  // the list asked for silent gaps and the system allows them (0x11D0A)
    Request request;
    u8 record[SIG1_DSP_RECORD_BYTES];
    const char *(*text_of)(u32 handle);
    Timer *end;
};
State g{};

// The dial text of CP 0x1814 (kept across requests; too_long: a text that cannot be sent).
struct DialText {
    u8 flag;
    bool too_long;
    char text[SIG1_SEGMENT_SYMBOLS + 1];
};
DialText g_dial{};

constexpr u32 kNetFixedSequence = 0x11522;

// The duration classes of a kind-6 text's characters.
enum : u32 { kClassFirst = 0, kClassGap = 2, kClassVar = 1, kClassTone = 6 };

u8 bit(u16 options, u32 mask) { return (options & mask) != 0 ? 1 : 0; }

void plain_channel(const Request &r, u32 flags) {
    const SigCallOps &ops = sig_call_ops();
    if (ops.refuse_request != nullptr) {
        ops.refuse_request(r.slot, r.value, 2, SIG1_MODE_CLASS, r.emergency, r.priority, flags);
    }
}

// A kind-6 text: false when it is refused.
bool text_sequence(const char *text, u8 number, u8 type, Sig1Pending *out) {
    *out = Sig1Pending{};
    const size_t length = strnlen(text, SIG1_SEQ_MAX + 1);
    if (length > SIG1_SEQ_MAX) {
        evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), static_cast<u32>(length), SIG1_SEQ_MAX);
        return false;
    }
    u32 vars = 0;
    for (size_t i = 0; i < length; ++i) {
        u32 sym = 0;
        if (sig1_char_to_symbol(&sym, text[i]) == 0) {
            evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), static_cast<u32>(length),
                               static_cast<u32>(i));
            return false;
        }
        if (sym == SIG1_SYM_VAR) {
            ++vars;
        } else if (vars != 0) {
            // "V" positions only end the text.
            evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), static_cast<u32>(length),
                               static_cast<u32>(i));
            return false;
        }
        out->symbols[out->count] = sym;
        out->classes[out->count] =
            sym == SIG1_SYM_GAP ? kClassGap : sym == SIG1_SYM_VAR ? kClassVar : kClassTone;
        ++out->count;
    }
    if (vars == 0) {
        return true;
    }
    if (vars > 2) {
        evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), static_cast<u32>(length), vars);
        return false;
    }
    u32 digits[3] = {};
    if (sig1_format_number(number, type, digits) == 0) {
        evlog_record_input(SIG1_EVLOG_NUMBER, SYS_HERE(), number, type);
        return false;
    }
    u32 n = 0;
    while (n < 3 && digits[n] != SIG1_SYM_END) {
        ++n;
    }
    // The number takes the "V" positions; the room grows to the number's length.
    const u32 room = out->count - vars + (vars < type ? type : vars);
    if (out->count - vars + n > room || out->count - vars + n > SIG1_SEQ_MAX) {
        evlog_record_input(SIG1_EVLOG_ROOM, SYS_HERE(), out->count - vars + n, room);
        return false;
    }
    out->count -= vars;
    for (u32 i = 0; i < n; ++i) {
        out->symbols[out->count] = digits[i];
        out->classes[out->count] = kClassVar;
        ++out->count;
    }
    return true;
}

void sequence_done(void *) {
    if (g.end != nullptr) {
        tmr_delete(&g.end);
    }
    const SigCallOps &ops = sig_call_ops();
    if (ops.end_request != nullptr) {
        ops.end_request(SIG1_MODE_CLASS, 0);
    }
}
void end_expired(void) { msg_post_call(TASK_CP, sequence_done); }

u32 record_ms(const u8 *r) {
    u32 ms = 0;
    const u32 entries = be16_get(r + 82) - 2u;
    for (u32 i = 0; i < entries && i < SIG1_SEQ_MAX; ++i) {
        const u8 e = r[2 + 2 * (i / 2) + ((i & 1u) != 0 ? 0 : 1)];
        ms += be16_get(r + 66 + 2 * (e >> 5));
    }
    return ms;
}

}  // namespace

u32 sig1_char_to_symbol(u32 *out, char ch) {
    if (ch >= '0' && ch <= '9') {
        *out = static_cast<u32>(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
        *out = static_cast<u32>(ch - 'A' + 10);
    } else if (ch == '-') {
        *out = SIG1_SYM_GAP;
    } else if (ch == 'G') {
        *out = SIG1_SYM_GROUP;
    } else if (ch == 'V') {
        *out = SIG1_SYM_VAR;
    } else if (ch == 'Q') {
        *out = SIG1_SYM_QUERY;
    } else if (ch == 'X') {
        *out = SIG1_SYM_ANY;
    } else {
        return 0;
    }
    return 1;
}

u32 sig1_format_number(u32 value, u32 type, u32 *out) {
    out[0] = SIG1_SYM_END;
    switch (type) {
    case 0:
        return 1;
    case 1:
        if (value <= 15) {
            out[0] = value;
            out[1] = SIG1_SYM_END;
            return 1;
        }
        return value <= 100 ? 1 : 0;
    case 2:
        if (value <= 99) {
            out[0] = value / 10;
            out[1] = value % 10;
            out[2] = SIG1_SYM_END;
            return 1;
        }
        return value == 100 ? 1 : 0;
    default:
        return 0;
    }
}

u32 sig1_build_dsp_sequence(const Sig1Pending &p, const Sig1ClassData &c, u32 silent_gaps,
                            u8 out[SIG1_DSP_RECORD_BYTES], u32 *group_sent) {
    std::memset(out, 0, SIG1_DSP_RECORD_BYTES);
    *group_sent = 0;
    u32 used = 0;
    const auto index_of = [&](u32 ms) -> u32 {
        for (u32 i = 0; i < used; ++i) {
            if (be16_get(out + 66 + 2 * i) == ms) {
                return i;
            }
        }
        if (used == SIG1_DSP_DURATIONS) {
            return SIG1_DSP_DURATIONS;
        }
        be16_put(out + 66 + 2 * used, static_cast<u16>(ms));
        return used++;
    };
    const u32 gap_index = index_of(c.gap_ms);
    const u32 tone_index = index_of(c.tone_ms);
    be16_put(out, static_cast<u16>(tone_index << 13 | 1u << 12 | gap_index << 5 | 0x10u));
    const bool multiplier = (c.option_b & 0x80u) != 0;
    const bool group_repeat = (c.option_a & 0x80u) != 0;
    u32 entries = 0;
    u32 previous = SIG1_SYM_END;
    bool group_seen = false;
    for (u32 i = 0; i < p.count; ++i) {
        u32 sym = p.symbols[i];
        const u32 cls = p.classes[i];
        u32 ms = c.tone_ms;
        switch (cls) {
        case 0: ms = multiplier ? u32{c.tone_ms} * c.first_multiplier : c.tone_ms; break;
        case 1: case 3: case 6: break;
        case 2:
            if (entries == 0) {
                continue;  // a gap at the very start is not sent
            }
            ms = c.gap_ms;
            break;
        case 4: ms = SIG1_LONG_PAUSE_MS; break;
        case 5: ms = c.long_tone_ms; break;
        default: fatal(cls, i, SYS_HERE());
        }
        if (cls == 3 && silent_gaps != 0) {
            sym = SIG1_SYM_SILENT;
        }
        if (sym == SIG1_SYM_GROUP) {
            sym = c.group_symbol;
            ms = group_repeat || group_seen ? c.tone_ms : 3u * c.tone_ms;
            group_seen = true;
            if (cls == 0 || cls == 6) {
                *group_sent = 1;
            }
        }
        if (sym != SIG1_SYM_GAP && sym == previous) {
            sym = c.repeat_symbol;
        }
        const u32 index = index_of(ms);
        if (index == SIG1_DSP_DURATIONS || entries == SIG1_SEQ_MAX) {
            evlog_record(SIG1_EVLOG_RECORD, SYS_HERE(), p.count, entries);
            return 0;
        }
        u8 *word = out + 2 + 2 * (entries / 2);
        word[(entries & 1u) != 0 ? 0 : 1] = static_cast<u8>((sym & 0x1Fu) | index << 5);
        previous = sym;
        ++entries;
    }
    be16_put(out + 82, static_cast<u16>(entries + 2));
    return 1;
}

namespace {

// The duration class of a symbol by its segment's kind.
u32 class_of(u32 kind, bool first) {
    switch (kind) {
    case 0: return 3;
    case 1: case 3: case 5: case 7: case 11: return 2;
    case 8: return 1;
    case 12: return 5;
    case 13: return 4;
    default: return first ? 0 : 6;  // 2, 4, 6, 9, 10
    }
}

// The number segment: the first segment of kind 8 takes argument byte A as type B.
void fill_number(Sig1SegmentList *list, u8 number, u8 type) {
    for (u32 i = 0; i < list->count; ++i) {
        Sig1Segment &s = list->seg[i];
        if (s.kind != 8) {
            continue;
        }
        u32 digits[3] = {};
        s.count = 0;
        if (sig1_format_number(number, type, digits) == 0) {
            evlog_record_input(SIG1_EVLOG_NUMBER, SYS_HERE(), number, type);
            return;
        }
        while (s.count < 2 && digits[s.count] != SIG1_SYM_END) {
            s.symbols[s.count] = digits[s.count];
            ++s.count;
        }
        return;
    }
}

// The segments joined into the sequence: false when they do not fit.
bool join(const Sig1SegmentList &list, Sig1Pending *out) {
    *out = Sig1Pending{};
    for (u32 i = 0; i < list.count; ++i) {
        const Sig1Segment &seg = list.seg[i];
        for (u32 j = 0; j < seg.count; ++j) {
            if (out->count == SIG1_SEQ_MAX) {
                evlog_record_input(SIG1_EVLOG_SEGMENTS, SYS_HERE(), out->count + 1, SIG1_SEQ_MAX);
                *out = Sig1Pending{};
                return false;
            }
            out->symbols[out->count] = seg.symbols[j];
            out->classes[out->count] = class_of(seg.kind, out->count == 0);
            ++out->count;
        }
    }
    return true;
}

// Kind 7: the template-driven list against a text, position by position.
bool match_text(Sig1SegmentList *list, const char *text) {
    const size_t length = text != nullptr ? strnlen(text, SIG1_SEQ_MAX + 1) : 0;
    u32 total = 0;
    for (u32 i = 0; i < list->count; ++i) {
        total += list->seg[i].count;
    }
    if (length == 0 || length != total) {
        evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), static_cast<u32>(length), total);
        return false;
    }
    u32 at = 0;
    for (u32 i = 0; i < list->count; ++i) {
        Sig1Segment &seg = list->seg[i];
        for (u32 j = 0; j < seg.count; ++j, ++at) {
            u32 sym = 0;
            if (sig1_char_to_symbol(&sym, text[at]) == 0) {
                evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), static_cast<u32>(length), at);
                return false;
            }
            const u32 want = seg.symbols[j];
            if (want == SIG1_SYM_ANY) {
                seg.symbols[j] = sym;
            } else if (want != SIG1_SYM_VAR && want != SIG1_SYM_QUERY && want != sym) {
                evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), static_cast<u32>(length), at);
                return false;
            }
        }
    }
    return true;
}

// Kind 9: the transmit template's runs with the identity code and the radio's own identity.
bool own_identity_list(const Sig1TxTemplate &t, u32 identity, Sig1SegmentList *list) {
    *list = Sig1SegmentList{};
    for (u32 r = 0; r < t.runs; ++r) {
        const Sig1Run &run = t.run[r];
        Sig1Segment s{};
        switch (run.type) {
        case 4: s.kind = 0; s.count = sig1_code_segment(identity, 0, s.symbols); break;
        case 1:
        case 0:
            s.kind = run.type == 1 ? 9 : 10;
            if (run.count > SIG1_SEGMENT_SYMBOLS) {
                evlog_record_input(SIG1_EVLOG_SEGMENTS, SYS_HERE(), run.count,
                                   SIG1_SEGMENT_SYMBOLS);
                return false;
            }
            s.count = sig1_own_id_digits(s.symbols, run.count);
            break;
        case 3: {
            u32 entries = 1;
            while (r + 1 < t.runs && t.run[r + 1].type == 3) {
                ++entries;
                ++r;
            }
            s.kind = 11;
            if (entries - 1 > SIG1_SEGMENT_SYMBOLS) {
                evlog_record_input(SIG1_EVLOG_SEGMENTS, SYS_HERE(), entries - 1,
                                   SIG1_SEGMENT_SYMBOLS);
                return false;
            }
            for (u32 i = 0; i + 1 < entries; ++i) {
                s.symbols[s.count++] = SIG1_SYM_GAP;
            }
            break;
        }
        default:
            continue;
        }
        if (list->count == SIG1_SEGMENTS) {
            evlog_record_input(SIG1_EVLOG_SEGMENTS, SYS_HERE(), list->count + 1, SIG1_SEGMENTS);
            return false;
        }
        list->seg[list->count++] = s;
    }
    return true;
}

// The dial text as one segment of kind 6: false when it holds a character outside the alphabet.
bool dial_segment(Sig1SegmentList *list) {
    *list = Sig1SegmentList{};
    Sig1Segment &s = list->seg[0];
    s.kind = 6;
    for (u32 i = 0; g_dial.text[i] != '\0'; ++i) {
        if (sig1_char_to_symbol(&s.symbols[i], g_dial.text[i]) == 0) {
            evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), i + 1, i);
            return false;
        }
        ++s.count;
    }
    list->count = 1;
    return true;
}

bool fixed_sequence_network(u16 network) {
    u32 fixed = 0;
    if (db_initialised() && db_is_open(1)) {
        DbHandle *h = db_get_handle(1, nullptr);
        if (h != nullptr) {
            if (db_has_instance(h, kNetFixedSequence, network)) {
                fixed = db_read_field(h, kNetFixedSequence, network, 0, 8, false, false);
            }
            db_handle_release(&h);
        }
    }
    return fixed == 1;
}

}  // namespace

void sig1_set_dial_text(const TaskMessage *message) {
    g_dial = DialText{};
    if (message == nullptr || message->length < 12) {
        return;
    }
    const u8 *m = reinterpret_cast<const u8 *>(message);
    g_dial.flag = m[8];
    const u32 room =
        std::min<u32>(static_cast<u32>(message->length) - 9u, SIG1_SEGMENT_SYMBOLS + 1);
    const size_t n = strnlen(reinterpret_cast<const char *>(m + 9), room);
    if (n > SIG1_SEGMENT_SYMBOLS) {
        g_dial.too_long = true;
        return;
    }
    std::memcpy(g_dial.text, m + 9, n);
    g_dial.text[n] = '\0';
}

bool sig1_build_request(const SignalTxDescriptor &d, Sig1Pending *out, u32 *silent_gaps) {
    *out = Sig1Pending{};
    *silent_gaps = 0;
    u16 network = 0xFFFF;
    if (systab_get_table_network(&network) == 0) {
        return false;
    }
    Sig1SegmentList list{};
    u32 kind = d.kind;
    if (kind == 0) {
        if (g_dial.too_long) {
            evlog_record_input(SIG1_EVLOG_TEXT, SYS_HERE(), SIG1_SEGMENT_SYMBOLS + 1, 0);
            return false;
        }
        if (g_dial.flag != 0 && g_dial.text[0] != '\0') {
            if (!dial_segment(&list)) {
                return false;
            }
            fill_number(&list, d.arg_a, d.arg_b);
            return join(list, out) && out->count != 0;
        }
        kind = 3;
    }
    if (kind == 1) {
        if (fixed_sequence_network(network)) {
            out->count = 1;
            out->symbols[0] = 6;
            out->classes[0] = class_of(13, true);
            return true;
        }
        kind = 3;
    }
    switch (kind) {
    case 6: {
        const char *text = g.text_of != nullptr ? g.text_of(d.arg1) : nullptr;
        return text != nullptr && text[0] != '\0' && text_sequence(text, d.arg_a, d.arg_b, out) &&
               out->count != 0;
    }
    case 2: {
        const Sig1ClassData &c = sig1_class_data();
        if (c.second_code == SIG1_SYM_SILENT) {
            return false;
        }
        out->count = 1;
        out->symbols[0] = c.second_code;
        out->classes[0] = class_of(12, true);
        return true;
    }
    case 3:
    case 5:
        if (!sig1_call_format_list(d.arg_word, &list, silent_gaps)) {
            return false;
        }
        break;
    case 4:
    case 7: {
        if (kind == 4 && d.arg_word == 0) {
            return false;
        }
        Sig1TxTemplate t{};
        sig1_read_tx_template(network, &t);
        if (!sig1_template_list(t, d.arg_word, &list, silent_gaps)) {
            return false;
        }
        if (kind == 7 &&
            !match_text(&list, g.text_of != nullptr ? g.text_of(d.arg1) : nullptr)) {
            return false;
        }
        break;
    }
    case 9: {
        Sig1TxTemplate t{};
        sig1_read_tx_template(network, &t);
        if (!own_identity_list(t, d.arg_word, &list)) {
            return false;
        }
        return join(list, out) && out->count != 0;
    }
    default:
        evlog_record_input(SIG1_EVLOG_NOT_KEPT, SYS_HERE(), d.kind, 0);
        return false;
    }
    fill_number(&list, d.arg_a, d.arg_b);
    if (!join(list, out) || out->count == 0) {
        *silent_gaps = 0;
        return false;
    }
    return true;
}

void sig1_tx_request(const SignalTxDescriptor *d) {
    Request r{};
    r.value = d->value;
    r.slot = d->client_slot;
    r.emergency = bit(d->options, SYSTAB_OPT_EMERGENCY);
    r.priority = bit(d->options, SYSTAB_OPT_PRIORITY);
    if (g.pending) {
        plain_channel(r, 0x1000);
        return;
    }
    if (d->kind == 8 || d->kind == 10) {
        plain_channel(r, 0x800);
        return;
    }
    const Sig1ClassData &c = sig1_class_data();
    u16 network = 0xFFFF;
    if (systab_get_table_network(&network) == 0 || c.valid == 0) {
        plain_channel(r, 0x800);
        return;
    }
    const bool no_lead = (d->options & SYSTAB_OPT_13) != 0;
    Sig1Pending s{};
    u32 silent = 0;
    if (!sig1_build_request(*d, &s, &silent)) {
        plain_channel(r, 0x800);
        return;
    }
    g.seq = s;
    g.pending = true;
    g.request = r;
    g.silent_option = silent != 0 && (c.system_flags & 0x80u) != 0 ? 1 : 0;
    const SigCallOps &ops = sig_call_ops();
    if (ops.submit_request == nullptr) {
        g.pending = false;
        return;
    }
    ops.submit_request(r.value, r.slot, 2, SIG1_MODE_CLASS, no_lead ? 0 : c.lead_delay,
                       d->kind == 2 ? c.tail_delay : 0, 0, r.emergency, r.priority,
                       sig1_tx_granted);
}

void sig1_tx_granted(u32 result) {
    if (result != 0 && g.pending) {
        const Sig1ClassData &c = sig1_class_data();
        const u32 silent = g.silent_option != 0 && sig1_squelch_state() != 0 ? 1 : 0;
        u32 group_sent = 0;
        if (sig1_build_dsp_sequence(g.seq, c, silent, g.record, &group_sent) == 0) {
            const SigCallOps &ops = sig_call_ops();
            if (ops.end_request != nullptr) {
                ops.end_request(SIG1_MODE_CLASS, 1);
            }
        } else {
            sig1_send_dsp_sequence();
            if (group_sent != 0) {
                msg_send_byte(TASK_PERS, SIG1_NOTE_GROUP_SENT, 0);
            }
            if (g.end == nullptr) {
                g.end = tmr_create_callback(end_expired);
            }
            tmr_start(g.end, record_ms(g.record));
        }
    }
    g.pending = false;
    g.silent_option = 0;
    g.seq = Sig1Pending{};
}

void sig1_send_dsp_sequence(void) {
    if (audio_participant_is_ready(AUDIO_PART_SIGCLS_TX) != 0) {
        dsp_send_cmd64(g.record);
    }
}

void sig1_set_text_source(const char *(*text_of)(u32 handle)) { g.text_of = text_of; }
bool sig1_tx_pending(void) { return g.pending; }
const u8 *sig1_dsp_record(void) { return g.record; }

void sig1_tx_reset_for_tests(void) {
    const auto text_of = g.text_of;
    if (g.end != nullptr) {
        tmr_delete(&g.end);
    }
    g = State{};
    g.text_of = text_of;
    g_dial = DialText{};
}
