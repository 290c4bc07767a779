// radio_hw/sigseq.h: the signalling sequences: three working buffers, the sequences loaded from
// the configuration, the list of loaded sequences, and the pattern search.
//
// Working sequences are byte strings of the symbols 1 and 2 closed by a zero byte. sigseq_find
// finds every occurrence of a pattern of at most SIGSEQ_PATTERN_MAX symbols in a data string, the
// overlapping ones included, and stores their start positions, at most the caller's capacity.
//
// Loaded sequences are arrays of u32 symbols closed by SIGSEQ_END; at most SIGSEQ_LOAD_MAX
// symbols are taken from a configuration field, so every loaded sequence fits
// SIGSEQ_LOADED_WORDS words. A count the configuration gives above that is taken as the maximum
// (recorded).
//
// Calls: the buffers and the list belong to the task of the signalling classes; the loaders and
// the search run in any task and keep no state.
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

// ---- the working buffers ------------------------------------------------------------------------

constexpr u32 SIGSEQ_FIRST_BYTES = 52;
constexpr u32 SIGSEQ_SECOND_BYTES = 52;
constexpr u32 SIGSEQ_THIRD_BYTES = 96;
constexpr u32 SIGSEQ_CLEAR_SYMBOLS = 51;  // sigseq_clear: 51 symbols 1 and the closing 0

struct SigseqBuffer {
    u8 *bytes;   // size bytes
    u32 size;
    u32 length;
};

void sigseq_alloc(void);  // the three buffers, zero-filled, lengths 0; a second call is fatal
void sigseq_reset(void);  // lengths 0
void sigseq_free(void);   // the buffers and the list of loaded sequences
SigseqBuffer *sigseq_first(void);
SigseqBuffer *sigseq_second(void);
SigseqBuffer *sigseq_third(void);
// len + 2 (first) or len + 3 (second) symbols 1 and a closing 0; length := len. A len that does
// not fit the buffer is taken as the largest that does (recorded).
void sigseq_fill_first(u32 len);
void sigseq_fill_second(u32 len);
void sigseq_clear(SigseqBuffer *seq);

// ---- sequences loaded from the configuration -------------------------------------------------

constexpr u32 SIGSEQ_END = 21;           // closes a loaded sequence
constexpr u32 SIGSEQ_COUNT_SYMBOL = 16;  // the symbol a count field stands for
constexpr u32 SIGSEQ_LOAD_MAX = 12;
constexpr u32 SIGSEQ_LOADED_WORDS = SIGSEQ_LOAD_MAX + 1;
constexpr u32 SIGSEQ_SET_TYPES = 9;

// Database 1 fields: the arrays of the even types and the counts of the odd types.
constexpr u32 SIGSEQ_FIELD_TYPE0 = 0x13102;  // type t: 0x13102 + t (t = 0 .. 8)
constexpr u32 SIGSEQ_FIELD_SYMBOLS = 0x11E02;
constexpr u32 SIGSEQ_FIELD_KIND0 = 0x14C00;
constexpr u32 SIGSEQ_FIELD_KIND10 = 0x14C01;
constexpr u32 SIGSEQ_FIELD_KIND9 = 0x14C02;
constexpr u32 SIGSEQ_FIELD_KIND8 = 0x14C03;

struct SigseqSet {
    u32 present;  // 1 when the first sequence is not empty
    u32 seq[SIGSEQ_SET_TYPES][SIGSEQ_LOADED_WORDS];
};

// Odd types 1, 3, 5, 7: as many symbols 16 as the count field at index holds, then SIGSEQ_END;
// returns the count. Another type is fatal.
u32 sigseq_count_of(u16 index, u32 *out, u32 type);
// Even types 0 .. 8: the array field at index, then SIGSEQ_END; returns the count (0 and just
// SIGSEQ_END while database 1 is closed). Another type is fatal.
u32 sigseq_load(u16 index, u32 *out, u32 type);
// The nine sequences of a set; returns their total length.
u32 sigseq_load_set(u16 index, SigseqSet *set);
// Kind 8, 0, 9 or 10 names the index field; the symbols of field 0x11E02 at the index it holds.
// A zero index gives 0 and just SIGSEQ_END. Another kind is fatal.
u32 sigseq_load_by_kind(u16 index, u32 *out, u32 kind);

// ---- the list of loaded sequences ------------------------------------------------------------

struct SigseqNode {
    SigseqNode *prev;
    SigseqNode *next;
    u32 symbols[SIGSEQ_LOAD_MAX];
    u32 count;
    u32 value;
};

struct SigseqList {
    SigseqNode *head;
    SigseqNode *tail;
};

// Loads field at index (at most 12 symbols) and appends it with value to the list of loaded
// sequences. 0 when no memory was left (nothing is added), else 1.
u32 sigseq_list_add(u32 field, u16 index, u32 value);
const SigseqList *sigseq_loaded_list(void);
// The latest entry of list (from the end) with symbols and value 1, right-aligned into count
// words padded with 0 at the front (its first symbols are dropped when it is longer), then
// SIGSEQ_END at out[count]; count above SIGSEQ_LOAD_MAX is taken as SIGSEQ_LOAD_MAX. Returns 1
// when an entry was found; without one out holds count zeros and SIGSEQ_END.
u32 sigseq_list_latest(u32 *out, const SigseqList *list, u32 count);

enum : s32 {
    SIGSEQ_EVLOG_FILL_TOO_LONG = 1598,  // a fill longer than its buffer (len, largest)
    SIGSEQ_EVLOG_COUNT_TOO_BIG = 1599,  // a configured count above 12 (type, count)
};
