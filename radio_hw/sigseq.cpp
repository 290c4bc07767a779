// radio_hw/sigseq.cpp
//
// The pattern search is Boyer-Moore over the alphabet {1, 2}: a bad-symbol table (last position of each symbol in the
// pattern) and a strong good-suffix table whose entry 0 is the pattern's period, the shift after a
// full match, so overlapping matches are found.
#include "radio_hw/sigseq.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kSymbols = 3;  // byte values 0..2; 0 never occurs in a valid pattern

u32 length_of(const u8 *s) {
    u32 n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace

int sigseq_find(const u8 *pattern, const u8 *data, SigseqResult *result) {
    result->count = 0;
    if (result->positions == nullptr || result->capacity == 0) {
        return 0;
    }
    u32 m = 0;
    while (pattern[m] != 0) {
        if (m == SIGSEQ_PATTERN_MAX || pattern[m] > 2) {
            return 0;
        }
        ++m;
    }
    if (m == 0) {
        return 0;
    }
    const u32 n = length_of(data);

    // last[c]: one past the last position of symbol c in the pattern (0 when absent).
    u32 last[kSymbols] = {};
    for (u32 i = 0; i < m; ++i) {
        last[pattern[i]] = i + 1;
    }

    // Strong good-suffix table over positions 0..m; border[i] is the start of the widest border
    // of the suffix pattern[i..m).
    u32 shift[SIGSEQ_PATTERN_MAX + 1] = {};
    u32 border[SIGSEQ_PATTERN_MAX + 1] = {};
    u32 i = m;
    u32 j = m + 1;
    border[i] = j;
    while (i > 0) {
        while (j <= m && pattern[i - 1] != pattern[j - 1]) {
            if (shift[j] == 0) {
                shift[j] = j - i;
            }
            j = border[j];
        }
        --i;
        --j;
        border[i] = j;
    }
    j = border[0];
    for (i = 0; i <= m; ++i) {
        if (shift[i] == 0) {
            shift[i] = j;
        }
        if (i == j) {
            j = border[j];
        }
    }

    u32 s = 0;
    while (s + m <= n) {
        u32 k = m;  // compares pattern[k - 1] with data[s + k - 1]
        while (k > 0 && pattern[k - 1] == data[s + k - 1]) {
            --k;
        }
        if (k == 0) {
            result->positions[result->count++] = s;
            if (result->count == result->capacity) {
                break;
            }
            s += shift[0];
            continue;
        }
        const u8 c = data[s + k - 1];
        const u32 seen = c < kSymbols ? last[c] : 0;
        // The bad symbol lines up with its last occurrence left of the mismatch, if any.
        const u32 bad = seen < k ? k - seen : 1;
        const u32 good = shift[k];
        s += bad > good ? bad : good;
    }
    return result->count != 0 ? 1 : 0;
}

// ---- the working buffers ------------------------------------------------------------------------

namespace {

struct Buffers {
    bool allocated = false;
    SigseqBuffer seq[3] = {};
    SigseqList loaded = {};
};
Buffers g;

constexpr u32 kSizes[3] = {SIGSEQ_FIRST_BYTES, SIGSEQ_SECOND_BYTES, SIGSEQ_THIRD_BYTES};

SigseqBuffer *buffer(u32 i) {
    if (!g.allocated) {
        fatal(i, 0, SYS_HERE());
    }
    return &g.seq[i];
}

// extra symbols beyond len before the closing 0: 2 for the first buffer, 3 for the second.
void fill(SigseqBuffer *seq, u32 len, u32 extra) {
    const u32 largest = seq->size - extra - 1;
    if (len > largest) {
        evlog_record(SIGSEQ_EVLOG_FILL_TOO_LONG, SYS_HERE(), len, largest);
        len = largest;
    }
    std::memset(seq->bytes, 1, len + extra);
    seq->bytes[len + extra] = 0;
    seq->length = len;
}

void free_list(void) {
    SigseqNode *n = g.loaded.head;
    while (n != nullptr) {
        SigseqNode *next = n->next;
        mem_free(n);
        n = next;
    }
    g.loaded = SigseqList{};
}

}  // namespace

void sigseq_alloc(void) {
    if (g.allocated) {
        fatal(0, 0, SYS_HERE());
    }
    for (u32 i = 0; i < 3; ++i) {
        g.seq[i].bytes = static_cast<u8 *>(mem_calloc(kSizes[i], 1));
        if (g.seq[i].bytes == nullptr) {
            fatal(kSizes[i], i, SYS_HERE());
        }
        g.seq[i].size = kSizes[i];
        g.seq[i].length = 0;
    }
    g.allocated = true;
}

void sigseq_reset(void) {
    for (u32 i = 0; i < 3; ++i) {
        buffer(i)->length = 0;
    }
}

void sigseq_free(void) {
    for (SigseqBuffer &b : g.seq) {
        mem_free(b.bytes);
        b = SigseqBuffer{};
    }
    g.allocated = false;
    free_list();
}

SigseqBuffer *sigseq_first(void) { return buffer(0); }
SigseqBuffer *sigseq_second(void) { return buffer(1); }
SigseqBuffer *sigseq_third(void) { return buffer(2); }

void sigseq_fill_first(u32 len) { fill(buffer(0), len, 2); }
void sigseq_fill_second(u32 len) { fill(buffer(1), len, 3); }

void sigseq_clear(SigseqBuffer *seq) {
    if (seq == nullptr || seq->bytes == nullptr || seq->size < SIGSEQ_CLEAR_SYMBOLS + 1) {
        fatal(seq != nullptr ? seq->size : 0, 0, SYS_HERE());
    }
    std::memset(seq->bytes, 1, SIGSEQ_CLEAR_SYMBOLS);
    seq->bytes[SIGSEQ_CLEAR_SYMBOLS] = 0;
    seq->length = 0;
}

// ---- sequences loaded from the configuration -------------------------------------------------

namespace {

// At most SIGSEQ_LOAD_MAX symbols of an array field; 0 while database 1 is closed or the
// field has no such instance.
u32 read_symbols(u32 field, u16 index, u32 *out) {
    if (!db_is_open(1) || !db_has_instance(nullptr, field, index)) {
        return 0;
    }
    u32 n = db_field_element_count(nullptr, field, index);
    if (n > SIGSEQ_LOAD_MAX) {
        n = SIGSEQ_LOAD_MAX;
    }
    for (u32 i = 0; i < n; ++i) {
        out[i] = db_read_field(nullptr, field, index, static_cast<u16>(i), 32, false, false);
    }
    return n;
}

u32 read_value(u32 field, u16 index) {
    if (!db_is_open(1) || !db_has_instance(nullptr, field, index)) {
        return 0;
    }
    return db_read_field(nullptr, field, index, 0, 32, false, false);
}

}  // namespace

u32 sigseq_count_of(u16 index, u32 *out, u32 type) {
    if (type > 7 || (type & 1) == 0) {
        fatal(type, 0, SYS_HERE());
    }
    u32 count = read_value(SIGSEQ_FIELD_TYPE0 + type, index);
    if (count > SIGSEQ_LOAD_MAX) {
        evlog_record_input(SIGSEQ_EVLOG_COUNT_TOO_BIG, SYS_HERE(), type, count);
        count = SIGSEQ_LOAD_MAX;
    }
    for (u32 i = 0; i < count; ++i) {
        out[i] = SIGSEQ_COUNT_SYMBOL;
    }
    out[count] = SIGSEQ_END;
    return count;
}

u32 sigseq_load(u16 index, u32 *out, u32 type) {
    if (type > 8 || (type & 1) != 0) {
        fatal(type, 0, SYS_HERE());
    }
    const u32 n = read_symbols(SIGSEQ_FIELD_TYPE0 + type, index, out);
    out[n] = SIGSEQ_END;
    return n;
}

u32 sigseq_load_set(u16 index, SigseqSet *set) {
    u32 total = 0;
    for (u32 t = 0; t < SIGSEQ_SET_TYPES; ++t) {
        const u32 n = (t & 1) == 0 ? sigseq_load(index, set->seq[t], t)
                                   : sigseq_count_of(index, set->seq[t], t);
        if (t == 0) {
            set->present = n != 0 ? 1 : 0;
        }
        total += n;
    }
    return total;
}

u32 sigseq_load_by_kind(u16 index, u32 *out, u32 kind) {
    u32 field = 0;
    switch (kind) {
    case 8: field = SIGSEQ_FIELD_KIND8; break;
    case 0: field = SIGSEQ_FIELD_KIND0; break;
    case 9: field = SIGSEQ_FIELD_KIND9; break;
    case 10: field = SIGSEQ_FIELD_KIND10; break;
    default: fatal(kind, 0, SYS_HERE());
    }
    const u32 at = read_value(field, index);
    u32 n = 0;
    if (at != 0 && at <= 0xFFFF) {
        n = read_symbols(SIGSEQ_FIELD_SYMBOLS, static_cast<u16>(at), out);
    }
    out[n] = SIGSEQ_END;
    return n;
}

// ---- the list of loaded sequences ------------------------------------------------------------

u32 sigseq_list_add(u32 field, u16 index, u32 value) {
    auto *node = static_cast<SigseqNode *>(mem_calloc(1, sizeof(SigseqNode)));
    if (node == nullptr) {
        return 0;
    }
    node->count = read_symbols(field, index, node->symbols);
    node->value = value;
    node->prev = g.loaded.tail;
    if (g.loaded.tail != nullptr) {
        g.loaded.tail->next = node;
    } else {
        g.loaded.head = node;
    }
    g.loaded.tail = node;
    return 1;
}

const SigseqList *sigseq_loaded_list(void) { return &g.loaded; }

u32 sigseq_list_latest(u32 *out, const SigseqList *list, u32 count) {
    if (count > SIGSEQ_LOAD_MAX) {
        count = SIGSEQ_LOAD_MAX;
    }
    for (u32 i = 0; i < count; ++i) {
        out[i] = 0;
    }
    out[count] = SIGSEQ_END;
    const SigseqNode *n = list != nullptr ? list->tail : nullptr;
    while (n != nullptr && (n->count == 0 || n->value != 1)) {
        n = n->prev;
    }
    if (n == nullptr) {
        return 0;
    }
    const u32 take = n->count < count ? n->count : count;
    for (u32 i = 0; i < take; ++i) {
        out[count - take + i] = n->symbols[n->count - take + i];
    }
    return 1;
}
