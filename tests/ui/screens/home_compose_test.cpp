// tests/ui/screens/home_compose_test.cpp: the home screen's composition, keys and messages over a
// head of the engine without a display: which view wins for each radio state and display mode
// (first match wins, none while the head dials), what each view sets (home state, soft keys,
// lines, number, alert colour), the label text and its timer, the left and right soft keys' state
// actions and the requests they send, the entry delay of 0x1C72, and the head redraw's copies into
// the home screen's stores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_mirror.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/home/home_calls.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_keys.h"
#include "ui/screens/home/home_lines.h"
#include "ui/screens/home/home_messages.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/home/home_views.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_table.h"

namespace {

constexpr u8 kNode = 7;
constexpr u32 kCallKey = 77;  // the left key the soft keys give while no call is active

class HomeComposeTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        scr_table_build(2);  // the databases closed: the table's built-in entries
        ui_head_attach(board_platform_slot(kNode), 0, 1);
        run();
        reset();
    }
    // The home screen's stores, the radio state and the head's touched fields as at creation.
    void reset() {
        pers_.clear();
        engine_.clear();
        ui_hs_set_operating_state(0, 0);
        ui_hs_clear_dial(0);
        home_lines_reset();
        home_compose_reset();
        home_stores_reset();
        home_views_reset();
        home_messages_reset();
        uisvc_home_reset();
        record_ = HomeRecord{};
        record_.head.screen_kind = 1;
        record_.head.updown_function = 2;    // highlights on
        evlog_test_clear();
    }
    void TearDown() override {
        home_lines_reset();
        UiEngineTest::TearDown();
    }

    void compose() { home_compose(&record_, nullptr); }
    static std::string upper(u32 entry = 0) { return home_line_upper.entries[entry].text; }
    static std::string lower(u32 entry = 0) { return home_line_lower.entries[entry].text; }
    template <u32 N>
    void deliver(UiMessageBuf<N> &m) {
        m.address(board_local_platform(), 0, kNode, 0);
        home_on_message(nullptr, &record_, reinterpret_cast<const TaskMessage *>(m.b));
    }

    HomeRecord record_{};
};

// One setting of the stores the composition reads, and what it must show.
struct ViewCase {
    const char *name;
    u32 radio_state;
    u32 display_mode;
    u8 after_call;
    u8 text269;
    u8 message;
    u8 dialling;
    u32 operating_state;
    u32 want_state;
    u32 want_left_target;
};

TEST_F(HomeComposeTest, TheFirstMatchingViewSetsTheHomeStateAndLeftKey) {
    const ViewCase cases[] = {
        {"idle", 0, 0, 0, 0, 0, 0, 0, HOME_STATE_IDLE, kCallKey},
        {"call title before the call texts", 1, 4, 0, 0, 0, 0, 0, HOME_STATE_CALL_TITLE, SCR_TARGET_NONE},
        {"call texts of radio state 1", 1, 0, 0, 0, 0, 0, 0, HOME_STATE_CALL_TEXTS, SCR_TARGET_NONE},
        {"call texts of display mode 2", 0, 2, 0, 0, 0, 0, 0, HOME_STATE_CALL_TEXTS, kCallKey},
        {"status B before the call title of mode 3", 5, 3, 0, 0, 0, 0, 0, HOME_STATE_STATUS, SCR_TARGET_NONE},
        {"status A", 3, 0, 0, 0, 0, 0, 0, HOME_STATE_STATUS, SCR_TARGET_NONE},
        {"text 115 on an idle head", 2, 0, 0, 0, 0, 0, 0, HOME_STATE_TEXT115, SCR_TARGET_NONE},
        {"no text 115 while the head operates", 2, 0, 0, 0, 0, 0, 2, HOME_STATE_IDLE, kCallKey},
        {"after the call", 0, 0, 1, 0, 0, 0, 0, HOME_STATE_AFTER_CALL, SCR_TARGET_NONE},
        {"call title of mode 3", 0, 3, 0, 0, 0, 0, 0, HOME_STATE_CALL_TITLE, SCR_TARGET_NONE},
        {"radio state 4 only in display mode 0", 4, 1, 0, 0, 0, 0, 0, HOME_STATE_IDLE, kCallKey},
        {"radio state 4", 4, 0, 0, 0, 1, 0, 0, HOME_STATE_RADIO4, kCallKey},
        {"message display", 0, 0, 0, 1, 1, 0, 0, HOME_STATE_MESSAGE, SCR_TARGET_NONE},
        {"text 269", 0, 0, 0, 1, 0, 0, 0, HOME_STATE_TEXT269, SCR_TARGET_NONE},
        {"no view while the head dials", 5, 0, 1, 0, 0, 1, 0, HOME_STATE_IDLE, kCallKey},
    };
    for (const ViewCase &c : cases) {
        reset();
        left_key_flag_set(1);  // the soft keys' own left key: target 77
        ui_radio_state_set(c.radio_state);
        display_mode_set(c.display_mode);
        home_after_call_flag_set(c.after_call);
        home_text269_flag_set(c.text269);
        ui_hs_set_operating_state(0, c.operating_state);
        if (c.message != 0) {
            const u8 text[] = "Base";
            message_display_set(0, text, sizeof text, 9);
        }
        if (c.dialling != 0) {
            ui_hs_set_dial(0, "12", 12, 0);
        }
        compose();
        EXPECT_EQ(home_state_get(), c.want_state) << c.name;
        EXPECT_EQ(record_.head.left_key_target, c.want_left_target) << c.name;
    }
}

// The start: call control has not reported the channel yet, so the zone and channel texts are
// empty. The lines stay empty and nothing is recorded (every start would otherwise add a record).
TEST_F(HomeComposeTest, EmptyHeadTextsBeforeTheChannelIsReportedLeaveEmptyLinesAndNoRecord) {
    compose();
    EXPECT_EQ(upper(), "");
    EXPECT_EQ(lower(), "");
    EXPECT_FALSE(evlog_test_seen(HOME_COMPOSE_EVLOG_NO_TEXT));
}

TEST_F(HomeComposeTest, ViewsShowTheirStoresAndHideTheNumber) {
    call_party_copy("Unit 5");
    display_mode_set(4);
    compose();
    EXPECT_EQ(lower(), "Unit 5");
    EXPECT_EQ(record_.number_wanted, 0);

    reset();
    home_status_texts_set("Status 3", "Emergency");
    ui_radio_state_set(5);
    compose();
    EXPECT_EQ(upper(), "Status 3");
    EXPECT_EQ(lower(), "Emergency");
    EXPECT_EQ(record_.key_highlight_left, 0);
    EXPECT_EQ(record_.key_highlight_right, 0);

    reset();
    call_texts_set(0, "Dispatch", 0, "Car 12", 0);
    display_mode_set(2);
    call_alert_set(1);
    compose();
    EXPECT_EQ(upper(), call_text_a_get());
    EXPECT_EQ(home_line_upper.tagged, 1);
    EXPECT_FALSE(lower().empty());
    EXPECT_EQ(lower(), call_text_b_get());
    EXPECT_EQ(record_.alert_colour, 1);  // the call texts' alert colour
}

TEST_F(HomeComposeTest, TheLabelTextShowsTwiceAndItsTimerStartsOnce) {
    ui_hs_set_label_text(0, "North head");
    label_source_set(2);
    compose();
    EXPECT_EQ(lower(), "North head");
    EXPECT_EQ(label_source_get(), 3u);

    compose();  // source 3: shown again, the timer is not restarted
    EXPECT_EQ(lower(), "North head");
    EXPECT_EQ(label_source_get(), 3u);

    advance_ms(HOME_LABEL_TIMER_MS + 20);
    run();
    ASSERT_EQ(sent(engine_, HOME_MSG_LABEL_TIMER).size(), 1u);

    // While the head dials the label is not shown.
    ui_hs_set_dial(0, "4", 4, 0);
    compose();
    EXPECT_NE(lower(), "North head");
}

TEST_F(HomeComposeTest, TheLabelTimerEndsTheLabelOnlyFromSourceThree) {
    ui_hs_set_label_text(0, "North head");
    for (u32 source : {2u, 3u}) {
        label_source_set(source);
        UiMessageBuf<12> m(HOME_MSG_LABEL_TIMER);
        deliver(m);
        // Source 2 (a timer of an earlier composition still pending) recomposes and keeps it.
        EXPECT_EQ(label_source_get(), source == 3 ? 0u : 3u) << source;
    }
}

TEST_F(HomeComposeTest, TheHintShowsWithTheAlertColourWhileTheHeadOperates) {
    ui_hs_set_operating_state(0, 2);
    UiMessageBuf<16> m(0x1C8A);
    m.put8(12, 1);
    deliver(m);
    EXPECT_EQ(record_.alert_colour, 1);
    m.put8(12, 0);
    deliver(m);
    EXPECT_EQ(record_.alert_colour, 0);
}

TEST_F(HomeComposeTest, EmergencyStatusZeroBlanksTheLinesUntilTheModeIsSetAgain) {
    UiMessageBuf<24> m(0x1C89);
    m.put32(12, 0);
    deliver(m);
    EXPECT_EQ(home_label_mode_get(), 1u);
    EXPECT_EQ(record_.head.left_key_target, SCR_TARGET_NONE);
    EXPECT_EQ(record_.key_highlight_left, 0);

    UiMessageBuf<12> back(0x8034);
    deliver(back);
    EXPECT_EQ(home_label_mode_get(), 0u);
}

// The left soft key without a target acts on the home state.
TEST_F(HomeComposeTest, TheLeftKeyActsOnTheHomeStateWithItsRequest) {
    const struct {
        u32 state;
        u16 id;
        u32 code;  // 0x1C15's code; unused for others
    } cases[] = {
        {HOME_STATE_TEXT115, 0x1C15, 3},
        {HOME_STATE_RADIO4, 0x1C15, 1},
        {HOME_STATE_CALL_TITLE, 0x1C15, 1},
        {HOME_STATE_CALL_ALERT, 0x1C44, 0},
    };
    for (const auto &c : cases) {
        reset();
        record_.head.left_key_target = SCR_TARGET_NONE;
        home_state_set(c.state);
        home_left_key(&record_, nullptr);
        run();
        const auto got = sent(pers_, c.id);
        ASSERT_EQ(got.size(), 1u) << c.state;
        if (c.id == 0x1C15) {
            EXPECT_EQ(be32(got[0], 12), c.code) << c.state;
        }
    }

    // Text 269's flag is cleared by its state's left key.
    reset();
    record_.head.left_key_target = SCR_TARGET_NONE;
    home_text269_flag_set(1);
    home_state_set(HOME_STATE_TEXT269);
    home_left_key(&record_, nullptr);
    EXPECT_EQ(home_text269_flag(), 0);
    EXPECT_EQ(home_state_get(), HOME_STATE_IDLE);
}

TEST_F(HomeComposeTest, TheRightKeyOnAShownMessageAnswersAndAsksForTheSendersCall) {
    u8 text[HOME_MESSAGE_BYTES] = {};
    std::memcpy(text, "Base", 4);
    be32_put(text + HOME_MESSAGE_NUMBER_AT, 4711);
    message_display_set(0, text, sizeof text, 0x2A);
    message_display_set(1, text, sizeof text, 0x2A);  // urgent: shown whatever the head option
    compose();
    ASSERT_EQ(home_state_get(), HOME_STATE_MESSAGE);

    home_on_key(&record_, nullptr, key_make_word(14, 0, 0));
    run();
    const auto reply = sent(pers_, 0x1C15);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(be32(reply[0], 12), 5u);  // taken
    const auto request = sent(pers_, SCR_MSG_REQUEST);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].size(), SCR_REQUEST_BYTES);
    EXPECT_EQ(be32(request[0], 12), 3u);   // kind
    EXPECT_EQ(be32(request[0], 16), 16u);  // code
    EXPECT_EQ(be32(request[0], 24), 4711u);
    EXPECT_EQ(be16(request[0], 30), 0x2A);
    EXPECT_NE(uisvc_activity_held() & UISVC_ACTIVITY_MESSAGE, 0u);
}

TEST_F(HomeComposeTest, TheRightKeyDuringACallEndsItOnlyInRadioStateOne) {
    ui_radio_state_set(1);
    compose();
    ASSERT_EQ(home_state_get(), HOME_STATE_CALL_TEXTS);
    home_on_key(&record_, nullptr, key_make_word(14, 0, 0));
    run();
    const auto got = sent(pers_, 0x1C15);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(be32(got[0], 12), 0u);
}

TEST_F(HomeComposeTest, ActivityReportsStartAndEndTheEntryDelay) {
    ui_hs_set_operating_state(0, 3);
    UiMessageBuf<24> m(0x1C72);
    m.put32(16, 1);
    deliver(m);
    EXPECT_EQ(entry_delay_passed(), 0);
    advance_ms(HOME_ENTRY_DELAY_MS + 20);
    run();
    EXPECT_EQ(entry_delay_passed(), 1);

    m.put32(16, 0);  // activity off: the delay is ended
    deliver(m);
    EXPECT_EQ(entry_delay_passed(), 0);
}

TEST_F(HomeComposeTest, TheHeadRedrawCopiesItsStateIntoTheHomeStores) {
    UiHeadState &s = *ui_head_record(0)->state;
    s.feature_1 = 1;
    s.call_kind = 2;
    s.hold_flag = 1;
    s.talk_flag = 1;
    s.talk_mark = 4;
    std::strcpy(s.talk_text, "Talkgroup 4");
    ui_head_redraw_full(&s, 0, 0, kNode);
    EXPECT_EQ(home_notice_slot(0)->pending, 1);  // feature 1
    EXPECT_EQ(home_notice_slot(6)->pending, 1);  // call kind 2
    EXPECT_EQ(home_notice_slot(5)->pending, 0);
    EXPECT_EQ(home_talk_flag(), 1);
    EXPECT_EQ(home_talk_number(), 4);
    EXPECT_STREQ(home_talk_text(), "Talkgroup 4");
    EXPECT_EQ(ui_hold_word_get() & 1u, 1u);

    s.hold_flag = 0;
    ui_head_redraw_reduced(&s, 0, 0, kNode);
    EXPECT_EQ(ui_hold_word_get() & 1u, 0u);
    EXPECT_EQ(home_notice_slot(6)->pending, 0);  // the reduced redraw leaves the call fields 0
}

}  // namespace
