// tests/BaseLibrary/bitset_test.cpp: bitsets of u16 words and the identifier pool.
#include "BaseLibrary/bitset.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "platform/kernel/kernel.h"

namespace {

class Bitset : public BaseLibTest {};

TEST_F(Bitset, AllocSetClearTest) {
    const u32 before = live_blocks();
    u16 *bits = bits_alloc(33);  // three words
    for (u32 n = 0; n < 48; ++n) {
        EXPECT_EQ(bits_test(bits, n), 0);
    }
    bits_set(bits, 0);
    bits_set(bits, 17);
    bits_set(bits, 47);
    EXPECT_EQ(bits[0], 0x0001);
    EXPECT_EQ(bits[1], 0x0002);
    EXPECT_EQ(bits[2], 0x8000);
    bits_clear(bits, 17);
    EXPECT_EQ(bits_test(bits, 17), 0);
    EXPECT_EQ(bits_test(bits, 47), 1);
    mem_free(bits);
    EXPECT_EQ(live_blocks(), before);
}

TEST_F(Bitset, FindSpecCases) {
    u16 bits[2] = {};
    for (u32 n = 0; n < 10; ++n) {
        bits_set(bits, n);
    }
    EXPECT_EQ(bits_find(bits, 5, 20, 0), 10u);
    for (u32 n = 10; n < 20; ++n) {
        bits_set(bits, n);
    }
    EXPECT_EQ(bits_find(bits, 5, 20, 0), 20u);
    EXPECT_EQ(bits_find(bits, 5, 0, 0), 0u);
    EXPECT_EQ(bits_find(bits, 25, 20, 1), 20u);
}

TEST_F(Bitset, FindMatchesALinearScan) {
    std::mt19937 rng(2);
    for (int t = 0; t < 2000; ++t) {
        std::vector<u16> bits(6);
        const int density = rng() % 4;
        for (u16 &w : bits) {
            w = density == 0 ? 0 : density == 1 ? 0xFFFF : static_cast<u16>(rng() & rng());
        }
        if (rng() % 3 == 0) {
            bits[rng() % 6] ^= static_cast<u16>(1u << (rng() % 16));
        }
        const u32 count = rng() % 97, start = rng() % 100;
        for (int find_set = 0; find_set < 2; ++find_set) {
            u32 expected = count;
            for (u32 n = start; n < count; ++n) {
                if (bits_test(bits.data(), n) == find_set) {
                    expected = n;
                    break;
                }
            }
            if (count == 0) {
                expected = 0;
            }
            ASSERT_EQ(bits_find(bits.data(), start, count, find_set), expected);
        }
    }
}

int g_first, g_empty;
u32 g_level_in_hook;
void on_first() {
    ++g_first;
    g_level_in_hook = kintr_level();
}
void on_empty() { ++g_empty; }

TEST_F(Bitset, IdPoolOfThree) {
    g_first = g_empty = 0;
    IdPool pool;
    EXPECT_EQ(idpool_init(&pool, 3, on_first, on_empty), 3u);
    EXPECT_EQ(g_empty, 1);  // once at initialisation
    EXPECT_EQ(idpool_alloc(&pool), 0);
    EXPECT_EQ(g_first, 1);
    EXPECT_EQ(g_level_in_hook, 15u);  // hooks run with every interrupt masked
    EXPECT_EQ(kintr_level(), 0u);
    EXPECT_EQ(idpool_alloc(&pool), 1);
    EXPECT_EQ(idpool_alloc(&pool), 2);
    EXPECT_EQ(idpool_alloc(&pool), -1);
    EXPECT_EQ(g_first, 1);
    idpool_free(&pool, 1);
    EXPECT_EQ(idpool_alloc(&pool), 1);  // the lowest free one
    idpool_free(&pool, 0);
    idpool_free(&pool, 1);
    idpool_free(&pool, 7);   // not an identifier of the pool
    idpool_free(&pool, 40);
    EXPECT_EQ(g_empty, 1);
    idpool_free(&pool, 2);
    EXPECT_EQ(g_empty, 2);
    idpool_free(&pool, 2);  // freed already: no second "empty"
    EXPECT_EQ(g_empty, 2);
    EXPECT_EQ(idpool_alloc(&pool), 0);
    EXPECT_EQ(g_first, 2);
    idpool_disable(&pool);
    EXPECT_EQ(idpool_alloc(&pool), -1);
}

TEST_F(Bitset, IdPoolSizeIsCutTo32) {
    IdPool pool;
    EXPECT_EQ(idpool_init(&pool, 40, nullptr, nullptr), 32u);
    EXPECT_EQ(last_event_line(), IDPOOL_EVLOG_SIZE);
    for (s32 i = 0; i < 32; ++i) {
        EXPECT_EQ(idpool_alloc(&pool), i);
    }
    EXPECT_EQ(idpool_alloc(&pool), -1);
    EXPECT_EQ(pool.busy, 0xFFFFFFFFu);
    idpool_free(&pool, 31);
    EXPECT_EQ(pool.busy, 0x7FFFFFFFu);
}

}  // namespace
