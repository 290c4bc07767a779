// tests/ui/engine/uimsg_state_test.cpp: the state command 0x1C5C and the notice command 0x1C65,
// built with the UI message head. The alerts' UI events, the notices, the head indicators and the
// status warnings they give are recorded by wrappers (tests/ui/engine/CMakeLists.txt); the
// internal messages to the engine's task are kept by the fixture. Node 7 is the current head.
#include "ui/engine/uimsg_state.h"

#include <memory>
#include <string>
#include <tuple>

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/scr_layer_ops.h"

namespace {

using Event = std::tuple<u32, u32, u32>;  // start, code, value
std::vector<Event> g_events;
std::vector<u32> g_notices;
std::vector<std::tuple<u32, u32, u32>> g_indicators;  // node, indicator, on
std::vector<std::pair<u32, u32>> g_warnings;          // id, on

}  // namespace

extern "C" void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32 value) {
    g_events.emplace_back(start, code, value);
}
extern "C" void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
extern "C" void __wrap__Z20ui_head_indicator_onjh(u32 indicator, u8 node) {
    g_indicators.emplace_back(node, indicator, 1);
}
extern "C" void __wrap__Z21ui_head_indicator_offjh(u32 indicator, u8 node) {
    g_indicators.emplace_back(node, indicator, 0);
}
extern "C" void __wrap__Z25ui_status_warning_requestjh(u32 id, u8 on) { g_warnings.emplace_back(id, on); }

namespace {

constexpr u8 kHead = 7;

class UimsgStateTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(kHead), 0, 1);
        run();
        ui_hs_globals_reset();
        clear();
    }
    void TearDown() override {
        ui_hs_globals_reset();
        UiEngineTest::TearDown();
    }
    static void clear() {
        g_events.clear();
        g_notices.clear();
        g_indicators.clear();
        g_warnings.clear();
        engine_.clear();
    }
    static void state(u32 sub, u32 selector, u8 a = 0, u8 b = 0) {
        UiMessageBuf<24> m(0x1C5C);
        m.address(board_local_platform(), 0, kHead, 0);
        m.put32(12, sub);
        m.put32(16, selector);
        m.put8(20, a);
        m.put8(21, b);
        uimsg_on_state_command(m.msg());
        run();
    }
    static void notice(u32 sub, u16 value = 0) {
        UiMessageBuf<20> m(0x1C65);
        m.address(board_local_platform(), 0, kHead, 0);
        m.put32(12, sub);
        m.put16(16, value);
        uimsg_on_notice_command(m.msg());
        run();
    }
    static size_t internal(MessageId id) { return sent(engine_, id).size(); }
};

TEST_F(UimsgStateTest, StateCommandSwitchesTheHeadFeatureAlerts) {
    struct Row {
        u32 sub, selector;
        u8 a, b;
        std::vector<Event> events;
        std::vector<u32> notices;
    };
    const Row rows[] = {
        // Feature 15 on with byte b 1: the event's value is b XOR 1. An alert switched on shows
        // its notice.
        {0, 0, 0, 1, {{1, 124, 0}}, {51}},
        {0, 1, 0, 0, {{0, 124, 0}}, {52}},
        {1, 0, 0, 0, {{1, 49, 0}}, {101}},
        {1, 1, 0, 0, {{0, 49, 0}}, {102}},
        // Feature 6 with byte a 0: no event.
        {2, 0, 0, 0, {}, {}},
        {2, 0, 1, 0, {{1, 51, 0}}, {250}},
        {2, 6, 1, 0, {{1, 53, 0}}, {252}},
        {2, 7, 0, 0, {}, {}},
        {2, 7, 1, 0, {{1, 53, 0}}, {336}},
        {2, 1, 1, 0, {{0, 51, 0}}, {251}},
        {2, 1, 0, 0, {}, {}},
        {4, 0, 0, 0, {{1, 119, 0}}, {148}},
        {4, 1, 0, 0, {{0, 119, 0}}, {149}},
        // Feature 2 off: the notice only when asked for (byte b set); a replay is silent.
        {11, 1, 0, 1, {{0, 43, 0}}, {61}},
        {11, 1, 0, 0, {{0, 43, 1}}, {}},
        // Feature 12 (event 37): bit 0 of byte a asks for the notice, byte b gates event and
        // notice; a replay (bit 0 clear) posts the event silently.
        {12, 0, 1, 1, {{1, 37, 0}}, {48}},
        {12, 0, 0, 1, {{1, 37, 1}}, {}},
        {12, 0, 1, 0, {}, {}},
        {12, 1, 3, 1, {{0, 37, 0}}, {49}},
        // Feature 9 (event 86): byte b asks for the notice.
        {9, 0, 0, 1, {{1, 86, 0}}, {121}},
        {9, 1, 0, 0, {{0, 86, 1}}, {}},
        {9, 1, 0, 1, {{0, 86, 0}}, {122}},
        // Feature 8 (event 176): no head reports a mode, so a switch asked for (byte b) is
        // refused with the beep (event 6) in every state, and a replay does nothing.
        {8, 3, 0, 1, {{1, 6, 0}}, {}},
        {8, 1, 0, 1, {{1, 6, 0}}, {}},
        {8, 4, 0, 1, {{1, 6, 0}}, {}},
        {8, 3, 0, 0, {}, {}},
        // Feature 10 (event 83, which also ends 86) with no call going on: every change shows
        // its notice; byte b 0 gives value 1. Byte a picks the form: state 0 with 1 lights
        // silently; state 1 with 2 also starts 75, with 3 only starts 75 (after the activity
        // notice), with 4 does nothing.
        {10, 0, 0, 1, {{1, 83, 0}, {0, 86, 1}}, {471}},
        {10, 0, 0, 0, {{1, 83, 1}, {0, 86, 1}}, {471}},
        {10, 0, 1, 1, {{1, 83, 1}}, {}},
        {10, 1, 0, 1, {{0, 83, 0}, {0, 86, 1}}, {472}},
        {10, 1, 2, 1, {{0, 83, 1}, {0, 86, 1}, {1, 75, 0}}, {472}},
        {10, 1, 3, 1, {{1, 75, 0}}, {}},
        {10, 1, 4, 1, {}, {}},
        // Feature 13 (lamp 34): byte b asks for event 37 and the notice; byte a 14 keeps the
        // event back but not the notice.
        {13, 0, 0, 1, {{1, 37, 0}}, {292}},
        {13, 1, 0, 1, {{0, 37, 0}}, {293}},
        {13, 0, 14, 1, {}, {292}},
        {13, 1, 0, 0, {}, {}},
        // Sub-commands without an action.
        {5, 3, 1, 1, {}, {}},
        {24, 0, 1, 1, {}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.sub) + "/" + std::to_string(r.selector));
        clear();
        state(r.sub, r.selector, r.a, r.b);
        EXPECT_EQ(g_events, r.events);
        EXPECT_EQ(g_notices, r.notices);
    }
}

TEST_F(UimsgStateTest, StateCommandIndicator47AndTheInternalMessage) {
    state(20, 0, 0, 1);
    EXPECT_EQ(g_indicators, (std::vector<std::tuple<u32, u32, u32>>{{kHead, 47, 1}}));
    EXPECT_EQ(g_notices, std::vector<u32>{0x33B});
    EXPECT_EQ(g_events, (std::vector<Event>{{1, 0x85, 0}}));
    clear();
    state(20, 1, 0, 0);
    EXPECT_EQ(g_indicators, (std::vector<std::tuple<u32, u32, u32>>{{kHead, 47, 0}}));
    EXPECT_TRUE(g_notices.empty());
    EXPECT_TRUE(g_events.empty());
    clear();
    state(1, 0);
    EXPECT_EQ(internal(0x800C), 1u);
    state(1, 1);
    EXPECT_EQ(internal(0x800C), 1u);
}

TEST_F(UimsgStateTest, StateCommand26SetsAndClearsTheRequestMark) {
    state(26, 0);
    EXPECT_EQ(ui_alert_83_mark_state(), 1);
    state(26, 5);  // neither on nor off: the mark stays
    EXPECT_EQ(ui_alert_83_mark_state(), 1);
    state(26, 1);
    EXPECT_EQ(ui_alert_83_mark_state(), 0);
}

TEST_F(UimsgStateTest, Feature10FollowsTheCallStateTheLampsAndTheActivityTimer) {
    // While the engine's call state is not idle (a received call holds it in 4), feature 10's
    // changes replay without a notice, whatever byte b asks.
    ui_radio_state_set(4);
    state(10, 0, 0, 1);
    EXPECT_EQ(g_events, (std::vector<Event>{{1, 83, 0}, {0, 86, 1}}));
    EXPECT_TRUE(g_notices.empty());
    EXPECT_EQ(ui_lamp_is_on(3, kHead), 1);
    clear();
    state(10, 1, 0, 1);
    EXPECT_EQ(g_events, (std::vector<Event>{{0, 83, 0}, {0, 86, 1}}));
    EXPECT_TRUE(g_notices.empty());
    EXPECT_EQ(ui_lamp_is_on(3, kHead), 0);
    ui_radio_state_set(0);
    // Off with the feature-26 mark set owes the radio side the request (26, 1, 0).
    state(26, 0);
    clear();
    state(10, 1, 0, 1);
    const auto requests = sent(pers_, 0x1C5B);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(be32(requests[0], 12), 26u);
    EXPECT_EQ(be32(requests[0], 16), 1u);
    state(26, 1);
    // Form 3 restarts the radio side's inactivity timer: one activity notice (value 1) to PERS.
    pers_.clear();
    state(10, 1, 3, 0);
    const auto notices = sent(pers_, 0x1C04);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(be32(notices[0], 12), 1u);
    // Feature 13's lamp is that of feature 34, on the sending head.
    state(13, 0);
    EXPECT_EQ(ui_lamp_is_on(34, kHead), 1);
    state(13, 1);
    EXPECT_EQ(ui_lamp_is_on(34, kHead), 0);
}

TEST_F(UimsgStateTest, SelectorsAndSubCommandsWithoutActionAreRecorded) {
    struct Row {
        u32 sub, selector;
        s32 line;
    };
    const Row rows[] = {
        {0, 2, UIMSG_STATE_EVLOG_CMD0},   {1, 9, UIMSG_STATE_EVLOG_CMD1},
        {2, 3, UIMSG_STATE_EVLOG_CMD2},   {4, 2, UIMSG_STATE_EVLOG_CMD4},
        {11, 5, UIMSG_STATE_EVLOG_CMD11}, {20, 2, UIMSG_STATE_EVLOG_CMD20},
        {12, 2, UI_ALERT_EVLOG_STATE_37}, {9, 5, UI_ALERT_EVLOG_STATE_86},
        {10, 2, UI_ALERT_EVLOG_STATE_83}, {13, 5, UI_ALERT_EVLOG_STATE_34},
        {28, 0, UIMSG_STATE_EVLOG_UNKNOWN},
    };
    evlog_test_clear();
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.sub) + "/" + std::to_string(r.selector));
        clear();
        state(r.sub, r.selector, 1, 1);
        EXPECT_TRUE(evlog_test_seen(r.line));
        EXPECT_TRUE(g_events.empty());
        EXPECT_TRUE(g_notices.empty());
    }
    // Further unknown sub-commands change nothing either (their record is bounded in rate).
    for (u32 sub : {3u, 17u, 0xFFFFFFFFu}) {
        state(sub, 0, 1, 1);
    }
    EXPECT_TRUE(g_events.empty() && g_notices.empty() && g_indicators.empty());
}

TEST_F(UimsgStateTest, NoticeCommandAlertStatesShowOncePerHead) {
    ui_hs_show_once_set(1);
    notice(0);
    EXPECT_EQ(g_notices, std::vector<u32>{55});
    EXPECT_EQ(g_events, (std::vector<Event>{{0, 55, 0}, {0, 56, 0}, {1, 54, 0}}));
    clear();
    notice(0);
    EXPECT_TRUE(g_notices.empty());
    EXPECT_TRUE(g_events.empty());
    notice(1);
    EXPECT_EQ(g_notices, std::vector<u32>{139});
    clear();
    notice(3);  // all off, without a notice and whatever the flags
    EXPECT_EQ(g_events, (std::vector<Event>{{0, 55, 0}, {0, 54, 0}, {0, 56, 0}}));
    EXPECT_TRUE(g_notices.empty());
    // With the switch off every notice shows each time.
    ui_hs_show_once_set(0);
    clear();
    notice(0);
    notice(0);
    EXPECT_EQ(g_notices, (std::vector<u32>{55, 55}));
}

TEST_F(UimsgStateTest, NoticeCommandWarningsAndNoticeFlag) {
    ui_hs_show_once_set(1);
    notice(7, 1);
    notice(7, 1);  // its once-flag is set: no warning, but 0x8057 still goes
    EXPECT_EQ(g_warnings, (std::vector<std::pair<u32, u32>>{{7, 1}}));
    EXPECT_EQ(internal(0x8057), 2u);
    clear();
    for (u32 sub : {8u, 10u, 11u, 13u, 14u}) {
        notice(sub, 0);
    }
    EXPECT_EQ(g_warnings,
              (std::vector<std::pair<u32, u32>>{{8, 0}, {10, 0}, {11, 0}, {13, 0}, {14, 0}}));
    EXPECT_EQ(internal(0x8057), 5u);
    clear();
    notice(4);
    EXPECT_EQ(scr_notice_flag(), 1);
    EXPECT_EQ(g_notices, std::vector<u32>{0x10C});
    notice(5);
    EXPECT_EQ(scr_notice_flag(), 0);
    clear();
    notice(6);
    EXPECT_EQ(g_events, (std::vector<Event>{{1, 0x87, 0}}));
    EXPECT_EQ(g_notices, std::vector<u32>{0x11F});
    clear();
    for (u32 sub : {9u, 12u, 15u, 99u}) {  // no action, no record
        notice(sub, 1);
    }
    EXPECT_TRUE(g_events.empty() && g_notices.empty() && g_warnings.empty());
    EXPECT_EQ(internal(0x8057), 0u);
}

}  // namespace

namespace {

// The small radio-side messages that start an alert: 0x1C7B (45 + x), 0x1C48 (79 / 78 with
// outcome 6), 0x1C42 (72 with kind 4 and byte 448, which also says the message was taken) and
// 0x1CD2 kind 3 (feature 23 on or off with its notice). Values out of range and short messages
// start nothing.
TEST_F(UimsgStateTest, RadioSideMessagesStartTheirAlerts) {
    auto msg = [](MessageId id, u32 bytes) {
        auto m = std::make_unique<UiMessageBuf<452>>(id);
        m->address(board_local_platform(), 0, kHead, 0);
        m->msg()->length = static_cast<u16>(bytes);
        return m;
    };
    struct Case {
        const char *name;
        u16 x_1c7b;
        std::vector<Event> events;
    };
    for (const Case &c : {Case{"x 0", 0, {{1, 45, 0}}}, Case{"x 3", 3, {{1, 48, 0}}},
                          Case{"x 4", 4, {}}}) {
        SCOPED_TRACE(c.name);
        clear();
        auto m = msg(0x1C7B, 16);
        m->put16(12, c.x_1c7b);
        ui_post_event_45_plus(m->msg());
        EXPECT_EQ(g_events, c.events);
    }
    struct Outcome {
        u32 first;
        u32 outcome;
        std::vector<Event> events;
    };
    for (const Outcome &o : {Outcome{2, 6, {{1, 79, 0}}}, Outcome{3, 6, {{1, 78, 0}}},
                             Outcome{4, 6, {}}, Outcome{2, 5, {}}}) {
        SCOPED_TRACE(o.first * 10 + o.outcome);
        clear();
        auto m = msg(0x1C48, 168);
        m->put32(12, o.first);
        m->put32(16, o.outcome);
        ui_post_event_7x(m->msg());
        EXPECT_EQ(g_events, o.events);
    }
    struct Taken {
        u32 kind;
        u8 byte448;
        u32 bytes;
        u8 result;
    };
    for (const Taken &t : {Taken{4, 1, 452, 1}, Taken{4, 0, 452, 0}, Taken{3, 1, 452, 0},
                           Taken{4, 1, 448, 0}}) {
        SCOPED_TRACE(t.bytes + t.kind);
        clear();
        auto m = msg(0x1C42, 452);
        m->put32(12, t.kind);
        m->put8(448, t.byte448);
        m->msg()->length = static_cast<u16>(t.bytes);
        EXPECT_EQ(ui_post_event_72(m->msg()), t.result);
        const std::vector<Event> none;
        const std::vector<Event> event72{{1, 72, 0}};
        EXPECT_EQ(g_events, t.result != 0 ? event72 : none);
    }
    struct Select {
        u32 kind;
        u8 on;
        std::vector<Event> events;
        std::vector<u32> notices;
    };
    for (const Select &s : {Select{3, 1, {{1, 122, 0}}, {171}}, Select{3, 0, {{0, 122, 0}}, {172}},
                            Select{2, 1, {}, {}}}) {
        SCOPED_TRACE(s.kind * 10 + s.on);
        clear();
        auto m = msg(0x1CD2, 20);
        m->put32(12, s.kind);
        m->put8(16, s.on);
        ui_alert_122_message(m->msg());
        EXPECT_EQ(g_events, s.events);
        EXPECT_EQ(g_notices, s.notices);
    }
}

}  // namespace
