// tests/radio_hw/recstore_test.cpp: the store of start-up records: an id's slot is reused, the
// first record goes into the last slot, four ids fill the store and a fifth is refused, the kind
// queries, and the impossible lengths and ids stop the radio.
#include <gtest/gtest.h>

#include <vector>

#include "radio_hw/audio.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

std::vector<u8> record_of(u32 id) {
    u8 out[RECSTORE_RECORD_MAX] = {};
    const u32 n = recstore_get(id, out);
    return std::vector<u8>(out, out + n);
}

class RecStoreFatal : public DspTest {};

}  // namespace

TEST(RecStore, SlotsByIdAFullStoreAndAnInit) {
    recstore_init();
    const u8 a[16] = {1, 2, 3};
    const u8 b[72] = {9};
    EXPECT_EQ(recstore_put(1, 0x10, a, sizeof a), 1);
    EXPECT_EQ(recstore_put(1, 0x10, b, 2), 1) << "the id's own slot again";
    EXPECT_EQ(record_of(0x10), (std::vector<u8>{9, 0}));
    EXPECT_EQ(recstore_put(2, 0x20, b, sizeof b), 1);
    EXPECT_EQ(recstore_put(2, 0x30, a, 1), 1);
    EXPECT_EQ(recstore_put(2, 0x40, a, 1), 1);
    EXPECT_EQ(recstore_put(2, 0x50, a, 1), 0) << "four slots, all taken";
    EXPECT_EQ(recstore_put(3, 0x20, a, 3), 1) << "a held id still stores";
    EXPECT_EQ(record_of(0x20), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(recstore_length(0x50), 0u);
    recstore_init();
    EXPECT_EQ(recstore_length(0x10), 0u);
    EXPECT_EQ(recstore_put(2, 0x50, a, 1), 1);
}

TEST(RecStore, KindQueriesSeeTheUsedRecordsOnly) {
    recstore_init();
    u32 id = 99;
    EXPECT_EQ(recstore_find_kind1_16(&id), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(recstore_has_kind12(), 0);
    EXPECT_EQ(recstore_all_valid(), 1);
    const u8 zeros[16] = {};
    const u8 key[16] = {0, 0, 7};
    ASSERT_EQ(recstore_put(3, 0x1, zeros, 8), 1);
    EXPECT_EQ(recstore_has_kind12(), 0) << "kind 3 is neither";
    EXPECT_EQ(recstore_all_valid(), 1) << "an empty record of kind 3 does not count";
    ASSERT_EQ(recstore_put(1, 0x2, key, 15), 1);
    EXPECT_EQ(recstore_find_kind1_16(&id), 0) << "length 15";
    ASSERT_EQ(recstore_put(1, 0x3, key, 16), 1);
    EXPECT_EQ(recstore_find_kind1_16(&id), 1);
    EXPECT_EQ(id, 0x3u);
    EXPECT_EQ(recstore_has_kind12(), 1);
    EXPECT_EQ(recstore_all_valid(), 1);
    ASSERT_EQ(recstore_put(2, 0x4, zeros, 16), 1);
    EXPECT_EQ(recstore_all_valid(), 0) << "a kind-2 record of zeros";
}

TEST_F(RecStoreFatal, ALengthOutsideOneTo72OrAMissingIdIsFatal) {
    static const u8 a[73] = {};
    for (const u32 length : {0u, 73u}) {
        EXPECT_EXIT(threads.run([length] { recstore_put(1, 1, a, length); }),
                    testing::ExitedWithCode(EXIT_FATAL), fatal_text(length, 72))
            << length;
    }
    EXPECT_EXIT(threads.run([] {
                    recstore_init();
                    u8 out[RECSTORE_RECORD_MAX];
                    recstore_get(0x77, out);
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x77, 0));
}
