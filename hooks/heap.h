// hooks/heap.h: the checked heap. All dynamic memory of the firmware comes from here.
//
// Every block carries a header (the address of the allocating call and of its caller, links,
// size, magic) and a trailer byte after the payload. A free checks both, poisons the payload
// and parks the block in a quarantine of HEAP_QUARANTINE_BYTES; only when the block leaves the
// quarantine does it go back to the C library's allocator (platform/libc), after a check that
// nothing wrote into it while it was free. Double frees, frees of foreign pointers, overruns
// past the payload and writes after free all end in fatal(), with the recorded addresses of the
// allocating call as code and aux where the block is known.
//
// The allocator below runs on one fixed region (LIBC_HEAP_REGION_BYTES) under the scheduler
// lock, so allocation is allowed anywhere the scheduler lock may be taken: any thread, a DSR,
// an alarm function, and while a message is reserved.
//
// Objects: firmware code creates objects with mem_new<T>(args...) and ends them with
// mem_delete(p); the global operators new and delete stay the host's (tests and the stand-ins
// share the process). A type that must be created with plain new-expressions declares
// class-level operators on mem_new(size) and mem_delete_sized(p, size).
#pragma once
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/types.h"

constexpr u16 HEAP_MAGIC_LIVE = 0xC1E5;
constexpr u16 HEAP_MAGIC_FREED = 0xF1EA;
constexpr u8 HEAP_TRAILER = 0x9E;
constexpr u64 HEAP_POISON = 0x0C562163AE2B0D39;  // stored big-endian in every poisoned word
constexpr u32 HEAP_QUARANTINE_BYTES = 262'144;

// The header is 48 bytes on the host (pointers are 8 bytes, and the payload keeps the host
// allocator's 16-byte alignment); a block costs its size + HEAP_BLOCK_OVERHEAD_BYTES.
constexpr size_t HEAP_HEADER_BYTES = 48;
constexpr size_t HEAP_BLOCK_OVERHEAD_BYTES = HEAP_HEADER_BYTES + 1;
constexpr size_t HEAP_SIZE_MAX = 0xFFFFFFFFu - HEAP_BLOCK_OVERHEAD_BYTES;  // sizes are u32

// Start-up, before the first allocation: clears the statistics and the quarantine's count and
// empties both lists. Blocks allocated before are forgotten, not freed.
void mem_heap_init(void);

// A block of size bytes, 16-byte aligned, not cleared; when size is 8 or more its first 8-byte
// word and the last whole 8-byte word below size hold HEAP_POISON. Never null: a request the
// allocator cannot meet is fatal (code size).
void *mem_alloc(size_t size);

// count * size bytes, cleared. A product that overflows, or a size beyond HEAP_SIZE_MAX, is
// fatal (count, size): never a short block.
void *mem_calloc(size_t count, size_t size);

// Takes the block back; null is ignored. Fatal (code, aux):
//   pointer outside the heap region          (pointer, 0)
//   freed already, not a block, trailer hit  (allocating call, its caller)
//   statistics out of step                   (0, 0)
// and, when the block later leaves the quarantine, a write into it while it was free
// (allocating call, its caller).
void mem_free(void *p);

// The break of the heap region: the old break, or (void *)-1 with errno ENOMEM when the new
// break would leave the region. The caller holds the scheduler lock (fatal (0, 0) otherwise).
void *heap_sbrk(ptrdiff_t increment);

struct MemHeapStats {
    u32 live_blocks;
    u32 live_bytes;          // sum of the live blocks' sizes
    u32 largest_block;       // largest size ever allocated
    u32 highest_blocks;      // highest live block count
    u32 highest_live_bytes;  // highest live bytes
    u32 quarantine_bytes;    // freed blocks not yet returned, sizes + HEAP_BLOCK_OVERHEAD_BYTES
    u32 quarantine_blocks;
    bool steady;             // the quarantine has passed HEAP_QUARANTINE_BYTES once: from now
                             // on every free returns at least one old block
};
void mem_heap_stats(MemHeapStats *out);

// ---------------------------------------------------------------------------------------------
// Allocation with the caller named by the wrapper: caller is recorded as the allocating call,
// and the return address of the frame `frame` (the wrapper's own frame) as its caller.
void *mem_alloc_as(size_t size, const void *caller, void *frame);

// The allocation operator: mem_alloc, recording the caller of mem_new.
[[gnu::noinline]] inline void *mem_new(size_t size) {
    return mem_alloc_as(size, __builtin_return_address(0), __builtin_frame_address(0));
}

// The release operator: offers p first to the registered pool owner (the Bluetooth layer's
// pool), which releases it and answers nonzero when p lies in its pool; otherwise mem_free.
void mem_delete(void *p);
// The pool owner the release operators ask first (null: none). Registered once at start.
using MemPoolFreeFn = int (*)(void *p);
void mem_set_pool_owner(MemPoolFreeFn free_if_owned);

// The sized release operator: mem_free, the size ignored.
void mem_delete_sized(void *p, size_t size);

// Creates a T on the checked heap; the allocating call recorded is the call of mem_new.
template <class T, class... Args>
[[gnu::noinline]] T *mem_new(Args &&...args) {
    void *p = mem_alloc_as(sizeof(T), __builtin_return_address(0), __builtin_frame_address(0));
    return ::new (p) T(std::forward<Args>(args)...);
}

// Ends an object made by mem_new<T>; null is ignored.
template <class T>
void mem_delete(T *p) {
    if (p == nullptr) {
        return;
    }
    p->~T();
    mem_delete(static_cast<void *>(const_cast<std::remove_cv_t<T> *>(p)));
}

// Arrays: n value-initialised Ts behind a 16-byte cookie that holds n.
constexpr size_t HEAP_ARRAY_COOKIE_BYTES = 16;
template <class T>
[[gnu::noinline]] T *mem_new_array(size_t n) {
    static_assert(alignof(T) <= HEAP_ARRAY_COOKIE_BYTES);
    size_t bytes = 0;
    if (__builtin_mul_overflow(n, sizeof(T), &bytes) ||
        __builtin_add_overflow(bytes, HEAP_ARRAY_COOKIE_BYTES, &bytes)) {
        bytes = ~size_t{0};  // beyond any block: fatal inside
    }
    u8 *raw = static_cast<u8 *>(
        mem_alloc_as(bytes, __builtin_return_address(0), __builtin_frame_address(0)));
    *reinterpret_cast<size_t *>(raw) = n;
    T *first = reinterpret_cast<T *>(raw + HEAP_ARRAY_COOKIE_BYTES);
    for (size_t i = 0; i < n; ++i) {
        ::new (static_cast<void *>(first + i)) T();
    }
    return first;
}

template <class T>
void mem_delete_array(T *first) {
    if (first == nullptr) {
        return;
    }
    u8 *raw = reinterpret_cast<u8 *>(const_cast<std::remove_cv_t<T> *>(first)) -
              HEAP_ARRAY_COOKIE_BYTES;
    const size_t n = *reinterpret_cast<size_t *>(raw);
    for (size_t i = n; i > 0; --i) {
        first[i - 1].~T();
    }
    mem_delete(static_cast<void *>(raw));
}

// ---------------------------------------------------------------------------------------------
// For tests: the two addresses recorded in a live or quarantined block's header.
void mem_test_block_callers(const void *p, const void **caller, const void **caller_caller);
