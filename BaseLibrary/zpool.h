// BaseLibrary/zpool.h: the fixed memory pool that zlib's inflate draws on.
//
// zlib asks its allocator for exactly two kinds of block per inflate stream: its inflate state
// and its 32 KB sliding window. The pool holds three of each in static memory, so up to three
// streams inflate at a time without touching the heap. Hand the two hooks to zlib:
//     strm.zalloc = zpool_alloc; strm.zfree = zpool_free; strm.opaque = Z_NULL;
//
// The state's size belongs to the zlib in use; the pool asks that zlib once, at its first
// request, and serves exactly that size (at most ZPOOL_STATE_RESERVE bytes).
//
// Failures: a request of any other size, or of a size whose three blocks are all in use, is
// recorded with evlog_record and answered with null, which zlib reports as Z_MEM_ERROR. Freeing
// a block that is not in use, or a pointer that is no block of the pool, is recorded.
//
// Calls: one task at a time (the over-the-air programming task); nothing is locked.
#pragma once
#include <zlib.h>

#include "platform/types.h"

constexpr u32 ZPOOL_SLOTS = 3;
constexpr u32 ZPOOL_WINDOW_BYTES = 32768;   // the window of windowBits 15
constexpr u32 ZPOOL_STATE_RESERVE = 8192;   // room of each state block

// zlib's allocation hook: items * size bytes from the pool, or null.
voidpf zpool_alloc(voidpf opaque, uInt items, uInt size);
// zlib's release hook.
void zpool_free(voidpf opaque, voidpf address);

// The inflate state's size of the zlib in use (found at the first call).
u32 zpool_state_bytes(void);

// Event lines.
enum : s32 {
    ZPOOL_EVLOG_REFUSED = 41,       // (requested bytes, state bytes): no block of that size free
    ZPOOL_EVLOG_STATE_FREE = 63,    // (slot, 0): a state block freed that was not in use
    ZPOOL_EVLOG_WINDOW_FREE = 71,   // (slot, 0): a window block freed that was not in use
    ZPOOL_EVLOG_FOREIGN = 78,       // (low 32 bits of the pointer, 0): not a block of the pool
    ZPOOL_EVLOG_STATE_SIZE = 90,    // (state bytes, reserve): zlib's state does not fit
};
