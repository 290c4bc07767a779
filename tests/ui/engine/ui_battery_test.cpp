// tests/ui/engine/ui_battery_test.cpp: the battery mirror of UI message 0x1C6F: the bars following
// the level with its hysteresis (a table), the low-battery alert restarted with its tone by each
// report while its condition holds and stopped silently when it ends, the once-only notice 538,
// the power source announced only after a report of internal power, and a short report ignored.
// The UI events and notices are recorded by wrappers (tests/ui/engine/CMakeLists.txt).
#include "ui/engine/ui_battery.h"

#include <tuple>
#include <vector>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_head.h"

namespace {

using Event = std::tuple<u32, u32, u32>;  // start, code, value
std::vector<Event> g_events;
std::vector<u32> g_notices;

}  // namespace

extern "C" void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32 value) {
    g_events.emplace_back(start, code, value);
}
extern "C" void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }

namespace {

struct Report {
    u8 source = 0, level = 50, flag24 = 0, flag25 = 1, flag26 = 0;
};

class UiBatteryTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_battery_reset();
        clear();
    }
    static void clear() {
        g_events.clear();
        g_notices.clear();
    }
    static void report(const Report &r, u32 length = 28) {
        UiMessageBuf<28> m(0x1C6F);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put32(12, 0x01020304);
        m.put32(16, 0x05060708);
        m.put16(20, 0x090A);
        m.put8(22, r.source);
        m.put8(23, r.level);
        m.put8(24, r.flag24);
        m.put8(25, r.flag25);
        m.put8(26, r.flag26);
        TaskMessage *msg = m.msg();
        msg->length = length;
        ui_battery_message(msg);
    }
};

TEST_F(UiBatteryTest, BarsFollowTheLevelWithHysteresis) {
    struct Row {
        u8 level;
        u8 shown;  // the level the bars follow afterwards
        u32 bars;
    };
    // In sequence: each row is one report after the previous.
    const Row rows[] = {
        {50, 50, 3}, {54, 50, 3}, {55, 50, 3}, {56, 56, 3}, {49, 49, 3},
        {80, 80, 3}, {81, 80, 3}, {86, 86, 4}, {20, 20, 2}, {21, 20, 2},
        {5, 5, 2},   {4, 4, 1},   {0, 0, 1},   {5, 0, 1},   {6, 6, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(static_cast<int>(r.level));
        report({0, r.level});
        EXPECT_EQ(ui_bat_bars(), r.bars);
        EXPECT_EQ(ui_bat_level(), r.level) << "the raw level is kept as reported";
    }
    struct Of {
        u8 shown;
        u32 bars;
    };
    for (const Of &o : {Of{81, 4}, Of{80, 3}, Of{21, 3}, Of{20, 2}, Of{5, 2}, Of{4, 1}, Of{0, 1}}) {
        EXPECT_EQ(ui_bat_bars_of(o.shown), o.bars) << static_cast<int>(o.shown);
    }
    EXPECT_EQ(ui_bat_word0(), 0x01020304u);
    EXPECT_EQ(ui_bat_word1(), 0x05060708u);
    EXPECT_EQ(ui_bat_half(), 0x090Au);
}

TEST_F(UiBatteryTest, LowAlertRestartsWhileItHoldsAndStopsSilently) {
    report({0, 3, 1});
    EXPECT_EQ(g_events, (std::vector<Event>{{1, 134, 0}}));
    clear();
    report({0, 3, 1});
    EXPECT_EQ(g_events, (std::vector<Event>{{0, 134, 1}, {1, 134, 0}})) << "each report restarts it";
    clear();
    report({0, 3, 1, 1, 1});  // flag 26 set: no alert
    EXPECT_EQ(g_events, (std::vector<Event>{{0, 134, 1}}));
    clear();
    report({0, 3, 1});
    clear();
    report({1, 3, 1});  // external power: the alert ends, the first external report is silent
    EXPECT_EQ(g_events, (std::vector<Event>{{0, 134, 1}, {1, 133, 0}}));
    EXPECT_EQ(g_notices, std::vector<u32>{282});
}

TEST_F(UiBatteryTest, PowerSourceAndNoticeOnce) {
    report({1, 50, 0, 0});  // the first report: external power, flag 25 clear
    EXPECT_EQ(g_notices, std::vector<u32>{538}) << "the first external report is not announced";
    EXPECT_TRUE(g_events.empty());
    clear();
    report({1, 50, 0, 0});
    EXPECT_TRUE(g_notices.empty()) << "538 only once";
    report({0, 50});
    EXPECT_EQ(g_notices, std::vector<u32>{283});
    EXPECT_EQ(g_events, (std::vector<Event>{{1, 133, 0}}));
    clear();
    report({0, 50});
    EXPECT_TRUE(g_notices.empty());
    report({1, 50});
    EXPECT_EQ(g_notices, std::vector<u32>{282});
    EXPECT_EQ(g_events, (std::vector<Event>{{1, 133, 0}}));
    EXPECT_EQ(ui_bat_source(), 1u);
}

TEST_F(UiBatteryTest, AShortReportChangesNothing) {
    report({0, 60});
    report({1, 10, 1, 0, 0}, UI_BATTERY_MESSAGE_BYTES - 1);
    EXPECT_EQ(ui_bat_level(), 60u);
    EXPECT_EQ(ui_bat_source(), 0u);
    EXPECT_TRUE(g_events.empty());
}

}  // namespace

namespace {

// The indicator's four inputs come from the report's offsets 23 (bars), 22 and 24.
TEST_F(UiBatteryTest, TheIndicatorReadsItsInputsByTheReportsOffsets) {
    EXPECT_EQ(ui_bat_indicator().present, 0) << "no report yet";
    const struct {
        Report r;
        u8 present;
        u32 level;
        u8 external, low;
    } kCases[] = {
        {{0, 50, 0, 1, 0}, 1, 3, 0, 0},
        {{1, 10, 0, 1, 0}, 1, 2, 1, 0},
        {{0, 4, 1, 1, 1}, 1, 1, 0, 1},
    };
    for (const auto &c : kCases) {
        report(c.r);
        const UiBatteryIndicator b = ui_bat_indicator();
        EXPECT_EQ(b.present, c.present);
        EXPECT_EQ(b.level, c.level) << int{c.r.level};
        EXPECT_EQ(b.external, c.external);
        EXPECT_EQ(b.low, c.low);
    }
}

}  // namespace
