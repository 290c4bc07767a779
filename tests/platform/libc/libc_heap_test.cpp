// tests/platform/libc/libc_heap_test.cpp
#include "platform/libc/libc_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

bool aligned16(const void *p) { return reinterpret_cast<uintptr_t>(p) % LIBC_HEAP_ALIGN == 0; }

LibcHeapStats stats() {
    LibcHeapStats s{};
    libc_heap_stats(&s);
    return s;
}

// Every test ends with every block given back and the whole arena free: a leak or a lost free
// block shows here.
class LibcHeap : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
    }
    void TearDown() override {
        const LibcHeapStats s = stats();
        EXPECT_EQ(s.used_blocks, 0u);
        EXPECT_EQ(s.used_bytes, 0u);
        EXPECT_EQ(s.free_bytes, s.arena_bytes);
        kernel_shutdown();
    }
};

TEST_F(LibcHeap, BlocksAreAlignedDisjointAndKeepTheirBytesInAnyFreeOrder) {
    const size_t sizes[] = {0, 1, 15, 16, 17, 31, 100, 1000, 4096, 65536 + 3, size_t{1} << 20, 7};
    std::vector<u8 *> blocks;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        u8 *p = static_cast<u8 *>(libc_malloc(sizes[i]));
        ASSERT_NE(p, nullptr) << sizes[i];
        EXPECT_TRUE(aligned16(p));
        EXPECT_GE(libc_usable_size(p), sizes[i]);
        std::memset(p, static_cast<int>(i + 1), libc_usable_size(p));
        blocks.push_back(p);
    }
    EXPECT_EQ(stats().used_blocks, std::size(sizes));
    for (size_t i = 0; i < blocks.size(); ++i) {  // no block wrote into another
        for (size_t k = 0; k < libc_usable_size(blocks[i]); ++k) {
            ASSERT_EQ(blocks[i][k], static_cast<u8>(i + 1)) << "block " << i << " byte " << k;
        }
    }
    const size_t order[] = {5, 0, 11, 3, 4, 1, 10, 2, 7, 9, 6, 8};  // holes on both sides
    for (size_t i : order) {
        libc_free(blocks[i]);
    }
    libc_free(nullptr);
    EXPECT_EQ(stats().free_blocks, 1u);  // every neighbour merged back into one block
}

TEST_F(LibcHeap, FreedNeighboursMergeAndTheLowestFitIsTaken) {
    u8 *a = static_cast<u8 *>(libc_malloc(1000));
    u8 *b = static_cast<u8 *>(libc_malloc(1000));
    u8 *c = static_cast<u8 *>(libc_malloc(1000));
    u8 *guard = static_cast<u8 *>(libc_malloc(16));  // keeps c off the arena's free tail
    ASSERT_TRUE(a && b && c && guard);
    ASSERT_LT(a, b);
    ASSERT_LT(b, c);
    const size_t before = stats().free_blocks;
    libc_free(a);
    libc_free(c);
    EXPECT_EQ(stats().free_blocks, before + 2);
    libc_free(b);  // joins a and c into one block
    EXPECT_EQ(stats().free_blocks, before + 1);
    // The merged hole holds a block three times the size, at the lowest address.
    u8 *big = static_cast<u8 *>(libc_malloc(3000));
    EXPECT_EQ(big, a);
    u8 *small = static_cast<u8 *>(libc_malloc(10));
    EXPECT_GT(small, big);
    EXPECT_LT(small, guard);  // the rest of the hole, before the tail
    libc_free(small);
    libc_free(big);
    libc_free(guard);
}

TEST_F(LibcHeap, ExhaustionReturnsNullAndFreeingMakesRoomAgain) {
    EXPECT_EQ(libc_malloc(LIBC_HEAP_REGION_BYTES), nullptr);
    EXPECT_EQ(libc_malloc(SIZE_MAX), nullptr);
    EXPECT_EQ(libc_malloc(SIZE_MAX - 8), nullptr);
    std::vector<void *> blocks;
    for (;;) {
        void *p = libc_malloc(size_t{1} << 20);
        if (p == nullptr) {
            break;
        }
        blocks.push_back(p);
        ASSERT_LE(blocks.size(), LIBC_HEAP_REGION_BYTES >> 20);
    }
    EXPECT_GE(blocks.size(), (LIBC_HEAP_REGION_BYTES >> 20) - 1);
    void *tail = libc_malloc(1000);  // the region's last bytes still serve small blocks
    EXPECT_NE(tail, nullptr);
    libc_free(tail);
    EXPECT_EQ(libc_sbrk(1 << 20), reinterpret_cast<void *>(-1));
    for (void *p : blocks) {
        libc_free(p);
    }
    // All merged: most of the region fits in one block again.
    void *most = libc_malloc(LIBC_HEAP_REGION_BYTES - (size_t{1} << 20));
    EXPECT_NE(most, nullptr);
    libc_free(most);
}

TEST_F(LibcHeap, SbrkMovesTheTopWithinTheRegionAndItsMemoryIsNeverHandedOut) {
    u8 *const start = static_cast<u8 *>(libc_sbrk(0));
    void *p = libc_malloc(100);  // the arena takes its first step
    u8 *const top = static_cast<u8 *>(libc_sbrk(0));
    EXPECT_GT(top, start);
    u8 *const mine = static_cast<u8 *>(libc_sbrk(4096));  // another caller's piece above it
    EXPECT_EQ(mine, top);
    EXPECT_EQ(static_cast<u8 *>(libc_sbrk(0)), top + 4096);
    // Blocks that no longer fit below take a new step above the piece, never inside it.
    std::vector<u8 *> blocks;
    for (int i = 0; i < 40; ++i) {
        u8 *b = static_cast<u8 *>(libc_malloc(4000));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b + libc_usable_size(b) <= mine || b >= mine + 4096) << i;
        blocks.push_back(b);
    }
    EXPECT_GE(stats().top_bytes, stats().arena_bytes + 4096);
    for (u8 *b : blocks) {
        libc_free(b);
    }
    libc_free(p);

    const LibcHeapStats s = stats();
    EXPECT_EQ(libc_sbrk(static_cast<ptrdiff_t>(LIBC_HEAP_REGION_BYTES - s.top_bytes + 1)),
              reinterpret_cast<void *>(-1));
    EXPECT_EQ(libc_sbrk(-static_cast<ptrdiff_t>(s.top_bytes) - 1), reinterpret_cast<void *>(-1));
    EXPECT_EQ(libc_sbrk(PTRDIFF_MIN), reinterpret_cast<void *>(-1));
    EXPECT_EQ(libc_sbrk(PTRDIFF_MAX), reinterpret_cast<void *>(-1));
    EXPECT_EQ(stats().top_bytes, s.top_bytes);  // refused moves leave the top where it was
}

TEST_F(LibcHeap, ReallocKeepsTheContents) {
    struct Case {
        const char *name;
        size_t from, to;
        bool block_after;  // a live block right behind, so growing must move
    };
    const Case cases[] = {
        {"grow_in_place", 100, 5000, false},
        {"grow_moving", 100, 5000, true},
        {"shrink", 5000, 40, true},
        {"same", 64, 64, true},
        {"grow_large", 1000, size_t{2} << 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        u8 *p = static_cast<u8 *>(libc_malloc(c.from));
        void *after = c.block_after ? libc_malloc(16) : nullptr;
        for (size_t i = 0; i < c.from; ++i) {
            p[i] = static_cast<u8>(i * 7 + 3);
        }
        u8 *q = static_cast<u8 *>(libc_realloc(p, c.to));
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(aligned16(q));
        EXPECT_GE(libc_usable_size(q), c.to);
        for (size_t i = 0; i < std::min(c.from, c.to); ++i) {
            ASSERT_EQ(q[i], static_cast<u8>(i * 7 + 3)) << i;
        }
        if (!c.block_after && c.to > c.from) {
            EXPECT_EQ(q, p);  // the free space behind was used
        }
        libc_free(q);
        libc_free(after);
    }

    u8 *p = static_cast<u8 *>(libc_realloc(nullptr, 50));  // null: a new block
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 50);
    EXPECT_EQ(libc_realloc(p, LIBC_HEAP_REGION_BYTES), nullptr);  // refused: p stays valid
    EXPECT_EQ(p[49], 0x5A);
    EXPECT_EQ(stats().used_blocks, 1u);
    EXPECT_EQ(libc_realloc(p, 0), nullptr);  // size 0 frees
}

TEST_F(LibcHeap, CallocZeroesReusedMemoryAndRefusesAnOverflowingProduct) {
    u8 *dirty = static_cast<u8 *>(libc_malloc(256));
    std::memset(dirty, 0xEE, 256);
    libc_free(dirty);
    u8 *p = static_cast<u8 *>(libc_calloc(16, 16));
    ASSERT_EQ(p, dirty);  // the same memory, handed out zeroed
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(p[i], 0) << i;
    }
    libc_free(p);

    EXPECT_EQ(libc_calloc(SIZE_MAX / 2 + 1, 2), nullptr);  // wraps to 0
    EXPECT_EQ(libc_calloc(size_t{1} << 33, size_t{1} << 31), nullptr);  // wraps to 2^0
    EXPECT_EQ(libc_calloc(SIZE_MAX, SIZE_MAX), nullptr);
    EXPECT_EQ(stats().used_blocks, 0u);
}

TEST_F(LibcHeap, MemalignGivesTheAlignmentAndReturnsTheSpaceInFront) {
    void *skew = libc_malloc(48);  // so the next block does not start aligned by chance
    for (size_t align : {size_t{16}, size_t{32}, size_t{64}, size_t{256}, size_t{4096},
                         size_t{65536}}) {
        void *p = libc_memalign(align, 100);
        ASSERT_NE(p, nullptr) << align;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        EXPECT_GE(libc_usable_size(p), 100u);
        EXPECT_LT(libc_usable_size(p), 100u + 64u) << "the tail went back to the free list";
        std::memset(p, 0x11, 100);
        libc_free(p);
    }
    EXPECT_EQ(libc_memalign(24, 10), nullptr);
    EXPECT_EQ(libc_memalign(0, 10), nullptr);
    libc_free(skew);
}

using LibcHeapDeath = LibcHeap;

TEST_F(LibcHeapDeath, FreeingABlockTwiceOrAForeignPointerFailsLoudly) {
    void *p = libc_malloc(32);
    void *q = libc_malloc(32);  // keeps p's header from merging away
    libc_free(p);
    EXPECT_DEATH(libc_free(p), "not a live block");
    int local = 0;
    EXPECT_DEATH(libc_free(&local), "not a live block");
    EXPECT_DEATH(libc_free(static_cast<u8 *>(q) + 16), "not a live block");
    libc_free(q);
}

}  // namespace
