// features/signalling/sig1_tx.cpp
#include "features/signalling/sig1_tx.h"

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
    Request request;
    u8 record[SIG1_DSP_RECORD_BYTES];
    const char *(*text_of)(u32 handle);
    Timer *end;
};
State g{};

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
    switch (d->kind) {
    case 6: {
        const char *text = g.text_of != nullptr ? g.text_of(d->arg1) : nullptr;
        if (text == nullptr || text[0] == '\0' || !text_sequence(text, d->arg_a, d->arg_b, &s)) {
            s.count = 0;
        }
        break;
    }
    case 2:
        if (c.second_code != SIG1_SYM_SILENT) {
            s.count = 1;
            s.symbols[0] = c.second_code;
            s.classes[0] = 5;  // segment kind 12
        }
        break;
    case 1: {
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
        if (fixed == 1) {
            s.count = 1;
            s.symbols[0] = 6;
            s.classes[0] = 4;  // segment kind 13
            break;
        }
        evlog_record_input(SIG1_EVLOG_NOT_KEPT, SYS_HERE(), d->kind, 0);
        break;
    }
    default:
        evlog_record_input(SIG1_EVLOG_NOT_KEPT, SYS_HERE(), d->kind, 0);
        break;
    }
    if (s.count == 0) {
        plain_channel(r, 0x800);
        return;
    }
    g.seq = s;
    g.pending = true;
    g.request = r;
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
        const u32 silent = (c.system_flags & 0x80u) != 0 && sig1_squelch_state() != 0 ? 1 : 0;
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
}
