// tests/ui/engine/ui_activity_report_test.cpp: the activity report 0x1C72 and the refusal of 0x1C80: the
// start and end ask the other head (0x1CC1) only when two heads are registered; sub-event 2 gives
// event 56 with notice 131 unless the report flag is set; an unknown sub-event does nothing; a
// refused request shows notice 78 unless it went to sub-address 1 or its code is 2; 0x1C83 starts
// or stops event 91 by the current head's call and operating state, and holds the screen
// reminder once while its flags bit 1 is set; the radio side's warnings: sub-event 3 starts event
// 58 again every 2 s until the activity ends, 4 starts it with notice 675 for 3.5 s, 5 shows notice
// 889; event 56 repeats every 3 s until stopped and marks event 57, which the stop of event 91
// gives once (with notice 25) when field 0x2260E is set, and an activity's start unmarks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_call.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;  // (start, code)
std::vector<u32> g_notices;
std::vector<u32> g_suppress;
}  // namespace

extern "C" void __wrap__Z21scr_reminder_suppressj(u32 on) { g_suppress.push_back(on); }

extern "C" void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) {
    g_events.emplace_back(start, code);
}
extern "C" void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }

namespace {

class UiActivityReportTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        scr_set_report_flag(0);
        run();
        clear();
    }
    void clear() {
        g_events.clear();
        g_notices.clear();
        g_suppress.clear();
        pers_.clear();
    }
    static void activity(u32 sub_event, u8 parameter = 0) {
        UiMessageBuf<24> m(0x1C72);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put8(12, parameter);
        m.put32(16, sub_event);
        ui_on_activity_message(m.msg());
    }
    // The (2, on) words of each 0x1CC1 the PERS task was sent.
    std::vector<u32> activity_requests() {
        std::vector<u32> out;
        for (const Bytes &m : sent(pers_, UIMSG_HEAD_ACTIVITY)) {
            EXPECT_EQ(uimsg_u32(reinterpret_cast<const TaskMessage *>(m.data()), 12), 2u);
            out.push_back(uimsg_u32(reinterpret_cast<const TaskMessage *>(m.data()), 16));
        }
        return out;
    }
};

TEST_F(UiActivityReportTest, StartAndEndAskTheOtherHeadOnlyWithTwoHeads) {
    if (ui_head_count_get() < 2) {
        activity(1, 3);
        activity(0);
        run();
        EXPECT_TRUE(activity_requests().empty()) << "one head: no one to ask";
    }
    for (u8 node : {u8{7}, u8{8}}) {
        if (ui_head_count_get() < 2 && ui_head_node_registered(node) == 0) {
            ui_head_attach(board_platform_slot(node), 0, 1);
        }
    }
    run();
    ASSERT_EQ(ui_has_two_heads(), 1u);
    clear();
    activity(1, 3);
    activity(0);
    run();
    EXPECT_EQ(activity_requests(), (std::vector<u32>{1, 0}));
}

TEST_F(UiActivityReportTest, SubEventTwoAlertsUnlessTheReportFlagIsSet) {
    activity(2);
    run();
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 56}}));
    EXPECT_EQ(g_notices, (std::vector<u32>{131}));
    clear();
    scr_set_report_flag(1);
    activity(2);
    activity(6);  // no such sub-event
    run();
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(UiActivityReportTest, ARefusedRequestShowsNotice78UnlessForSubAddressOneOrCodeTwo) {
    struct Case {
        u8 sub;
        u32 code;
        bool notice;
    };
    const Case cases[] = {{0, 0, true}, {2, 5, true}, {1, 0, false}, {0, 2, false}, {1, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sub " << int{c.sub} << " code " << c.code);
        clear();
        UiMessageBuf<28> m(0x1C80);
        m.address(board_local_platform(), c.sub, board_local_platform(), 0);
        m.put32(12, c.code);
        m.put32(20, 1);  // refused
        uimsg_on_1c80(m.msg());
        run();
        EXPECT_EQ(g_notices, c.notice ? std::vector<u32>{78} : std::vector<u32>{});
        EXPECT_EQ(g_events, c.notice ? (std::vector<std::pair<u8, u32>>{{1, 6}})
                                     : (std::vector<std::pair<u8, u32>>{}));
    }
}

TEST_F(UiActivityReportTest, SignalReportStartsOrStopsEvent91ByTheHeadsState) {
    if (ui_head_count_get() == 0) {
        ui_head_attach(board_platform_slot(7), 0, 1);
    }
    UiHeadState *s = ui_hs_record(ui_current_head());
    ASSERT_NE(s, nullptr);
    struct Case {
        const char *what;
        u8 valid, flags;
        u8 call_active;
        u32 word_a, call_kind, operating, entry_word, at40;
        int event;  // 1 started, 0 stopped, -1 nothing
    };
    const Case cases[] = {
        {"not valid", 0, 1, 0, 0, 0, 5, 0, 0, -1},
        {"bit 0 clear", 1, 0, 0, 0, 0, 5, 0, 0, 0},
        {"first-party call of word 1", 1, 1, 1, 1, 3, 5, 0, 0, -1},
        {"no call", 1, 1, 0, 0, 3, 5, 0, 0, 1},
        {"call of another kind", 1, 1, 1, 0, 2, 5, 0, 0, 1},
        {"first-party call", 1, 1, 1, 0, 3, 5, 0, 0, 0},
        {"state 2, word 1 at 40", 1, 1, 0, 0, 3, 2, 0, 1, 0},
        {"state 2, no entry", 1, 1, 0, 0, 3, 2, 0, 0, 1},
        {"state 2, an entry, not busy", 1, 1, 0, 0, 3, 2, 9, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        s->call_active = c.call_active;
        s->call_word_a = c.word_a;
        s->call_kind = c.call_kind;
        s->operating_state = c.operating;
        s->entry_word = c.entry_word;
        UiMessageBuf<44> m(0x1C83);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put8(20, c.valid);
        m.put8(39, c.flags);
        m.put32(40, c.at40);
        uimsg_on_1c83(m.msg());
        run();
        std::vector<std::pair<u8, u32>> want;
        if (c.event >= 0) {
            want.emplace_back(static_cast<u8>(c.event), 91);
        }
        EXPECT_EQ(g_events, want);
    }
    // Flags bit 1: the reminder is suppressed once, and let go once when the bit clears.
    clear();
    for (u8 flags : {u8{2}, u8{2}, u8{0}, u8{0}}) {
        UiMessageBuf<44> m(0x1C83);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put8(20, 1);
        m.put8(39, flags);
        uimsg_on_1c83(m.msg());
    }
    EXPECT_EQ(g_suppress, (std::vector<u32>{1, 0}));
}

TEST_F(UiActivityReportTest, TheRadioSidesWarningsRepeatUntilTheActivityEnds) {
    using Events = std::vector<std::pair<u8, u32>>;
    activity(3);
    run();
    EXPECT_EQ(g_events, (Events{{1, 58}}));
    advance_ms(1900);
    EXPECT_EQ(g_events.size(), 1u);
    advance_ms(200);
    EXPECT_EQ(g_events, (Events{{1, 58}, {1, 58}})) << "again 2 s later";
    advance_ms(2000);
    EXPECT_EQ(g_events.size(), 3u);
    clear();
    activity(0);  // the end stops events 60 and 58 and the repeat
    run();
    EXPECT_EQ(g_events, (Events{{0, 60}, {0, 58}}));
    advance_ms(6000);
    EXPECT_EQ(g_events.size(), 2u) << "no repeat after the end";

    clear();
    activity(4);
    activity(5);
    run();
    EXPECT_EQ(g_events, (Events{{1, 58}}));
    EXPECT_EQ(g_notices, (std::vector<u32>{889}));
    u32 notices_675 = 0;
    for (const Bytes &m : engine_) {
        const auto *t = reinterpret_cast<const TaskMessage *>(m.data());
        if (t->id == SCR_MSG_DIALOG_REQUEST && uimsg_u32(t, dialog_req::TEXT_ID) == 675) {
            EXPECT_EQ(uimsg_u32(t, dialog_req::DURATION), 3500u);
            ++notices_675;
        }
    }
    EXPECT_EQ(notices_675, 1u);
}

TEST_F(UiActivityReportTest, Event56RepeatsAndMarksEvent57ForTheStopOfEvent91) {
    using Events = std::vector<std::pair<u8, u32>>;
    const u32 on = 1;
    ui_config_field_override(0x2260E, &on);
    ui_event56_repeat_start();
    run();
    EXPECT_EQ(g_events, (Events{{1, 56}})) << "at once";
    advance_ms(3050);
    advance_ms(3000);
    EXPECT_EQ(g_events, (Events{{1, 56}, {1, 56}, {1, 56}})) << "every 3 s";
    ui_event56_repeat_stop();
    advance_ms(6000);
    EXPECT_EQ(g_events.size(), 3u) << "stopped";

    clear();
    ui_stop_event_91(7);
    ui_stop_event_91(7);
    run();
    EXPECT_EQ(g_events, (Events{{0, 91}, {1, 57}, {0, 91}})) << "event 57 once, the mark gone";
    EXPECT_EQ(g_notices, (std::vector<u32>{25}));

    struct Case {
        const char *what;
        u32 field;
        bool activity_between;
        bool event57;
    };
    const Case cases[] = {
        {"field clear", 0, false, false},
        {"an activity's start unmarks", 1, true, false},
        {"marked, field set", 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ui_config_field_override(0x2260E, &c.field);
        ui_event57_mark();
        if (c.activity_between) {
            activity(1);
        }
        clear();
        ui_stop_event_91(0);
        run();
        EXPECT_EQ(g_events, c.event57 ? (Events{{0, 91}, {1, 57}}) : (Events{{0, 91}}));
        EXPECT_EQ(ui_event57_marked(), 0u);
    }
    ui_config_field_override(0x2260E, nullptr);
}

}  // namespace
