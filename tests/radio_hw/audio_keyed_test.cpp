// tests/radio_hw/audio_keyed_test.cpp: the audio services' table of keyed values: a key's slot
// is reused, four keys fill the table and a fifth is refused, a clear empties it, and a length
// of 0 or above 72 stops the radio.
#include <gtest/gtest.h>

#include <vector>

#include "radio_hw/audio.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

std::vector<u8> value_of(u32 key) {
    u8 out[AUDIO_KEYED_VALUE_MAX] = {};
    const u32 n = audio_keyed_value(key, out, sizeof out);
    return std::vector<u8>(out, out + n);
}

class AudioKeyedValues : public DspTest {};

}  // namespace

TEST(AudioKeyedValuesTable, SlotsByKeyAFullTableAndAClear) {
    audio_clear_keyed_values();
    const u8 a[16] = {1, 2, 3};
    const u8 b[72] = {9};
    EXPECT_NE(audio_store_keyed_value(1, 0x10, a, sizeof a), 0);
    EXPECT_NE(audio_store_keyed_value(1, 0x10, b, 2), 0) << "the key's own slot again";
    EXPECT_EQ(value_of(0x10), (std::vector<u8>{9, 0}));
    EXPECT_NE(audio_store_keyed_value(2, 0x20, b, sizeof b), 0);
    EXPECT_NE(audio_store_keyed_value(2, 0x30, a, 1), 0);
    EXPECT_NE(audio_store_keyed_value(2, 0x40, a, 1), 0);
    EXPECT_EQ(audio_store_keyed_value(2, 0x50, a, 1), 0) << "four slots, all taken";
    EXPECT_NE(audio_store_keyed_value(3, 0x20, a, 3), 0) << "a held key still stores";
    EXPECT_EQ(value_of(0x20), (std::vector<u8>{1, 2, 3}));
    EXPECT_TRUE(value_of(0x50).empty());
    audio_clear_keyed_values();
    EXPECT_TRUE(value_of(0x10).empty());
    EXPECT_NE(audio_store_keyed_value(2, 0x50, a, 1), 0);
}

TEST_F(AudioKeyedValues, ALengthOutsideOneTo72IsFatal) {
    static const u8 a[73] = {};
    for (const u32 length : {0u, 73u}) {
        EXPECT_EXIT(threads.run([length] { audio_store_keyed_value(1, 1, a, length); }),
                    testing::ExitedWithCode(EXIT_FATAL), fatal_text(length, 72))
            << length;
    }
}
