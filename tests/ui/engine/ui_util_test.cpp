// tests/ui/engine/ui_util_test.cpp: the engine's utility services: the radio status (0x1C0C)
// darkens the panel and reports each change once in 0x1CC5; three refresh requests in one 100 ms
// window give two 0x8026, at the first request and at the window's end; the busy mask.
#include <gtest/gtest.h>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_util.h"

namespace {

class UiUtilTest : public UiEngineTest {
  protected:
    static std::vector<u32> reports() {
        std::vector<u32> out;
        for (const Bytes &m : sent(pers_, UIMSG_RADIO_STATUS_REPORT)) {
            EXPECT_EQ(m.size(), UIMSG_RADIO_STATUS_REPORT_BYTES);
            EXPECT_EQ(m[8], board_local_platform());
            EXPECT_EQ(m[10], board_local_platform());
            out.push_back(m[12]);
        }
        return out;
    }
};

TEST_F(UiUtilTest, TheRadioStatusDarkensThePanelAndReportsEachChangeOnce) {
    struct Step {
        u32 status;
        std::vector<u32> reports;  // all so far
        bool dark;
    };
    const Step steps[] = {
        {0, {}, false},      // the status it starts with: nothing changes
        {1, {1}, true},
        {1, {1}, true},      // again: no second report
        {2, {1, 0}, false},  // any other status undoes it
        {3, {1, 0}, false},  // already reported 0
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.status);
        ui_radio_status_set(s.status);
        run();
        EXPECT_EQ(reports(), s.reports);
        EXPECT_EQ(ui_ind_suppressed(0), s.dark ? 1 : 0);
        EXPECT_EQ(ui_ind_suppressed(UI_IND_OUTPUT2), s.dark ? 1 : 0);
    }
}

TEST_F(UiUtilTest, ABurstOfRefreshRequestsGivesTwoTicksPerWindow) {
    engine_.clear();
    ui_refresh_tick();
    run();
    EXPECT_EQ(sent(engine_, UI_MSG_REFRESH_TICK).size(), 1u) << "at the first request";
    advance_ms(30);
    ui_refresh_tick();
    advance_ms(60);
    ui_refresh_tick();
    run();
    EXPECT_EQ(sent(engine_, UI_MSG_REFRESH_TICK).size(), 1u);
    advance_ms(30);  // the window's timer counts whole ticks, rounded up
    run();
    EXPECT_EQ(sent(engine_, UI_MSG_REFRESH_TICK).size(), 2u) << "at the window's end";
    advance_ms(500);
    run();
    EXPECT_EQ(sent(engine_, UI_MSG_REFRESH_TICK).size(), 2u) << "nothing more without requests";
    ui_refresh_tick();
    run();
    EXPECT_EQ(sent(engine_, UI_MSG_REFRESH_TICK).size(), 3u) << "a new window starts at once";
}

TEST_F(UiUtilTest, TheBusyMaskHoldsUntilItsLastBitClears) {
    EXPECT_EQ(ui_busy_any(), 0u);
    ui_busy_set(1, 0x2);
    ui_busy_set(1, 0x4);
    ui_busy_set(0, 0x4);
    EXPECT_EQ(ui_busy_any(), 1u);
    ui_busy_set(0, 0x2);
    EXPECT_EQ(ui_busy_any(), 0u);
}

}  // namespace
