// tests/bluetooth/asi_conn_test.cpp: the connection table of the Bluetooth service interface,
// filled from peers' reports: a handle that comes back with another address takes it; the 257th
// entry replaces the oldest entry whose link is not up; lookups that find nothing answer 0.
#include <gtest/gtest.h>

#include "bluetooth/asi_core.h"
#include "tests/board/board_layer_fixture.h"

namespace {

class AsiConnTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        asi_conn_reset();
    }
};

TEST_F(AsiConnTest, AHandleReportedTwiceKeepsOneEntryAndTakesTheNewAddress) {
    asi_conn_add(0xA1, 0x40);
    asi_conn_add(0xA1, 0x40);
    EXPECT_EQ(asi_conn_count(), 1u);
    asi_conn_add(0xB2, 0x40);  // the controller reused the handle for another device
    EXPECT_EQ(asi_conn_count(), 1u);
    EXPECT_EQ(asi_conn_address(0x40), 0xB2u);
    EXPECT_EQ(asi_conn_handle(0xA1), 0u);
    EXPECT_EQ(asi_conn_handle(0xB2), 0x40u);
}

TEST_F(AsiConnTest, The257thEntryReplacesTheOldestEntryWithoutALink) {
    for (u32 i = 0; i < ASI_CONN_MAX; ++i) {
        asi_conn_add(0x1000 + i, static_cast<u16>(0x100 + i));
    }
    asi_conn_set_linked(0x100, 1);  // the oldest has its link up: the next oldest gives way
    asi_conn_add(0x9999, 0x999);
    EXPECT_EQ(asi_conn_count(), ASI_CONN_MAX);
    EXPECT_EQ(asi_conn_handle(0x9999), 0x999u);
    EXPECT_EQ(asi_conn_handle(0x1000), 0x100u);
    EXPECT_EQ(asi_conn_handle(0x1001), 0u);
    asi_conn_add(0x9998, 0x998);  // then the one after it
    EXPECT_EQ(asi_conn_handle(0x1002), 0u);
    EXPECT_EQ(asi_conn_handle(0x9998), 0x998u);
}

TEST_F(AsiConnTest, UnknownLookupsAndZeroReportsAnswerNothing) {
    EXPECT_EQ(asi_conn_handle(0x55), 0u);
    EXPECT_EQ(asi_conn_address(0x55), 0u);
    asi_conn_add(0, 0x41);
    asi_conn_add(0x77, 0);
    EXPECT_EQ(asi_conn_count(), 0u);
    asi_conn_add(0x77, 0x41);
    asi_conn_drop(0x77);  // a stale entry dropped
    EXPECT_EQ(asi_conn_count(), 0u);
}

}  // namespace
