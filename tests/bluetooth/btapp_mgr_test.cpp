// tests/bluetooth/btapp_mgr_test.cpp: the Bluetooth application's local name and its
// known-device store image (NV item 18) with fixed bytes; the refresh of the known-device list.
#include "bluetooth/btapp_mgr.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "tests/board/board_layer_fixture.h"

namespace {

TEST(BtappName, TheNameIsPaddedSuffixedAndCutAt40) {
    struct Case {
        const char *configured;
        u32 suffix;
        u32 unit;
        const char *name;
    };
    const Case kCases[] = {
        {"", 0, 7, "P25"},
        {"", 1, 1234567, "P25     -1234567"},
        {"ABC", 0, 9, "ABC     "},
        {"ABC", 1, 12, "ABC     -12"},
        {"A long configured radio name of 38 ch", 1, 123456, "A long configured radio name of 38 ch-12"},
        {"Exactly40CharactersLongNameForTheRadio01", 1, 5, "Exactly40CharactersLongNameForTheRadio01"},
    };
    for (const Case &c : kCases) {
        char out[BTAPP_NAME_MAX + 1];
        btapp_build_name(c.configured, c.suffix, c.unit, out);
        EXPECT_STREQ(out, c.name) << c.configured;
        EXPECT_LE(std::strlen(out), BTAPP_NAME_MAX);
    }
}

class BtappKnownTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        btlist_create();
    }
    void TearDown() override {
        btlist_destroy();
        BoardLayerTest::TearDown();
    }
};

TEST_F(BtappKnownTest, TheStoreHoldsThePairedDevicesInListOrderBigEndian) {
    const u8 hsp_spp[5] = {1, 0, 1, 0, 1};
    btlist_add(0x0000A0B0C0D00001ULL, 1, 0, 1, 1, hsp_spp, "Headset A");
    btlist_add(0x0000A0B0C0D00002ULL, 0, 0, 0, 1, nullptr, "Not paired");
    btlist_add(0x0000A0B0C0D00003ULL, 0, 0, 1, 1, nullptr, "Never discovered");
    (void)btdev_set_state(btlist_at(0), 1);
    u8 image[BTAPP_KNOWN_BYTES];
    btapp_known_encode(image);
    EXPECT_EQ(image[0], 2);
    const u8 first[18] = {1, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xA0, 0xB0, 0xC0, 0xD0, 0x00, 0x01,
                          0x00, 0x06};  // was connected; HSP (bit 1) and SPP (bit 2)
    EXPECT_EQ(0, std::memcmp(image + 8, first, sizeof first));
    EXPECT_STREQ(reinterpret_cast<char *>(image + 8 + 18), "Headset A");
    EXPECT_EQ(be16_get(image + 72 + 16), 0u);  // profiles never discovered
    EXPECT_EQ(be64_get(image + 72 + 8), 0x0000A0B0C0D00003ULL);

    btlist_destroy();
    btlist_create();
    btapp_known_decode(image);
    ASSERT_EQ(btlist_count(), 2u);
    EXPECT_EQ(btlist_at(0)->kind, 1);
    EXPECT_EQ(btlist_at(0)->paired, 1);
    EXPECT_EQ(btlist_at(0)->link_status[0], 1);
    EXPECT_EQ(btlist_at(0)->link_status[2], 1);
    EXPECT_EQ(btlist_at(0)->link_status[4], 1);
    EXPECT_STREQ(btlist_at(1)->name, "Never discovered");
}

TEST_F(BtappKnownTest, ADamagedStoreLeavesOutWhatItCannotHold) {
    u8 image[BTAPP_KNOWN_BYTES] = {};
    image[0] = 200;  // more entries than the store holds
    be64_put(image + 8 + 8, 0x11);
    be64_put(image + 72 + 8, 0x11);  // the same address twice
    btapp_known_decode(image);
    EXPECT_EQ(btlist_count(), 1u);
}

// The refresh announces the paired list as it stands to the PERS task; without a device list
// there is nothing to announce.
TEST_F(BtappKnownTest, TheRefreshAnnouncesThePairedCount) {
    static std::vector<std::vector<u8>> pers;
    pers.clear();
    task_create(TASK_PERS, [](TaskMessage *m) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        pers.emplace_back(b, b + m->length);
    });
    task_resume(TASK_PERS);
    run();
    task_release(TASK_PERS);
    run();
    btlist_add(0x0000A0B0C0D00001ULL, 1, 0, 1, 1, nullptr, "Headset A");
    btlist_add(0x0000A0B0C0D00002ULL, 1, 0, 1, 1, nullptr, "Headset B");
    btlist_add(0x0000A0B0C0D00003ULL, 0, 0, 0, 1, nullptr, "Not paired");
    bt_known_refresh();
    btlist_destroy();
    bt_known_refresh();
    btlist_create();  // for TearDown
    run();
    ASSERT_EQ(pers.size(), 1u);
    const std::vector<u8> &m = pers[0];
    ASSERT_EQ(m.size(), BTAPP_LIST_MSG_BYTES);
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(m.data())->id, BTAPP_MSG_PAIRED);
    EXPECT_EQ(m[8], 0);   // no entry concerned
    EXPECT_EQ(m[9], 0);   // the cursor is not moved
    EXPECT_EQ(m[10], 2);  // the paired devices
}

}  // namespace
