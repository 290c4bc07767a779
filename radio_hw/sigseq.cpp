// radio_hw/sigseq.cpp
//
// Boyer-Moore over the alphabet {1, 2}: a bad-symbol table (last position of each symbol in the
// pattern) and a strong good-suffix table whose entry 0 is the pattern's period, the shift after a
// full match, so overlapping matches are found.
#include "radio_hw/sigseq.h"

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
