// tests/ui/engine/ui_indicator_test.cpp: the indicator outputs: the lowest code on an output drives
// it and the next one takes over with its full time; a start of the head restarts its time; a stop
// before the first tick lights the output once; v = 0 never ends, v = 2 lasts ten ticks and gives
// the service 500 ms; reports 0x1CE6 only while reporting is on, seven on a report-all; 0x1CE0
// switches reporting and asks for the reports.
#include <gtest/gtest.h>

#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/uimsg_call.h"
#include "ui/engine/uimsg_head.h"

namespace {

class UiIndicatorTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_ind_reset();
        ui_ind_set_reporting(1);
    }
    void tick(u32 n = 1) {
        for (u32 i = 0; i < n; ++i) ui_ind_tick();
        run();
    }
    // The reports the PERS task received since the last call: (output, state) pairs.
    std::vector<std::pair<u32, u32>> reports() {
        std::vector<std::pair<u32, u32>> out;
        for (const Bytes &m : sent(pers_, UI_IND_MSG_REPORT)) {
            EXPECT_EQ(m.size(), UI_IND_REPORT_BYTES);
            EXPECT_EQ(be32(m, 12), UI_IND_REPORT_KIND);
            out.emplace_back(be32(m, 16), be32(m, 20));
        }
        pers_.clear();
        return out;
    }
    using Reports = std::vector<std::pair<u32, u32>>;
};

TEST_F(UiIndicatorTest, TheLowestCodeDrivesAndTheNextTakesOverWithItsFullTime) {
    ui_ind_list_insert(2, 40, 2, 3);  // ten ticks, pattern 3
    ui_ind_list_insert(2, 30, 1, 1);  // five ticks, pattern 1: the new head
    tick();
    EXPECT_EQ(ui_ind_current(2), 30u);
    EXPECT_EQ(reports(), (Reports{{2, 2}}));
    tick(3);
    ui_ind_list_insert(2, 40, 9, 0);  // not the head: nothing changes
    ui_ind_list_insert(2, 30, 1, 1);  // the head: its five ticks start again
    tick(4);
    EXPECT_EQ(ui_ind_current(2), 30u);
    tick();
    EXPECT_EQ(ui_ind_current(2), 40u);
    EXPECT_EQ(reports(), (Reports{{2, 4}}));  // code 40 kept pattern 3
    tick(9);
    EXPECT_TRUE(ui_ind_holds_event(40));
    tick();
    EXPECT_FALSE(ui_ind_holds_event(40));
    EXPECT_EQ(ui_ind_current(2), UI_IND_NONE);
    EXPECT_EQ(reports(), (Reports{{2, 0}}));
}

TEST_F(UiIndicatorTest, AStopBeforeTheFirstTickLightsTheOutputOnceAndVZeroNeverEnds) {
    ui_ind_list_insert(0, 20, 0, 0);
    ui_ind_stop(20);
    EXPECT_TRUE(ui_ind_holds_event(20));  // the stop waits for the tick
    tick();
    EXPECT_FALSE(ui_ind_holds_event(20));
    EXPECT_EQ(reports(), (Reports{{0, 1}}));
    tick();
    EXPECT_EQ(reports(), (Reports{{0, 0}}));

    ui_ind_list_insert(1, 21, 0, 2);
    tick(500);
    EXPECT_EQ(ui_ind_current(1), 21u);
    ui_ind_stop(21);
    EXPECT_FALSE(ui_ind_holds_event(21));
}

TEST_F(UiIndicatorTest, ReportsOnlyWhileReportingIsOnAndSevenOnAReportAll) {
    ui_ind_set_reporting(0);
    ui_ind_list_insert(3, 10, 0, 0);
    tick();
    EXPECT_TRUE(reports().empty());

    // 0x1CE0 kind 0 switches reporting on, kind 2 asks for every output's state.
    UiMessageBuf<20> on(0x1CE0);
    on.put32(12, 0);
    on.put16(16, 1);
    uimsg_on_1ce0(on.msg());
    EXPECT_EQ(ui_ind_reporting(), 1);
    UiMessageBuf<20> all(0x1CE0);
    all.put32(12, 2);
    uimsg_on_1ce0(all.msg());
    run();
    EXPECT_EQ(reports(), (Reports{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}, {6, 0}}));

    ui_ind_all_off();
    EXPECT_FALSE(ui_ind_holds_event(10));
}

}  // namespace
