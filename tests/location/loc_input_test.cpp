// tests/location/loc_input_test.cpp: the report input events: a new subscriber hears a snapshot
// of the last published lines once, every subscriber hears each change in order, the table grows
// past its first two places, a removed subscriber hears nothing more, and a line above 8 is
// recorded and told to nobody.
#include <gtest/gtest.h>

#include <vector>

#include "location/loc_input.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

std::vector<std::vector<u32>> g_heard(3);
template <int N>
void keep(const ReportInputEvent *e) {
    g_heard[N].push_back(u32{e->line} << 24 | u32{e->active} << 16 | e->lines);
}

class LocInputTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        loc_input_reset_for_tests();
        for (auto &h : g_heard) {
            h.clear();
        }
        evlog_test_clear();
    }
    void TearDown() override {
        loc_input_reset_for_tests();
        UiEngineTest::TearDown();
    }
};

TEST_F(LocInputTest, SnapshotsChangesGrowthAndRemoval) {
    EXPECT_EQ(loc_input_subscribe(keep<0>), 0);  // not yet initialised
    loc_input_init();
    loc_input_notify(0, 0, 0x05);  // the monitor's first snapshot: lines 1 and 3 active
    EXPECT_EQ(loc_input_subscribe(keep<0>), 1);
    EXPECT_EQ(loc_input_subscribe(keep<0>), 1);  // once only, without a second snapshot
    EXPECT_EQ(loc_input_subscribe(keep<1>), 1);
    EXPECT_EQ(loc_input_subscribe(keep<2>), 1);  // the third place grows the table
    loc_input_notify(2, 1, 0x07);
    loc_input_notify(9, 1, 0x07);  // no such line
    EXPECT_TRUE(evlog_test_seen(LOC_INPUT_EVLOG_LINE));
    loc_input_unsubscribe(keep<1>);
    loc_input_notify(1, 0, 0x06);
    EXPECT_EQ(g_heard[0], (std::vector<u32>{0x00000005, 0x02010007, 0x01000006}));
    EXPECT_EQ(g_heard[1], (std::vector<u32>{0x00000005, 0x02010007}));
    EXPECT_EQ(g_heard[2], (std::vector<u32>{0x00000005, 0x02010007, 0x01000006}));
}

}  // namespace
