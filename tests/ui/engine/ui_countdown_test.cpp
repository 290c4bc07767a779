// tests/ui/engine/ui_countdown_test.cpp: the status countdown with fixed bytes: a report takes the
// entry that ends soonest and shows its progress in thousandths of whole seconds (a total below a
// second shows 0); a start of another kind while one is shown is ignored; a stop ends the event
// and clears the head's entry; a start of a kind that is not shown still raises its event but
// asks for no refresh; a report from a node that is no registered head, or claiming more entries
// than it holds, changes nothing past what it holds.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_countdown.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_util.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;  // (start, code)
}  // namespace

extern "C" void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) {
    g_events.emplace_back(start, code);
}

namespace {

constexpr u8 kHead = 7;

class UiCountdownTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        if (ui_head_node_registered(kHead) == 0) {
            ui_head_attach(board_platform_slot(kHead), 0, 1);
        }
        if (ui_countdown_kind_get() != 0) {
            ui_countdown_stop(ui_countdown_kind_get());
        }
        ui_countdown_clear();
        run();
        g_events.clear();
        engine_.clear();
    }
    struct Entry {
        u32 kind, total, remaining;
    };
    static void report(u8 node, const std::vector<Entry> &entries, u8 count_claimed = 255) {
        UiMessageBuf<88> m(0x1D80);
        m.address(board_local_platform(), 0, node, 0);
        m.put8(12, count_claimed != 255 ? count_claimed : static_cast<u8>(entries.size()));
        for (u32 i = 0; i < entries.size(); ++i) {
            m.put32(16 + 12 * i, entries[i].kind);
            m.put32(20 + 12 * i, entries[i].total);
            m.put32(24 + 12 * i, entries[i].remaining);
        }
        ui_on_countdown_report(m.msg());
        run();
    }
    static void request(u32 kind, u8 start) {
        UiMessageBuf<24> m(0x1D7F);
        m.address(board_local_platform(), 0, kHead, 0);
        m.put32(12, kind);
        m.put8(16, start);
        ui_on_countdown_request(m.msg());
        run();
    }
};

TEST_F(UiCountdownTest, TheSoonestEntryIsShownInThousandthsOfWholeSeconds) {
    report(kHead, {{2, 45500, 30500}, {5, 12500, 9500}});
    EXPECT_EQ(ui_countdown_kind_get(), 5u);
    EXPECT_EQ(ui_countdown_value_get(), 750u) << "1000 x 9 / 12";
    EXPECT_EQ(ui_countdown_active(), 1u);
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, UI_COUNTDOWN_EVENT}}));

    request(2, 1);
    EXPECT_EQ(ui_countdown_kind_get(), 5u) << "a start while another kind is shown";

    report(kHead, {{5, 999, 500}});
    EXPECT_EQ(ui_countdown_value_get(), 0u) << "a total below a second";
    EXPECT_EQ(ui_countdown_active(), 0u);

    request(5, 0);
    EXPECT_EQ(ui_countdown_kind_get(), 0u);
    EXPECT_EQ(g_events.back(), (std::pair<u8, u32>{0, UI_COUNTDOWN_EVENT}));
    report(kHead, {});
    EXPECT_EQ(ui_countdown_kind_get(), 0u) << "the head's entry is gone";
}

TEST_F(UiCountdownTest, AKindNotShownRaisesItsEventButNoRefresh) {
    ui_countdown_start(4);
    run();
    EXPECT_EQ(ui_countdown_kind_get(), 4u);
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, UI_COUNTDOWN_EVENT}}));
    EXPECT_TRUE(sent(engine_, UI_MSG_REFRESH_TICK).empty());
    EXPECT_EQ(ui_countdown_active(), 0u) << "no head locks its display";
    request(3, 0);
    EXPECT_EQ(ui_countdown_kind_get(), 4u) << "a stop of a kind not shown";
}

TEST_F(UiCountdownTest, ReportsFromOtherNodesOrClaimingMoreThanTheyHoldChangeNothingMore) {
    ASSERT_EQ(ui_head_node_registered(9), 0);
    report(9, {{5, 10000, 5000}});
    EXPECT_EQ(ui_countdown_kind_get(), 0u);
    report(kHead, {{5, 10000, 5000}}, 200);
    EXPECT_EQ(ui_countdown_kind_get(), 5u);
    EXPECT_EQ(ui_countdown_value_get(), 500u);
}

}  // namespace
