// tests/features/feat_preset_test.cpp: the network preset against a small configuration held
// here (linker wraps): channels 1 and 2 on networks with a preset key, channel 3 on a network
// without one, channel 4 without a network. Shown: the sources' answers for each channel (the
// preset reached two steps along the named list from the network group's item), the user's
// choice winning while the channel's network has the same key, its report on the serial command
// interface and the six bytes of NV item 110, read back at the next start; a second change inside
// the minute is held until the minute is over or the power-down flush.
#include "features/feat_preset.h"

#include <cstring>
#include <map>
#include <vector>

#include "storage/nvdefer.h"
#include "tests/board/board_layer_fixture.h"
#include "ui/screens/zone_lists.h"

namespace {

std::map<std::pair<u32, u16>, u32> g_fields;  // {field, instance} -> value
std::map<u16, u16> g_network_of;                // channel -> network
struct Progress {
    u8 event;
    u32 a;
    u32 b;
};
std::vector<Progress> g_progress;
std::vector<u8> g_nv;  // NV item 110 as last written
bool g_nv_valid = false;
ListSourceFn g_source_b = nullptr;
ListSourceFn g_source_a = nullptr;

}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32) { return true; }
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16 instance, u16, u8, bool, bool) {
    const auto it = g_fields.find({id, instance});
    return it != g_fields.end() ? it->second : 0;
}
bool __wrap__Z25cfg_channel_network_indextPt(u16 channel, u16 *network) {
    const auto it = g_network_of.find(channel);
    *network = it != g_network_of.end() ? it->second : 0xFFFF;
    return it != g_network_of.end();
}
void __wrap__Z24sci_send_progress_reporthjj(u8 event, u32 a, u32 b) { g_progress.push_back({event, a, b}); }
void __wrap__Z21list_register_sourcesPFttES0_(ListSourceFn b, ListSourceFn a) {
    g_source_b = b;
    g_source_a = a;
}
bool __wrap__Z8nv_beginv() { return true; }
void __wrap__Z6nv_endP12NvCompletion(void *) {}
void __wrap__Z8nv_writejPKvj(u32 item, const void *data, u32 length) {
    if (item == FEAT_PRESET_NV_ITEM) {
        g_nv.assign(static_cast<const u8 *>(data), static_cast<const u8 *>(data) + length);
        g_nv_valid = true;
    }
}
int __wrap__Z7nv_readjPvj(u32 item, void *dest, u32 length) {
    if (item != FEAT_PRESET_NV_ITEM || !g_nv_valid || length != g_nv.size()) {
        return 0;
    }
    std::memcpy(dest, g_nv.data(), length);
    return 1;
}
}

namespace {

class FeatPresetTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        nvdefer_reset_for_tests();
        feat_preset_test_reset();
        g_progress.clear();
        g_nv.clear();
        g_nv_valid = false;
        g_fields.clear();
        g_network_of = {{1, 0}, {2, 1}, {3, 2}};
        // Networks 0 and 1: key 7 and 9, groups 10 and 11; network 2 has no key.
        g_fields[{FEAT_PRESET_FIELD_NET_KEY, 0}] = 7;
        g_fields[{FEAT_PRESET_FIELD_NET_GROUP, 0}] = 10;
        g_fields[{FEAT_PRESET_FIELD_NET_KEY, 1}] = 9;
        g_fields[{FEAT_PRESET_FIELD_NET_GROUP, 1}] = 11;
        g_fields[{FEAT_PRESET_FIELD_NET_GROUP, 2}] = 12;
        // Group 10's item 20 -> item 21 -> preset 4; group 11's item 30 -> 31 -> preset 5.
        g_fields[{FEAT_PRESET_FIELD_GROUP_ITEM, 10}] = 20;
        g_fields[{FEAT_PRESET_FIELD_ITEM_REF, 20}] = 21;
        g_fields[{FEAT_PRESET_FIELD_ITEM_REF, 21}] = 4;
        g_fields[{FEAT_PRESET_FIELD_GROUP_ITEM, 11}] = 30;
        g_fields[{FEAT_PRESET_FIELD_ITEM_REF, 30}] = 31;
        g_fields[{FEAT_PRESET_FIELD_ITEM_REF, 31}] = 5;
        // Presets 4, 5 and 6: values 400, 500, 600; 6 carries network 0's key.
        g_fields[{FEAT_PRESET_FIELD_VALUE, 4}] = 400;
        g_fields[{FEAT_PRESET_FIELD_VALUE, 5}] = 500;
        g_fields[{FEAT_PRESET_FIELD_VALUE, 6}] = 600;
        g_fields[{FEAT_PRESET_FIELD_KEY, 6}] = 7;
        feat_preset_init();
    }
};

TEST_F(FeatPresetTest, SourcesFollowTheChannelsNetwork) {
    ASSERT_EQ(g_source_b, &feat_preset_source_index);
    ASSERT_EQ(g_source_a, &feat_preset_source_group);
    struct Case {
        u16 channel;
        u16 index;
        u16 group;
        u16 value;
    };
    const Case cases[] = {
        {1, 4, 10, 400},
        {2, 5, 11, 500},
        {3, FEAT_PRESET_NONE, 12, 0},  // no preset key
        {4, FEAT_PRESET_NONE, 12, 0},  // no network: the group stays as it was
        {1, 4, 10, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(feat_preset_source_index(c.channel), c.index);
        EXPECT_EQ(feat_preset_source_group(c.channel), c.group);
        EXPECT_EQ(feat_preset_record_for_tests().value, c.value);
    }
}

// The user's preset 6 (key 7) wins on network 0, not on network 1; it is reported, kept in NV
// item 110 and read back at the next start.
TEST_F(FeatPresetTest, ChosenPresetWinsWhileTheKeyMatches) {
    EXPECT_EQ(feat_preset_select(6), 600);
    ASSERT_EQ(g_progress.size(), 1u);
    EXPECT_EQ(g_progress[0].event, FEAT_PRESET_PROGRESS_EVENT);
    EXPECT_EQ(g_progress[0].a, 3u);
    EXPECT_EQ(g_progress[0].b, 600u);
    EXPECT_EQ(g_nv, (std::vector<u8>{0x02, 0x58, 0x00, 0x06, 0x00, 0x07}));
    EXPECT_EQ(feat_preset_source_index(1), 6);
    EXPECT_EQ(feat_preset_source_index(2), 5);  // another key: the network's own preset
    feat_preset_test_reset();
    feat_preset_init();
    EXPECT_EQ(feat_preset_record_for_tests().index, 6);
    EXPECT_EQ(feat_preset_record_for_tests().key, 7);
    EXPECT_EQ(feat_preset_record_for_tests().value, 600);
    // The same choice again is reported but not written.
    g_nv_valid = false;
    EXPECT_EQ(feat_preset_select(6), 600);
    EXPECT_FALSE(g_nv_valid);
    EXPECT_EQ(g_progress.size(), 2u);
}

// The first change since the start is written at once; the next one inside the minute is held
// (the radio already uses it) and reaches NV at the power-down flush; after the minute a change
// is written at once again.
TEST_F(FeatPresetTest, ChangesAreSpacedAMinuteApartAndFlushedAtPowerDown) {
    ASSERT_EQ(feat_preset_select(6), 600);
    EXPECT_EQ(g_nv, (std::vector<u8>{0x02, 0x58, 0x00, 0x06, 0x00, 0x07}));
    advance_ms(30000);
    EXPECT_EQ(feat_preset_select(5), 500);
    EXPECT_EQ(feat_preset_record_for_tests().index, 5);
    EXPECT_EQ(g_nv, (std::vector<u8>{0x02, 0x58, 0x00, 0x06, 0x00, 0x07}));  // held
    EXPECT_EQ(nvdefer_flush_all(), 1u);
    EXPECT_EQ(g_nv, (std::vector<u8>{0x01, 0xF4, 0x00, 0x05, 0x00, 0x00}));
    advance_ms(NVDEFER_SPACING_MS);
    EXPECT_EQ(feat_preset_select(4), 400);
    EXPECT_EQ(g_nv, (std::vector<u8>{0x01, 0x90, 0x00, 0x04, 0x00, 0x00}));
}

}  // namespace
