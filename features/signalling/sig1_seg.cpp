// features/signalling/sig1_seg.cpp: the segments of class-1 transmit sequences, read from the
// programmed call formats (0x131), identity records (0x14C), code records (0x11E), the system's
// transmit template and its identity lists. Programmed data that does not fit a segment or a list
// refuses the sequence with an event; it never stops the radio.
#include <algorithm>

#include "features/signalling/sig1_tx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kCallFormat = 0x13102;  // + segment index 0..8
constexpr u32 kCodeSymbols = 0x11E02;

bool db1_ready() { return db_initialised() && db_is_open(1); }

bool db1_value(u32 id, u32 instance, u32 *out) {
    if (!db1_ready() || instance > 0xFFFF || !db_has_instance(nullptr, id, instance)) {
        return false;
    }
    *out = db_read_field(nullptr, id, static_cast<u16>(instance), 0, 32, false, false);
    return true;
}

// Up to 12 symbols of an array field (0 when absent).
u32 db1_symbols(u32 id, u32 instance, u32 out[SIG1_SEGMENT_SYMBOLS]) {
    if (!db1_ready() || instance > 0xFFFF || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    const u8 count = db_field_element_count(nullptr, id, static_cast<u16>(instance));
    const u16 n = static_cast<u16>(std::min<u32>(count, SIG1_SEGMENT_SYMBOLS));
    return n == 0 ? 0
                  : db_read_array(nullptr, id, static_cast<u16>(instance), n, DB_OUT_32, out,
                                  false);
}

bool append(Sig1SegmentList *list, const Sig1Segment &s) {
    if (list->count == SIG1_SEGMENTS) {
        evlog_record_input(SIG1_EVLOG_SEGMENTS, SYS_HERE(), list->count + 1, SIG1_SEGMENTS);
        return false;
    }
    list->seg[list->count++] = s;
    return true;
}

bool separators(u32 kind, u32 n, Sig1Segment *s) {
    *s = Sig1Segment{};
    s->kind = kind;
    if (n > SIG1_SEGMENT_SYMBOLS) {
        evlog_record_input(SIG1_EVLOG_SEGMENTS, SYS_HERE(), n, SIG1_SEGMENT_SYMBOLS);
        return false;
    }
    for (u32 i = 0; i < n; ++i) {
        s->symbols[i] = SIG1_SYM_GAP;
    }
    s->count = n;
    return true;
}

u32 list_symbols(const Sig1SegmentList &list) {
    u32 n = 0;
    for (u32 i = 0; i < list.count; ++i) {
        n += list.seg[i].count;
    }
    return n;
}

char symbol_char(u32 symbol) {
    static const char kChars[] = "0123456789ABCDEF-GVQX";
    return symbol < sizeof kChars - 1 ? kChars[symbol] : '\0';
}

}  // namespace

u32 sig1_code_segment(u32 identity, u32 set, u32 out[SIG1_SEGMENT_SYMBOLS]) {
    u32 field = 0;
    switch (set) {
    case 0: field = 0x14C00; break;
    case 10: field = 0x14C01; break;
    case 9: field = 0x14C02; break;
    case 8: field = 0x14C03; break;
    default: return 0;
    }
    u32 code = 0;
    if (!db1_value(field, identity, &code)) {
        return 0;
    }
    return db1_symbols(kCodeSymbols, code, out);
}

bool sig1_call_format_list(u32 call, Sig1SegmentList *list, u32 *flag) {
    *list = Sig1SegmentList{};
    *flag = 0;
    for (u32 i = 0; i < SIG1_SEGMENTS; ++i) {
        Sig1Segment s{};
        s.kind = i;
        if ((i & 1u) == 0) {
            s.count = db1_symbols(kCallFormat + i, call, s.symbols);
        } else {
            u32 n = 0;
            (void)db1_value(kCallFormat + i, call, &n);
            if (!separators(i, n, &s)) {
                return false;
            }
        }
        list->seg[list->count++] = s;
    }
    *flag = list->seg[0].count != 0 ? 1 : 0;
    return true;
}

u32 sig1_own_id_digits(u32 out[SIG1_SEGMENT_SYMBOLS], u32 run) {
    run = std::min<u32>(run, SIG1_SEGMENT_SYMBOLS);
    const Sig1IdList *lists = nullptr;
    const u32 n = sig1_id_lists(&lists);
    const Sig1IdList *own = nullptr;
    for (u32 i = 0; i < n; ++i) {
        if (lists[i].value == 1) {
            own = &lists[i];
        }
    }
    const u32 count = own != nullptr ? own->count : 0;
    for (u32 i = 0; i < run; ++i) {
        // Position i of the run holds digit (count - run + i) of the list, when there is one.
        const u32 from = i + count;
        out[i] = from >= run ? own->symbols[from - run] : 0;
    }
    return run;
}

bool sig1_template_list(const Sig1TxTemplate &t, u32 identity, Sig1SegmentList *list, u32 *flag) {
    *list = Sig1SegmentList{};
    *flag = 0;
    u32 code_segment = SIG1_SEGMENTS;  // index of the set-0 segment
    for (u32 r = 0; r < t.runs; ++r) {
        const Sig1Run &run = t.run[r];
        Sig1Segment s{};
        switch (run.type) {
        case 0: s.kind = 10; s.count = sig1_code_segment(identity, 10, s.symbols); break;
        case 1: s.kind = 9; s.count = sig1_code_segment(identity, 9, s.symbols); break;
        case 2: s.kind = 8; s.count = sig1_code_segment(identity, 8, s.symbols); break;
        case 4:
            s.kind = 0;
            s.count = sig1_code_segment(identity, 0, s.symbols);
            code_segment = list->count;
            break;
        case 3: {
            // Consecutive type-3 entries make one run of separators, once symbols precede it.
            u32 entries = 1;
            while (r + 1 < t.runs && t.run[r + 1].type == 3) {
                ++entries;
                ++r;
            }
            if (list_symbols(*list) == 0) {
                continue;
            }
            if (!separators(11, entries, &s)) {
                return false;
            }
            break;
        }
        default:
            continue;
        }
        if (!append(list, s)) {
            return false;
        }
    }
    for (u32 i = code_segment + 1; i < list->count; ++i) {
        if (list->seg[i].count != 0) {
            *flag = 1;
        }
    }
    return true;
}

u32 sig1_template_text(u16 network, u32 identity, char *text, u32 max) {
    if (max != 0) {
        text[0] = '\0';
    }
    Sig1TxTemplate t{};
    sig1_read_tx_template(network, &t);
    Sig1SegmentList list{};
    u32 flag = 0;
    if (!sig1_template_list(t, identity, &list, &flag)) {
        return 0;
    }
    const u32 n = list_symbols(list);
    if (n == 0 || n >= max) {
        return 0;
    }
    u32 at = 0;
    for (u32 i = 0; i < list.count; ++i) {
        for (u32 j = 0; j < list.seg[i].count; ++j) {
            const char c = symbol_char(list.seg[i].symbols[j]);
            if (c == '\0') {
                evlog_record_input(SIG1_EVLOG_NO_CHAR, SYS_HERE(), list.seg[i].symbols[j], 0);
                text[0] = '\0';
                return 0;
            }
            text[at++] = c;
        }
    }
    text[at] = '\0';
    return at;
}
