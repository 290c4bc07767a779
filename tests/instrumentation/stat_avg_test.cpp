// tests/instrumentation/stat_avg_test.cpp: the averaging accumulator's rounded mean against a
// 64-bit oracle (halves up), and the data-service store's sequential ids.
#include "instrumentation/stat_avg.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

u32 mean_of(const std::vector<u32> &samples) {
    AverageAccumulator acc;
    stat_avg_reset(&acc);
    for (u32 s : samples) {
        stat_avg_add(&acc, s);
    }
    return stat_avg_mean(&acc);
}

TEST(StatAvg, MeansRoundHalvesUpAndMatchA64BitOracle) {
    EXPECT_EQ(mean_of({1, 2}), 2u);
    EXPECT_EQ(mean_of({1, 1, 2}), 1u);
    EXPECT_EQ(mean_of({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}), 0xFFFFFFFFu);
    u64 seed = 1;
    for (int round = 0; round < 200; ++round) {
        std::vector<u32> s(1 + round % 100);
        u64 sum = 0;
        for (u32 &v : s) {
            seed = seed * 6364136223846793005ull + 1;
            v = static_cast<u32>(seed >> 32);
            sum += v;
        }
        EXPECT_EQ(mean_of(s), static_cast<u32>((sum + s.size() / 2) / s.size())) << round;
    }
}

TEST(DsvcStore, IdsForTheLeadingEntriesInUseContinueAndSkipZero) {
    std::vector<u8> entries(10 * DSVC_ENTRY_BYTES, 0);
    std::vector<u16> ids(10, 0);
    DsvcEntryStore store{10, entries.data(), ids.data(), 0, 0xFFFD};
    for (u32 k : {0u, 1u, 2u, 3u, 4u, 6u}) {
        entries[k * DSVC_ENTRY_BYTES] = 1;
    }
    dsvc_store_assign_ids(&store);
    EXPECT_EQ(store.count, 5u) << "entry 5 is free: entry 6 is not walked";
    EXPECT_EQ(ids[0], 0xFFFEu);
    EXPECT_EQ(ids[1], 0xFFFFu);
    EXPECT_EQ(ids[2], 1u) << "no entry gets 0";
    u16 index = 0;
    EXPECT_EQ(dsvc_store_find_id(&store, 3, &index), 1u);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(dsvc_store_find_id(&store, 9, &index), 0u);
    EXPECT_EQ(index, DSVC_NO_INDEX);
    dsvc_store_clear(&store);
    EXPECT_EQ(store.count, 0u);
    EXPECT_EQ(entries[0], 0u);
}

}  // namespace
