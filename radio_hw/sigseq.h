// radio_hw/sigseq.h: the pattern search of the signalling sequences.
//
// Sequences are byte strings of the symbols 1 and 2 closed by a zero byte. sigseq_find finds
// every occurrence of a pattern of at most SIGSEQ_PATTERN_MAX symbols in a data string, the
// overlapping ones included, and stores their start positions, at most the caller's capacity.
//
// Calls: any task; no state.
#pragma once
#include "platform/types.h"

constexpr u32 SIGSEQ_PATTERN_MAX = 50;

struct SigseqResult {
    u32 count;       // out: positions stored
    u32 *positions;  // the caller's array; null: nothing is searched
    u32 capacity;    // the array's length; the search stops when it is full
};

// 1 when anything was found, else 0. A pattern that is empty, longer than 50 symbols or holds a
// byte other than 1 and 2 matches nothing; a data byte other than 1 and 2 matches no symbol.
int sigseq_find(const u8 *pattern, const u8 *data, SigseqResult *result);
