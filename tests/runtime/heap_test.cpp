// tests/runtime/heap_test.cpp: the checked heap: poisoning, statistics, the quarantine and the
// faults it must catch with the addresses of the allocating call.
#include "hooks/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"

namespace {

constexpr int EXIT_FATAL = 4;  // BootEnd::FATAL
const u8 kPoisonBytes[8] = {0x0C, 0x56, 0x21, 0x63, 0xAE, 0x2B, 0x0D, 0x39};

bool poisoned_at(const void *p, size_t off) {
    return std::memcmp(static_cast<const u8 *>(p) + off, kPoisonBytes, 8) == 0;
}

std::string fatal_text(u32 code, u32 aux) {
    char text[64];
    std::snprintf(text, sizeof text, "fatal: code=0x%x aux=0x%x caller", code, aux);
    return text;
}
u32 low32(const void *p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// Allocation sites whose recorded addresses the tests know: the allocating call lies inside
// alloc_site, its caller inside outer_site.
[[gnu::noinline]] void *alloc_site(size_t n) {
    void *p = mem_alloc(n);
    asm volatile("" ::: "memory");  // no tail call: the call stays inside this function
    return p;
}
[[gnu::noinline]] void *outer_site(size_t n) {
    void *p = alloc_site(n);
    asm volatile("" ::: "memory");
    return p;
}

// True when code address a lies within the first bytes of function f.
bool inside(const void *a, const void *f) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto lo = reinterpret_cast<uintptr_t>(f);
    return x > lo && x < lo + 256;
}

class HeapTest : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
    }
    void TearDown() override { kernel_shutdown(); }

    static MemHeapStats stats() {
        MemHeapStats s{};
        mem_heap_stats(&s);
        return s;
    }
    static size_t libc_blocks() {
        LibcHeapStats s{};
        libc_heap_stats(&s);
        return s.used_blocks;
    }
    // Frees blocks of `size` bytes until the quarantine has passed its mark once.
    static void fill_quarantine(size_t size) {
        while (!stats().steady) {
            mem_free(mem_alloc(size));
        }
    }
};

// Which whole 8-byte words hold the poison pattern after allocation and after free.
struct PoisonCase {
    size_t size;
    std::vector<size_t> at_alloc;  // offsets
    std::vector<size_t> at_free;
};
const PoisonCase kPoisonCases[] = {
    {7, {}, {}},
    {8, {0}, {0}},
    {12, {0}, {0}},  // the last 4 bytes are no whole word: left as they were
    {16, {0, 8}, {0, 8}},
    {40, {0, 32}, {0, 8, 16, 24, 32}},
    {44, {0, 32}, {0, 8, 16, 24, 32}},
};

TEST_F(HeapTest, PoisonsTheFirstAndLastWordAtAllocationAndEveryWholeWordAtFree) {
    for (const PoisonCase &c : kPoisonCases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        u8 *p = static_cast<u8 *>(mem_alloc(c.size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        for (size_t off = 0; off + 8 <= c.size; off += 8) {
            const bool want = std::find(c.at_alloc.begin(), c.at_alloc.end(), off) != c.at_alloc.end();
            EXPECT_EQ(poisoned_at(p, off), want) << "alloc, word at " << off;
        }
        if (c.size < 8) {
            EXPECT_EQ(std::memcmp(p, kPoisonBytes, c.size) == 0, false);
        }
        std::memset(p, 0x5A, c.size);
        mem_free(p);  // still in the quarantine: its bytes can be read
        for (size_t off = 0; off + 8 <= c.size; off += 8) {
            const bool want = std::find(c.at_free.begin(), c.at_free.end(), off) != c.at_free.end();
            EXPECT_EQ(poisoned_at(p, off), want) << "free, word at " << off;
        }
        for (size_t i = c.size & ~size_t{7}; i < c.size; ++i) {
            EXPECT_EQ(p[i], 0x5A) << "tail byte " << i;
        }
    }
}

TEST_F(HeapTest, StatisticsFollowAllocationsFreesAndTheQuarantine) {
    void *a = mem_alloc(100);
    void *b = mem_alloc(300);
    void *c = mem_alloc(50);
    MemHeapStats s = stats();
    EXPECT_EQ(s.live_blocks, 3u);
    EXPECT_EQ(s.live_bytes, 450u);
    EXPECT_EQ(s.largest_block, 300u);
    mem_free(b);
    mem_free(nullptr);  // ignored
    s = stats();
    EXPECT_EQ(s.live_blocks, 2u);
    EXPECT_EQ(s.live_bytes, 150u);
    EXPECT_EQ(s.highest_blocks, 3u);
    EXPECT_EQ(s.highest_live_bytes, 450u);
    EXPECT_EQ(s.largest_block, 300u);
    EXPECT_EQ(s.quarantine_blocks, 1u);
    EXPECT_EQ(s.quarantine_bytes, 300 + HEAP_BLOCK_OVERHEAD_BYTES);
    EXPECT_FALSE(s.steady);
    mem_free(a);
    mem_free(c);
    s = stats();
    EXPECT_EQ(s.live_blocks, 0u);
    EXPECT_EQ(s.live_bytes, 0u);
    EXPECT_EQ(s.quarantine_bytes, 450 + 3 * HEAP_BLOCK_OVERHEAD_BYTES);
}

TEST_F(HeapTest, QuarantineHoldsFreedBlocksUntilItsMarkThenReturnsOneOldBlockPerFree) {
    constexpr size_t SIZE = 1000;
    constexpr u32 COST = SIZE + HEAP_BLOCK_OVERHEAD_BYTES;
    // Until the mark every freed block stays.
    u32 frees = 0;
    while (stats().quarantine_bytes + COST <= HEAP_QUARANTINE_BYTES) {
        mem_free(mem_alloc(SIZE));
        ++frees;
        ASSERT_EQ(stats().quarantine_blocks, frees);
    }
    EXPECT_FALSE(stats().steady);
    mem_free(mem_alloc(SIZE));  // passes the mark: the oldest goes
    MemHeapStats s = stats();
    EXPECT_TRUE(s.steady);
    EXPECT_LE(s.quarantine_bytes, HEAP_QUARANTINE_BYTES);

    // Steady state: the quarantine stays under its mark, and every block the C library holds
    // is live or quarantined: nothing leaks.
    void *kept = mem_alloc(200);
    for (int i = 0; i < 2000; ++i) {
        mem_free(mem_alloc(24 + (i * 37) % 617));
        s = stats();
        ASSERT_LE(s.quarantine_bytes, HEAP_QUARANTINE_BYTES);
        ASSERT_EQ(libc_blocks(), s.quarantine_blocks + s.live_blocks);
    }
    EXPECT_EQ(s.live_blocks, 1u);
    mem_free(kept);

    // A block larger than the whole quarantine passes through it on its next free.
    mem_free(mem_alloc(HEAP_QUARANTINE_BYTES + 1));
    mem_free(mem_alloc(8));
    EXPECT_LE(stats().quarantine_bytes, HEAP_QUARANTINE_BYTES);
}

TEST_F(HeapTest, RecordsTheAllocatingCallAndItsCaller) {
    void *p = outer_site(32);
    const void *caller = nullptr;
    const void *caller_caller = nullptr;
    mem_test_block_callers(p, &caller, &caller_caller);
    EXPECT_TRUE(inside(caller, reinterpret_cast<const void *>(&alloc_site)));
    EXPECT_TRUE(inside(caller_caller, reinterpret_cast<const void *>(&outer_site)));
    mem_free(p);
}

struct Widget {
    static int alive;
    u64 value;
    explicit Widget(u64 v = 7) : value(v) { ++alive; }
    ~Widget() { --alive; }
};
int Widget::alive = 0;

[[gnu::noinline]] Widget *make_widget(u64 v) {
    Widget *w = mem_new<Widget>(v);
    asm volatile("" ::: "memory");
    return w;
}

// A pool owner registered with the heap: the blocks of its own buffer are released there.
alignas(16) u8 g_pool[256];
std::vector<void *> g_pool_freed;
std::vector<void *> g_pool_asked;
int pool_free_if_owned(void *p) {
    g_pool_asked.push_back(p);
    if (p < static_cast<void *>(g_pool) || p >= static_cast<void *>(g_pool + sizeof g_pool)) {
        return 0;
    }
    g_pool_freed.push_back(p);
    return 1;
}

TEST_F(HeapTest, TheReleaseOperatorsOfferEveryPointerToThePoolOwnerFirst) {
    g_pool_freed.clear();
    g_pool_asked.clear();
    mem_set_pool_owner(pool_free_if_owned);
    void *heap_block = mem_new(40);
    const MemHeapStats before = stats();
    mem_delete(g_pool + 32);  // the pool's own: the checked heap is not touched
    EXPECT_EQ(stats().live_blocks, before.live_blocks);
    EXPECT_EQ(stats().quarantine_blocks, before.quarantine_blocks);
    EXPECT_EQ(g_pool_freed, std::vector<void *>{g_pool + 32});
    mem_delete(heap_block);  // asked, refused, freed on the heap
    EXPECT_EQ(g_pool_asked.back(), heap_block);
    EXPECT_EQ(stats().live_blocks, before.live_blocks - 1);
    Widget *row = mem_new_array<Widget>(3);  // the array form makes the same offer
    mem_delete_array(row);
    EXPECT_EQ(g_pool_asked.back(), reinterpret_cast<u8 *>(row) - HEAP_ARRAY_COOKIE_BYTES);
    mem_delete(static_cast<void *>(nullptr));  // null is nobody's
    EXPECT_EQ(g_pool_asked.size(), 3u);
    mem_set_pool_owner(nullptr);
    EXPECT_EQ(g_pool_freed.size(), 1u);
}

TEST_F(HeapTest, ObjectsLiveOnTheCheckedHeapAndRecordTheCallOfMemNew) {
    Widget *w = make_widget(42);
    EXPECT_EQ(w->value, 42u);
    EXPECT_EQ(Widget::alive, 1);
    const void *caller = nullptr;
    const void *caller_caller = nullptr;
    mem_test_block_callers(w, &caller, &caller_caller);
    EXPECT_TRUE(inside(caller, reinterpret_cast<const void *>(&make_widget)));
    EXPECT_EQ(stats().live_blocks, 1u);
    mem_delete(w);
    EXPECT_EQ(Widget::alive, 0);

    Widget *row = mem_new_array<Widget>(5);
    EXPECT_EQ(Widget::alive, 5);
    EXPECT_EQ(row[4].value, 7u);
    mem_delete_array(row);
    EXPECT_EQ(Widget::alive, 0);

    void *raw = mem_new(24);
    mem_delete_sized(raw, 24);
    EXPECT_EQ(stats().live_blocks, 0u);
}

TEST_F(HeapTest, CallocClearsTheBlock) {
    fill_quarantine(64);  // blocks come back from the C library with old poison in them
    u8 *p = static_cast<u8 *>(mem_calloc(9, 7));
    for (int i = 0; i < 63; ++i) {
        ASSERT_EQ(p[i], 0) << i;
    }
    EXPECT_EQ(stats().live_bytes, 63u);
    mem_free(p);
    mem_free(mem_calloc(0, 5));
}

TEST_F(HeapTest, BreakMovesUnderTheSchedulerLockOnly) {
    ksched_lock();
    u8 *old = static_cast<u8 *>(heap_sbrk(0));
    EXPECT_EQ(heap_sbrk(64), old);
    EXPECT_EQ(heap_sbrk(0), old + 64);
    errno = 0;
    EXPECT_EQ(heap_sbrk(static_cast<ptrdiff_t>(LIBC_HEAP_REGION_BYTES)), reinterpret_cast<void *>(-1));
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(heap_sbrk(0), old + 64);
    ksched_unlock();
    EXPECT_EXIT(heap_sbrk(0), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

// ---------------------------------------------------------------------------------------------
// Faults. Each ends the boot through fatal with the code and aux shown.

TEST_F(HeapTest, DoubleFreeIsFatalWithTheRecordedAddresses) {
    void *p = outer_site(40);
    const void *caller = nullptr;
    const void *caller_caller = nullptr;
    mem_test_block_callers(p, &caller, &caller_caller);
    mem_free(p);
    EXPECT_EXIT(mem_free(p), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(low32(caller), low32(caller_caller)));
}

TEST_F(HeapTest, WritingPastThePayloadIsFatalAtTheFree) {
    u8 *p = static_cast<u8 *>(outer_site(13));
    const void *caller = nullptr;
    const void *caller_caller = nullptr;
    mem_test_block_callers(p, &caller, &caller_caller);
    p[13] = 0;
    EXPECT_EXIT(mem_free(p), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(low32(caller), low32(caller_caller)));
}

TEST_F(HeapTest, WritingIntoAFreedBlockIsFatalWhenItLeavesTheQuarantine) {
    u8 *p = static_cast<u8 *>(outer_site(64));
    const void *caller = nullptr;
    const void *caller_caller = nullptr;
    mem_test_block_callers(p, &caller, &caller_caller);
    mem_free(p);
    p[20] = 0x01;  // a stale pointer still in use
    EXPECT_EXIT(fill_quarantine(512), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(low32(caller), low32(caller_caller)));
}

TEST_F(HeapTest, FreeingAForeignOrBrokenPointerIsFatal) {
    u64 on_stack[8] = {};
    EXPECT_EXIT(mem_free(&on_stack[4]), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(low32(&on_stack[4]), 0));
    u8 *p = static_cast<u8 *>(mem_alloc(64));
    EXPECT_EXIT(mem_free(p + 16), testing::ExitedWithCode(EXIT_FATAL), "fatal: code=");
}

struct CallocOverflow {
    size_t count;
    size_t size;
};
const CallocOverflow kCallocOverflows[] = {
    {0x10000, 0x10001},       // the product passes 32 bits: a short block on the board
    {SIZE_MAX / 2 + 1, 2},    // the product wraps the host's size_t
    {3, HEAP_SIZE_MAX},
};

TEST_F(HeapTest, CallocWhoseProductOverflowsIsFatal) {
    for (const CallocOverflow &c : kCallocOverflows) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
        EXPECT_EXIT(mem_calloc(c.count, c.size), testing::ExitedWithCode(EXIT_FATAL),
                    fatal_text(static_cast<u32>(c.count), static_cast<u32>(c.size)));
    }
}

TEST_F(HeapTest, RunningOutOfHeapIsFatalWithTheSize) {
    EXPECT_EXIT(mem_alloc(LIBC_HEAP_REGION_BYTES), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(static_cast<u32>(LIBC_HEAP_REGION_BYTES), 0));
}

}  // namespace
