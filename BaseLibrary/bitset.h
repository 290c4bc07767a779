// BaseLibrary/bitset.h: bitsets of u16 words and a pool of up to 32 small identifiers.
//
// Bitset: bit n is bit (n mod 16), counted from the least significant bit, of word n / 16.
// Calls: bitsets from any context, guarded by their owner. The identifier pool masks every
// interrupt (processor interrupt level 15) while it allocates or frees, and calls its hooks
// inside that section, so a hook must be short and must not block.
#pragma once
#include "platform/types.h"

// Zero-filled room for nbits bits from the checked heap: (nbits + 15) / 16 words. The caller
// frees it with mem_free.
u16 *bits_alloc(u32 nbits);
void bits_set(u16 *bits, u32 n);
void bits_clear(u16 *bits, u32 n);
int bits_test(const u16 *bits, u32 n);  // 0 or 1
// The first bit at or after start and below count that is clear (find_set 0) or set (find_set 1);
// count when there is none, 0 when count is 0.
u32 bits_find(const u16 *bits, u32 start, u32 count, int find_set);

using IdPoolHook = void (*)(void);

struct IdPool {
    u32 busy;              // bit i set while identifier i is allocated
    u32 size;              // identifiers 0 to size - 1; at most IDPOOL_MAX
    IdPoolHook on_first;   // when the pool goes from none allocated to one
    IdPoolHook on_empty;   // when the last one is freed, and once at initialisation
};
constexpr u32 IDPOOL_MAX = 32;
constexpr s32 IDPOOL_EVLOG_SIZE = 51;  // idpool_init above IDPOOL_MAX, cut to it (size, IDPOOL_MAX)

// A size above 32 is recorded and cut to 32. Calls on_empty (when set); returns the size.
u32 idpool_init(IdPool *pool, u32 size, IdPoolHook on_first, IdPoolHook on_empty);
void idpool_disable(IdPool *pool);  // every later allocation fails
// The lowest free identifier, or -1 when none is free.
s32 idpool_alloc(IdPool *pool);
// Frees identifier id; values that are not identifiers of the pool are ignored.
void idpool_free(IdPool *pool, u32 id);
