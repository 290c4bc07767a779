// tests/ui/engine/ui_call_alert_test.cpp: the call alert's events by call kind and flags, its
// backlight hold and timeout (event 82 and 0x1C28 to the radio side), an unknown kind ignored;
// the reminder's 7 s / 3 s / period phases on the virtual clock, the period 0 case, and a head
// without a call flag stopping the reminder.
#include "ui/engine/ui_call_alert.h"

#include <utility>
#include <vector>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_call.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_mirror.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;  // (start, code)
int g_holds = 0;
}  // namespace

extern "C" {
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
void __wrap__Z19ui_post_event_startj(u32 code) { g_events.emplace_back(1, code); }
void __wrap__Z18ui_post_event_stopj(u32 code) { g_events.emplace_back(0, code); }
void __wrap__Z20uisvc_backlight_holdv() { ++g_holds; }
void __wrap__Z23uisvc_backlight_releasev() { --g_holds; }
}

namespace {

constexpr u8 kNode8 = 8;
using Events = std::vector<std::pair<u8, u32>>;

class UiCallAlertTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_call_alert_reset_for_tests();
        ui_head_attach(board_platform_slot(kNode8), 0, 1);
        run();
        g_events.clear();
        g_holds = 0;
    }
    static std::vector<u8> record(u32 kind, u32 flags, u16 timeout_s = 0, u8 variant = 0) {
        std::vector<u8> r(ui_call_alert_record::BYTES);
        be32_put(r.data() + ui_call_alert_record::FLAGS, flags);
        be32_put(r.data() + ui_call_alert_record::KIND, kind);
        be16_put(r.data() + ui_call_alert_record::TIMEOUT_S, timeout_s);
        r[ui_call_alert_record::VARIANT] = variant;
        return r;
    }
    static Events started() {
        Events out;
        for (const auto &e : g_events) {
            if (e.first == 1) {
                out.push_back(e);
            }
        }
        return out;
    }
    static UiHeadState *head() { return ui_hs_record(ui_current_head()); }
};

TEST_F(UiCallAlertTest, EventsFollowTheKindAndFlags) {
    const struct {
        u32 kind, flags;
        u8 variant;
        Events events;
        u32 kept;
    } cases[] = {
        {3, 0x10, 0, {{1, 62}, {1, 69}}, 69},
        {3, 0x20, 0, {{1, 62}, {1, 63}}, 63},
        {18, 0x20, 1, {{1, 62}, {1, 192}}, 192},
        {4, 0x10, 0, {{1, 62}, {1, 73}}, 73},
        {6, 0x20, 0, {{1, 62}, {1, 67}}, 67},
        {5, 0x10, 0, {{1, 62}, {1, 70}}, 70},
        {10, 0x20, 0, {{1, 62}, {1, 65}}, 65},
        {11, 0x10, 0, {{1, 62}, {1, 72}}, 72},
        {12, 0x20, 0, {{1, 62}, {1, 68}}, 68},
        {12, 0x18, 0, {{1, 62}}, UI_CALL_ALERT_NONE},  // bit 3: no event
        {13, 0x10, 0, {}, UI_CALL_ALERT_NONE},          // kind 13: nothing, backlight still held
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.flags);
        ui_call_alert_reset();
        g_events.clear();
        const auto r = record(c.kind, c.flags, 0, c.variant);
        ui_call_alert_start(r.data());
        EXPECT_EQ(started(), c.events);
        EXPECT_EQ(ui_call_alert_event_get(), c.kept);
        EXPECT_EQ(g_holds, 1);
    }
    ui_call_alert_stop();
    EXPECT_EQ(g_holds, 0);
    // A kind the table does not know: nothing starts and nothing is held.
    g_events.clear();
    const auto r = record(7, 0x10);
    ui_call_alert_start(r.data());
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(g_holds, 0);
}

TEST_F(UiCallAlertTest, TheTimeoutEndsTheAlertAndTellsTheRadioSide) {
    const auto r = record(13, 0, 2);
    ui_call_alert_start(r.data());
    advance_ms(1990);
    run();
    EXPECT_TRUE(sent(pers_, UIMSG_CALL_ALERT_TIMEOUT).empty());
    advance_ms(30);
    run();
    EXPECT_EQ(sent(pers_, UIMSG_CALL_ALERT_TIMEOUT).size(), 1u);
    EXPECT_EQ(started().back(), (std::pair<u8, u32>{1, 82}));
    EXPECT_EQ(g_holds, 0);

    // No timeout: the alert stays until stopped.
    pers_.clear();
    const auto stays = record(3, 0x10, 0);
    ui_call_alert_start(stays.data());
    advance_ms(60'000);
    run();
    EXPECT_TRUE(sent(pers_, UIMSG_CALL_ALERT_TIMEOUT).empty());
    EXPECT_EQ(ui_call_alert_event_get(), 69u);
}

TEST_F(UiCallAlertTest, TheReminderRunsSevenThenThreeSecondsThenThePeriod) {
    for (const u16 period : {u16{5000}, u16{0}}) {
        SCOPED_TRACE(period);
        head()->call_active = 1;
        head()->call_flag = 0;  // the last round's reminder stops
        ui_reminder_restart(ui_current_head(), 0);
        ui_reminder_period_set(period);
        head()->call_flag = 1;
        head()->operating_state = 2;  // a call flag in state 2: the phases run
        ui_reminder_restart(ui_current_head(), 1);
        EXPECT_EQ(ui_reminder_phase_get(), 0u);
        g_events.clear();
        advance_ms(6990);
        run();
        EXPECT_EQ(ui_reminder_phase_get(), 0u);
        advance_ms(30);
        run();
        EXPECT_EQ(ui_reminder_phase_get(), 1u);
        EXPECT_TRUE(started().empty());
        advance_ms(3020);
        run();
        EXPECT_EQ(ui_reminder_phase_get(), 2u);
        EXPECT_EQ(started(), (Events{{1, 140}}));  // 140 even with period 0
        if (period == 0) {
            continue;  // a period of 0 has nothing to wait for
        }
        advance_ms(period + 20u);
        run();
        EXPECT_EQ(ui_reminder_phase_get(), 3u);
        advance_ms(period + 20u);
        run();
        EXPECT_EQ(ui_reminder_phase_get(), 3u);  // stays in phase 3
        EXPECT_EQ(started(), (Events{{1, 140}, {1, 141}, {1, 141}}));
    }
}

// During a call (call flag set, not operating state 2, a call not of kind 3) the reminder waits
// for the period; with no period given yet its timer stays stopped.
TEST_F(UiCallAlertTest, DuringACallTheReminderWaitsForThePeriodAndRestsWithoutOne) {
    for (const u16 period : {u16{5000}, u16{0}}) {
        SCOPED_TRACE(period);
        head()->call_flag = 0;  // the last round's reminder stops
        ui_reminder_restart(ui_current_head(), 0);
        run();
        ui_reminder_period_set(period);
        head()->call_active = 1;
        head()->call_kind = 4;
        head()->call_flag = 1;
        head()->operating_state = 6;
        ui_reminder_restart(ui_current_head(), 1);
        g_events.clear();
        for (u32 i = 0; i < 3; ++i) {
            advance_ms(1000);
            run();
            EXPECT_EQ(ui_reminder_timer_running(), period != 0 ? 1u : 0u) << i;
        }
        advance_ms(period + 20u);
        run();
        EXPECT_EQ(ui_reminder_phase_get(), 1u);
        EXPECT_TRUE(started().empty()) << "no reminder event during the call";
    }
}

TEST_F(UiCallAlertTest, AHeadWithoutACallFlagStopsTheReminder) {
    head()->call_active = 1;
    head()->call_flag = 1;
    head()->operating_state = 2;
    ui_reminder_restart(ui_current_head(), 1);
    head()->call_flag = 0;
    head()->entry_flag = 1;
    g_events.clear();
    ui_reminder_restart(ui_current_head(), 0);
    EXPECT_EQ(g_events, (Events{{0, 140}, {0, 141}}));
    EXPECT_EQ(head()->entry_flag, 0);
    advance_ms(20'000);
    run();
    EXPECT_TRUE(started().empty());
}

TEST_F(UiCallAlertTest, TheEntryAndStatusMessagesOfAHeadReEvaluateItsReminder) {
    for (const u16 id : {u16{0x1C82}, u16{0x1C84}}) {
        for (const u8 node : {kNode8, u8{9}}) {  // node 9 is no registered head: nothing
            SCOPED_TRACE(testing::Message() << std::hex << id << " " << int{node});
            head()->call_active = 1;
            head()->call_flag = 1;
            head()->operating_state = 2;
            ui_reminder_restart(ui_current_head(), 1);
            head()->call_flag = 0;
            g_events.clear();
            UiMessageBuf<240> m(id);
            m.address(board_local_platform(), 0, node, 0);
            if (id == 0x1C82) {
                uimsg_on_1c82(m.msg());
            } else {
                uimsg_on_1c84(m.msg());
            }
            const Events stopped = {{0, 140}, {0, 141}};
            bool seen = false;
            for (size_t i = 0; i + 1 < g_events.size(); ++i) {
                seen = seen || (g_events[i] == stopped[0] && g_events[i + 1] == stopped[1]);
            }
            EXPECT_EQ(seen, node == kNode8);
            head()->call_flag = 0;
            ui_reminder_restart(ui_current_head(), 0);
        }
    }
}

}  // namespace
