// tests/BaseLibrary/numeric_test.cpp: piecewise-linear tables, rounding division and the moving
// average.
#include "BaseLibrary/numeric.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"

namespace {

TEST(Numeric, PwlThreePoints) {
    const u32 xs[] = {0, 100, 200}, ys[] = {0, 1000, 1500};
    PwlEntry table[3];
    ASSERT_EQ(sys_pwl_build(3, xs, ys, table), 1);
    const std::pair<u32, u32> cases[] = {{150, 1250}, {300, 2000}, {0, 0},   {50, 500},
                                         {100, 1000}, {200, 1500}, {199, 1495}};
    for (const auto &[x, y] : cases) {
        EXPECT_EQ(sys_pwl_eval(x, 3, table), y) << x;
    }
    EXPECT_EQ(table[2].slope, table[1].slope);  // the last entry repeats its neighbour's segment
    EXPECT_EQ(table[2].offset, table[1].offset);
}

TEST(Numeric, PwlRefusesDescendingXs) {
    const u32 xs[] = {10, 5}, ys[] = {1, 2};
    PwlEntry table[2] = {{1, 2, 3.0f, 4.0f}, {5, 6, 7.0f, 8.0f}};
    EXPECT_EQ(sys_pwl_build(2, xs, ys, table), 0);
    EXPECT_EQ(table[0].x, 1u);  // nothing built
    const s32 sxs[] = {-5, -10}, sys[] = {0, 0};
    PwlEntrySigned stable[2];
    EXPECT_EQ(sys_pwl_build_signed(2, sxs, sys, stable), 0);
    // Equal neighbours are accepted: a step, never a division by zero.
    const u32 exs[] = {0, 10, 10, 20}, eys[] = {0, 100, 500, 600};
    PwlEntry etable[4];
    ASSERT_EQ(sys_pwl_build(4, exs, eys, etable), 1);
    EXPECT_EQ(sys_pwl_eval(5, 4, etable), 50u);
    EXPECT_EQ(sys_pwl_eval(10, 4, etable), 100u);
    EXPECT_EQ(sys_pwl_eval(15, 4, etable), 550u);
}

TEST(Numeric, PwlNegativeValues) {
    // A falling curve: 100 at 0, 0 at 100, and on beyond.
    const u32 xs[] = {0, 100}, ys[] = {100, 0};
    PwlEntry table[2];
    ASSERT_EQ(sys_pwl_build(2, xs, ys, table), 1);
    EXPECT_EQ(sys_pwl_eval(50, 2, table), 50u);
    EXPECT_EQ(sys_pwl_eval(150, 2, table), 0u);  // -50 gives 0
    const s32 sxs[] = {-100, 0, 100}, sys[] = {-300, 0, 100};
    PwlEntrySigned stable[3];
    ASSERT_EQ(sys_pwl_build_signed(3, sxs, sys, stable), 1);
    EXPECT_EQ(sys_pwl_eval_signed(-50, 3, stable), -150);
    EXPECT_EQ(sys_pwl_eval_signed(-200, 3, stable), -600);
    EXPECT_EQ(sys_pwl_eval_signed(150, 3, stable), 150);
    EXPECT_EQ(sys_pwl_eval_signed(-1, 3, stable), -3);
    // Beyond the result type: its limit.
    const s32 bxs[] = {0, 1}, bys[] = {0, 1000000};
    ASSERT_EQ(sys_pwl_build_signed(2, bxs, bys, stable), 1);
    EXPECT_EQ(sys_pwl_eval_signed(INT32_MAX, 2, stable), INT32_MAX);
    EXPECT_EQ(sys_pwl_eval_signed(INT32_MIN, 2, stable), INT32_MIN);
}

// Random tables against linear interpolation in double precision: single precision keeps about 7
// digits of x * slope and of the offset, so the values agree within a millionth of those (and one
// unit of truncation).
TEST(Numeric, PwlMatchesInterpolation) {
    std::mt19937 rng(11);
    for (int t = 0; t < 200; ++t) {
        const u32 n = 2 + rng() % 8;
        std::vector<u32> xs(n), ys(n);
        u32 x = rng() % 1000;
        for (u32 i = 0; i < n; ++i) {
            xs[i] = x;
            ys[i] = rng() % 100000;
            x += 1 + rng() % 5000;
        }
        std::vector<PwlEntry> table(n);
        ASSERT_EQ(sys_pwl_build(n, xs.data(), ys.data(), table.data()), 1);
        for (int k = 0; k < 50; ++k) {
            const u32 at = rng() % (x + 2000);
            u32 seg = 0;
            while (seg + 2 < n && at > xs[seg + 1]) {
                ++seg;
            }
            const double y = ys[seg] + (double(at) - xs[seg]) * (double(ys[seg + 1]) - ys[seg]) /
                                           (double(xs[seg + 1]) - xs[seg]);
            const double expected = y < 0 ? 0 : std::trunc(y);
            const double rounding = std::fabs(double(at) * table[seg].slope) +
                                    std::fabs(double(table[seg].offset));
            EXPECT_NEAR(sys_pwl_eval(at, n, table.data()), expected, 1 + rounding * 1e-6)
                << "table " << t << " x " << at;
        }
    }
}

// Rounded division against an exact formula in 128-bit arithmetic: the quotient rounded half away
// from zero is sign x floor((2|a| + |b|) / (2|b|)).
__int128 round_half_away(__int128 a, __int128 b) {
    const bool negative = (a < 0) != (b < 0);
    const __int128 ua = a < 0 ? -a : a, ub = b < 0 ? -b : b;
    const __int128 q = (2 * ua + ub) / (2 * ub);
    return negative ? -q : q;
}

TEST(Numeric, DivRoundSpecCases) {
    EXPECT_EQ(sys_div_round(7, 2), 4);
    EXPECT_EQ(sys_div_round(-7, 2), -4);
    EXPECT_EQ(sys_div_round(7, -2), -4);
    EXPECT_EQ(sys_div_round(-7, -2), 4);
    EXPECT_EQ(sys_div_round(5, 3), 2);
    EXPECT_EQ(sys_div_round(4, 3), 1);
    EXPECT_EQ(sys_udiv_round(5, 2), 3u);
    EXPECT_EQ(sys_udiv_round(4, 3), 1u);
    // Divisors from 2^28 up, where remainder x 16 no longer fits 32 bits.
    EXPECT_EQ(sys_udiv_round(0xFFFFFFFFu, 0x80000000u), 2u);
    EXPECT_EQ(sys_udiv_round(0xBFFFFFFFu, 0x80000000u), 1u);
    EXPECT_EQ(sys_udiv_round(0xC0000000u, 0x80000000u), 2u);
    EXPECT_EQ(sys_div_round(INT32_MAX, 0x40000000), 2);
    EXPECT_EQ(sys_div_round(INT32_MIN, INT32_MAX), -1);
    EXPECT_EQ(sys_div_round(INT32_MIN, -1), INT32_MAX);  // beyond the type: its limit
    EXPECT_EQ(sys_div_round64(INT64_MIN, -1), INT64_MAX);
    EXPECT_EQ(sys_div_round64(INT64_MIN, 1), INT64_MIN);
    EXPECT_EQ(sys_udiv_round64(UINT64_MAX, 2), 0x8000000000000000u);
    EXPECT_EQ(sys_udiv_round64(UINT64_MAX, 1), UINT64_MAX);
}

TEST(Numeric, DivRoundMatchesExactFormula) {
    std::mt19937_64 rng(5);
    auto pick32 = [&]() -> s32 {
        switch (rng() % 4) {
        case 0: return static_cast<s32>(rng() % 41) - 20;
        case 1: return static_cast<s32>(rng());
        case 2: return static_cast<s32>(rng() % 2 ? INT32_MAX - rng() % 4 : INT32_MIN + rng() % 4);
        default: return static_cast<s32>(rng() >> 40) - (1 << 23);
        }
    };
    for (int i = 0; i < 200000; ++i) {
        const s32 a = pick32(), b = pick32();
        if (b == 0 || (a == INT32_MIN && b == -1)) {
            continue;
        }
        ASSERT_EQ(sys_div_round(a, b), round_half_away(a, b)) << a << " / " << b;
        const u32 ua = static_cast<u32>(a), ub = static_cast<u32>(b);
        ASSERT_EQ(sys_udiv_round(ua, ub), static_cast<u32>((2 * u64{ua} + ub) / (2 * u64{ub})))
            << ua << " / " << ub;
        const s64 a64 = static_cast<s64>(rng()), b64 = static_cast<s64>(rng() >> (rng() % 64));
        if (b64 != 0 && !(a64 == INT64_MIN && b64 == -1)) {
            ASSERT_EQ(sys_div_round64(a64, b64), round_half_away(a64, b64)) << a64 << " / " << b64;
            const u64 u = static_cast<u64>(a64), v = static_cast<u64>(b64);
            ASSERT_EQ(sys_udiv_round64(u, v),
                      static_cast<u64>((2 * static_cast<unsigned __int128>(u) + v) /
                                       (2 * static_cast<unsigned __int128>(v))));
        }
    }
}

class NumericEvents : public BaseLibTest {};

TEST_F(NumericEvents, DivisionByZeroIsRecorded) {
    EXPECT_EQ(sys_div_round(5, 0), 0);
    EXPECT_EQ(sys_udiv_round(5, 0), 0u);
    EXPECT_EQ(sys_div_round64(5, 0), 0);
    EXPECT_EQ(sys_udiv_round64(5, 0), 0u);
    EXPECT_EQ(evlog_test_count(), 4u);
}

TEST(Numeric, MovingAverage) {
    u16 window[4] = {};
    MovingAverage state{0, 0, 4, 0, 0xBEEF};
    const u16 samples[] = {1, 2, 3, 6, 10, 10, 10, 10};
    const u16 means[] = {0xBEEF, 0xBEEF, 0xBEEF, 3, 5, 7, 9, 10};  // none until the fourth
    for (size_t i = 0; i < 8; ++i) {
        state.sample = samples[i];
        sys_moving_average(window, &state);
        EXPECT_EQ(state.mean, means[i]) << "after sample " << i;
        EXPECT_EQ(state.index, (i + 1) % 4);
    }
    EXPECT_EQ(state.filled, 1);
}

}  // namespace
