// runtime/heap.cpp
#include "hooks/heap.h"

#include <cerrno>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "runtime/crash.h"
#include "hooks/fatal.h"

namespace {

// The header right in front of the payload. size, unused and magic sit last, so that an
// underrun of the payload hits the magic first. The host pad keeps the payload 16-byte aligned.
struct HeapBlock {
    const void *caller;         // the allocating call
    const void *caller_caller;  // its caller; null when it could not be read
    HeapBlock *next;            // live list or quarantine
    HeapBlock *prev;
    u8 host_pad[8];
    u32 size;
    u16 unused;
    u16 magic;
};
static_assert(sizeof(HeapBlock) == HEAP_HEADER_BYTES);
static_assert(HEAP_HEADER_BYTES % LIBC_HEAP_ALIGN == 0);

// Both lists are circular with a dummy head; they start out empty without mem_heap_init.
HeapBlock g_live = {nullptr, nullptr, &g_live, &g_live, {}, 0, 0, 0};
HeapBlock g_quarantine = {nullptr, nullptr, &g_quarantine, &g_quarantine, {}, 0, 0, 0};
MemHeapStats g_stats;

const u8 kPoison[8] = {0x0C, 0x56, 0x21, 0x63, 0xAE, 0x2B, 0x0D, 0x39};
static_assert((u64{0x0C} << 56 | u64{0x56} << 48 | u64{0x21} << 40 | u64{0x63} << 32 |
               u64{0xAE} << 24 | u64{0x2B} << 16 | u64{0x0D} << 8 | u64{0x39}) == HEAP_POISON);

// The C library's region: [g_region_lo, g_region_hi).
uintptr_t g_region_lo;
uintptr_t g_region_hi;
MemPoolFreeFn g_pool_owner;  // asked first by the release operators

void heap_region_learn() {
    LibcHeapStats s{};
    KSchedGuard lock;
    libc_heap_stats(&s);
    const uintptr_t top = reinterpret_cast<uintptr_t>(libc_sbrk(0));
    g_region_lo = top - s.top_bytes;
    g_region_hi = g_region_lo + s.region_bytes;
}

bool heap_in_region(const void *p, size_t bytes) {
    if (g_region_hi == 0) {
        heap_region_learn();
    }
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= g_region_lo && a <= g_region_hi && bytes <= g_region_hi - a;
}

u8 *payload_of(HeapBlock *b) { return reinterpret_cast<u8 *>(b) + HEAP_HEADER_BYTES; }
HeapBlock *block_of(void *p) {
    return reinterpret_cast<HeapBlock *>(static_cast<u8 *>(p) - HEAP_HEADER_BYTES);
}

void list_unlink(HeapBlock *b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
}

// The return address of the function whose frame is `frame`: the caller of the allocating call.
// Frames are chained through the saved frame pointer (frame pointers are kept); a chain that
// does not lead up the same stack within a sane distance is not followed.
[[gnu::no_sanitize_address]] const void *frame_return_address(void *frame) {
    constexpr uintptr_t kMaxFrameBytes = uintptr_t{1} << 20;
    const uintptr_t here = reinterpret_cast<uintptr_t>(frame);
    if (here == 0 || here % alignof(void *) != 0) {
        return nullptr;
    }
    const uintptr_t up = *reinterpret_cast<const uintptr_t *>(here);
    if (up <= here || up - here > kMaxFrameBytes || up % alignof(void *) != 0) {
        return nullptr;
    }
    return reinterpret_cast<const void *const *>(up)[1];
}

// Damage seen on a block that left the quarantine: anything but the freed magic, the trailer
// and the poison pattern in every whole word means it was written while it was free.
bool quarantined_intact(HeapBlock *b) {
    const u8 *payload = payload_of(b);
    if (b->magic != HEAP_MAGIC_FREED || payload[b->size] != HEAP_TRAILER) {
        return false;
    }
    for (u32 off = 0; off + 8 <= b->size; off += 8) {
        if (std::memcmp(payload + off, kPoison, 8) != 0) {
            return false;
        }
    }
    return true;
}

// Returns the oldest quarantined blocks to the C library: while the quarantine holds more than
// HEAP_QUARANTINE_BYTES, and at least one once it has passed that mark.
void quarantine_release() {
    for (bool first = true;; first = false) {
        HeapBlock *old = nullptr;
        {
            KSchedGuard lock;
            if (g_stats.quarantine_bytes <= HEAP_QUARANTINE_BYTES && !(first && g_stats.steady)) {
                return;
            }
            old = g_quarantine.prev;
            if (old == &g_quarantine) {
                return;
            }
            g_stats.steady = true;
            g_stats.quarantine_bytes -= old->size + static_cast<u32>(HEAP_BLOCK_OVERHEAD_BYTES);
            --g_stats.quarantine_blocks;
            list_unlink(old);
        }
        if (!heap_in_region(old, HEAP_BLOCK_OVERHEAD_BYTES + old->size)) {
            fatal(sys_addr32(old), 0, SYS_HERE());
        }
        if (!quarantined_intact(old)) {
            fatal(sys_addr32(old->caller), sys_addr32(old->caller_caller), SYS_HERE());
        }
        libc_free(old);
    }
}

void *heap_alloc(size_t size, const void *caller, const void *caller_caller) {
    if (size > HEAP_SIZE_MAX) {
        fatal(static_cast<u32>(size), static_cast<u32>(size >> 32), SYS_HERE());
    }
    auto *b = static_cast<HeapBlock *>(libc_malloc(size + HEAP_BLOCK_OVERHEAD_BYTES));
    if (b == nullptr) {
        fatal(static_cast<u32>(size), 0, SYS_HERE());
    }
    b->caller = caller;
    b->caller_caller = caller_caller;
    std::memset(b->host_pad, 0, sizeof b->host_pad);
    b->size = static_cast<u32>(size);
    b->unused = 0;
    b->magic = HEAP_MAGIC_LIVE;
    u8 *payload = payload_of(b);
    payload[size] = HEAP_TRAILER;
    if (size >= 8) {
        std::memcpy(payload, kPoison, 8);
        std::memcpy(payload + (size & ~size_t{7}) - 8, kPoison, 8);
    }

    KSchedGuard lock;
    ++g_stats.live_blocks;
    g_stats.live_bytes += b->size;
    if (b->size > g_stats.largest_block) {
        g_stats.largest_block = b->size;
    }
    if (g_stats.live_blocks > g_stats.highest_blocks) {
        g_stats.highest_blocks = g_stats.live_blocks;
    }
    if (g_stats.live_bytes > g_stats.highest_live_bytes) {
        g_stats.highest_live_bytes = g_stats.live_bytes;
    }
    b->next = &g_live;
    b->prev = g_live.prev;
    g_live.prev->next = b;
    g_live.prev = b;
    return payload;
}

}  // namespace

// The heap's words in a crash record's dump (runtime/crash.h).
extern const CrashDumpRange kHeapDumpLiveBlocks = {&g_stats.live_blocks, 1};
extern const CrashDumpRange kHeapDumpHighestBlocks = {&g_stats.highest_blocks, 1};
extern const CrashDumpRange kHeapDumpLiveBytes = {&g_stats.live_bytes, 1};
extern const CrashDumpRange kHeapDumpHighestLiveBytes = {&g_stats.highest_live_bytes, 1};
extern const CrashDumpRange kHeapDumpQuarantineBytes = {&g_stats.quarantine_bytes, 1};
extern const CrashDumpRange kHeapDumpLargestBlock = {&g_stats.largest_block, 1};

void mem_heap_init(void) {
    KSchedGuard lock;
    g_stats = MemHeapStats{};
    g_live.next = g_live.prev = &g_live;
    g_quarantine.next = g_quarantine.prev = &g_quarantine;
    heap_region_learn();
}

[[gnu::noinline]] void *mem_alloc(size_t size) {
    return heap_alloc(size, __builtin_return_address(0),
                      frame_return_address(__builtin_frame_address(0)));
}

void *mem_alloc_as(size_t size, const void *caller, void *frame) {
    return heap_alloc(size, caller, frame_return_address(frame));
}

[[gnu::noinline]] void *mem_calloc(size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > HEAP_SIZE_MAX) {
        fatal(static_cast<u32>(count), static_cast<u32>(size), SYS_HERE());
    }
    void *p = heap_alloc(bytes, __builtin_return_address(0),
                         frame_return_address(__builtin_frame_address(0)));
    std::memset(p, 0, bytes);
    return p;
}

void mem_free(void *p) {
    if (p == nullptr) {
        return;
    }
    HeapBlock *b = block_of(p);
    if (!heap_in_region(b, HEAP_HEADER_BYTES)) {
        fatal(sys_addr32(p), 0, SYS_HERE());
    }
    const u32 where = sys_addr32(b->caller);
    const u32 where_up = sys_addr32(b->caller_caller);
    if (b->magic != HEAP_MAGIC_LIVE) {  // HEAP_MAGIC_FREED: freed twice; anything else: no block
        fatal(where, where_up, SYS_HERE());
    }
    // A size that reaches past the region cannot be a block's: its trailer is as good as hit.
    if (!heap_in_region(b, HEAP_BLOCK_OVERHEAD_BYTES + b->size) ||
        payload_of(b)[b->size] != HEAP_TRAILER) {
        fatal(where, where_up, SYS_HERE());
    }
    {
        KSchedGuard lock;
        if (g_stats.live_blocks == 0 || b->size > g_stats.live_bytes) {
            fatal(0, 0, SYS_HERE());
        }
        --g_stats.live_blocks;
        g_stats.live_bytes -= b->size;
        list_unlink(b);
    }
    b->magic = HEAP_MAGIC_FREED;
    u8 *payload = payload_of(b);
    for (u32 off = 0; off + 8 <= b->size; off += 8) {
        std::memcpy(payload + off, kPoison, 8);
    }
    {
        KSchedGuard lock;
        b->next = g_quarantine.next;
        b->prev = &g_quarantine;
        g_quarantine.next->prev = b;
        g_quarantine.next = b;
        g_stats.quarantine_bytes += b->size + static_cast<u32>(HEAP_BLOCK_OVERHEAD_BYTES);
        ++g_stats.quarantine_blocks;
    }
    quarantine_release();
}

void mem_set_pool_owner(MemPoolFreeFn free_if_owned) { g_pool_owner = free_if_owned; }

void mem_delete(void *p) {
    if (p != nullptr && g_pool_owner != nullptr && g_pool_owner(p) != 0) {
        return;  // a block of the owner's pool, released there
    }
    mem_free(p);
}

void mem_delete_sized(void *p, size_t) { mem_free(p); }

void *heap_sbrk(ptrdiff_t increment) {
    if (ksched_lock_count() == 0) {
        fatal(0, 0, SYS_HERE());
    }
    void *old = libc_sbrk(increment);
    if (old == reinterpret_cast<void *>(-1)) {
        errno = ENOMEM;
    }
    return old;
}

void mem_heap_stats(MemHeapStats *out) {
    KSchedGuard lock;
    *out = g_stats;
}

void mem_test_block_callers(const void *p, const void **caller, const void **caller_caller) {
    const HeapBlock *b = block_of(const_cast<void *>(p));
    *caller = b->caller;
    *caller_caller = b->caller_caller;
}
