// tests/bluetooth/btlist_test.cpp: the Bluetooth device list's rules (names told apart by a
// suffix, victims, the report walk, address and name texts).
#include "bluetooth/btlist.h"

#include <cstring>
#include <string>

#include "tests/board/board_layer_fixture.h"

namespace {

class BtListTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        btlist_create();
    }
    void TearDown() override {
        btlist_destroy();
        BoardLayerTest::TearDown();
    }
    static void add(u64 a, const char *name, u8 paired, u8 linked, u8 kind = 0) {
        btlist_add(a, kind, 0, paired, linked, nullptr, name);
    }
};

TEST_F(BtListTest, EqualNamesOfLinkedUnpairedDevicesGetTheirOwnSuffix) {
    add(0x0A01, "Headset", 0, 1);
    add(0x0B02, "Headset", 0, 1);
    add(0x0C03, "Headset", 1, 1);  // paired: left as it is
    btlist_disambiguate_names();
    EXPECT_EQ(std::string(btlist_at(0)->name), std::string("Headset\x12" "01"));
    EXPECT_EQ(std::string(btlist_at(1)->name), std::string("Headset\x12" "02"));
    EXPECT_STREQ(btlist_at(2)->name, "Headset");
}

TEST_F(BtListTest, ALongNameTakesItsSuffixAtCharacter29) {
    const std::string name(31, 'n');
    add(0x11AB, name.c_str(), 0, 1);
    btdev_name_add_suffix(btlist_at(0));
    EXPECT_EQ(std::strlen(btlist_at(0)->name), 32u);
    EXPECT_EQ(std::string(btlist_at(0)->name), std::string(29, 'n') + "\x12" "AB");
}

TEST_F(BtListTest, VictimsOnATieAreTheFirstPairedAndTheLastOfAll) {
    add(1, "a", 1, 1);
    add(2, "b", 1, 1);
    add(3, "c", 1, 1);
    EXPECT_EQ(btlist_pick_paired_victim(), 0);
    EXPECT_EQ(btlist_pick_victim(), 2);
}

TEST_F(BtListTest, TheWalkReturnsAnEntryInState1UntilItIsMarked) {
    add(1, "a", 1, 1);
    add(2, "b", 0, 1);  // not paired: skipped
    add(3, "c", 1, 1, 1);
    btrep_begin(1, 1);
    u32 st = 0;
    BtDevice rec{};
    ASSERT_EQ(btrep_next(&st, &rec), 0u);
    EXPECT_EQ(rec.address, 1u);
    EXPECT_EQ(st, 1u);
    ASSERT_EQ(btrep_next(&st, &rec), 0u);
    EXPECT_EQ(rec.address, 1u);  // again: state 1 keeps the cursor
    btrep_mark(0);
    EXPECT_EQ(btrep_advance(), 0u);
    ASSERT_EQ(btrep_next(&st, &rec), 0u);
    EXPECT_EQ(rec.address, 3u);
}

TEST(BtText, AddressesAndNames) {
    struct Case {
        u64 address;
        const char *text;
    };
    const Case kCases[] = {
        {0, "ADDRESS UNDEFINED"},
        {0x0000A1B2C3D4E5F6ULL, "A1:B2:C3:D4:E5:F6"},
        {(1ULL << 48) | (1ULL << 49) | 1, "RA00:00:00:00:00:01"},
        {(1ULL << 48) | (3ULL << 49) | 0xFF, "SI00:00:00:00:00:FF"},
    };
    for (const Case &c : kCases) {
        char out[BT_ADDR_TEXT_BYTES];
        bt_addr_format(c.address, out);
        EXPECT_STREQ(out, c.text);
    }
    char n[BT_NAME_BYTES];
    bt_name_copy(n, nullptr);
    EXPECT_STREQ(n, "NAME UNKNOWN");
    // 31 ASCII bytes and a two-byte character across the 32-byte limit: the character is left out.
    const std::string utf8 = std::string(31, 'x') + "\xC3\xA9" + "tail";
    bt_name_copy(n, utf8.c_str());
    EXPECT_EQ(std::string(n), std::string(31, 'x'));
}

}  // namespace
