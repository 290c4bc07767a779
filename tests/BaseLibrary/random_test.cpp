// tests/BaseLibrary/random_test.cpp: the random numbers on the firmware's own generator.
#include "BaseLibrary/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// sys_random_below(2^31) keeps every draw (the limit is 0x7FFFFFFF) and returns it unchanged.
constexpr u32 WHOLE_DRAW = 0x80000000u;

std::vector<u32> draws(u32 count) {
    std::vector<u32> out;
    for (u32 i = 0; i < count; ++i) {
        out.push_back(sys_random_below(WHOLE_DRAW));
    }
    return out;
}

// The board C library's sequences (x := x * 6364136223846793005 + 1, bits 32..62), worked out
// apart from the firmware; an unseeded generator runs as if seeded with 1. The host's own
// generator, seeded or drawn from, changes nothing.
TEST(Random, TheBoardLibrarysSequencesWhateverTheHostsGeneratorDoes) {
    std::srand(5);
    EXPECT_EQ(draws(4), (std::vector<u32>{0x5851F42D, 0x40B18CCF, 0x4BB5F646, 0x47033129}));
    sys_random_seed(42);
    (void)std::rand();
    EXPECT_EQ(draws(3), (std::vector<u32>{0x7D720F6E, 0x7800FEC1, 0x0F6ADA53}));
    sys_random_seed(0xFFFFFFFF);
    EXPECT_EQ(draws(3), (std::vector<u32>{0x74438AFF, 0x71820974, 0x27D24C4D}));
    sys_random_seed(42);
    EXPECT_EQ(sys_random_short(), static_cast<s16>(0x0F6E));
    EXPECT_EQ(sys_random_short(), static_cast<s16>(0xFEC1));  // sign-extended
}

TEST(Random, SmallRangesAndNoDrawForZero) {
    sys_random_seed(42);
    const std::vector<u32> first = draws(2);
    sys_random_seed(42);
    EXPECT_EQ(sys_random_below(0), 0u);
    EXPECT_EQ(draws(2), first) << "below(0) drew from the generator";
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(sys_random_below(1), 0u);
        EXPECT_EQ(sys_random_range(5, 5), 5u);
        const u32 r = sys_random_range(10, 12);
        EXPECT_GE(r, 10u);
        EXPECT_LE(r, 12u);
        const s32 s = sys_random_short();
        EXPECT_GE(s, -32768);
        EXPECT_LE(s, 32767);
    }
}

TEST(Random, SeedRepeatsTheSequence) {
    std::vector<u32> a, b;
    sys_random_seed(7);
    for (int i = 0; i < 50; ++i) {
        a.push_back(sys_random_below(1000));
    }
    sys_random_seed(7);
    for (int i = 0; i < 50; ++i) {
        b.push_back(sys_random_below(1000));
    }
    EXPECT_EQ(a, b);
}

// Every value of a small range turns up about equally often (chi-square over 6 cells, 5 degrees
// of freedom: 20.5 is the 0.1 % tail).
TEST(Random, SmallRangeIsEven) {
    sys_random_seed(1234);
    std::vector<int> cells(6);
    const int draws = 60000;
    for (int i = 0; i < draws; ++i) {
        ++cells[sys_random_below(6)];
    }
    double chi2 = 0;
    for (int c : cells) {
        chi2 += (c - draws / 6.0) * (c - draws / 6.0) / (draws / 6.0);
    }
    EXPECT_LT(chi2, 20.5);
}

// n = 2^30 + 1: without drawing again above the limit, r mod n for r below 2^31 would put two
// thirds of the results in the lower half [0, n / 2); uniform results put half there.
TEST(Random, LargeRangeIsEven) {
    sys_random_seed(99);
    const u32 n = (1u << 30) + 1;
    int low = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const u32 r = sys_random_below(n);
        ASSERT_LT(r, n);
        low += r < n / 2;
    }
    EXPECT_NEAR(low, draws / 2, 600);  // about 8 standard deviations
    // Wider than one draw of the generator: values above 2^31 turn up.
    int high = 0;
    for (int i = 0; i < 1000; ++i) {
        const u32 r = sys_random_below(0xF0000000u);
        ASSERT_LT(r, 0xF0000000u);
        high += r >= 0x80000000u;
    }
    EXPECT_GT(high, 350);
    bool top_bit = false;
    for (int i = 0; i < 100; ++i) {
        top_bit = top_bit || (sys_random_range(0, 0xFFFFFFFF) >> 31) != 0;
    }
    EXPECT_TRUE(top_bit);
}

}  // namespace
