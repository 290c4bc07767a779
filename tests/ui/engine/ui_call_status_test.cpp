// tests/ui/engine/ui_call_status_test.cpp: the current head's call queries, the call alert state
// applied to a head (alert allowed or not by word a and field 0x22615), the end-reason and result
// forwarders, the call start re-posted as a compact 0x1C81 with fixed bytes, the 0x1CAA end and
// refusal, and a radio-side word b above 3 answered 0 instead of ending the radio.
#include "ui/engine/ui_call_status.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_call.h"
#include "ui/engine/uimsg_head.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;  // (start, code); the beeps as (1, 5) and (1, 6)
std::vector<u32> g_notices;
}  // namespace

extern "C" {
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
void __wrap__Z19ui_post_event_code6v() { g_events.emplace_back(1, 6); }
void __wrap__Z19ui_post_event_code5v() { g_events.emplace_back(1, 5); }
}

namespace {

constexpr u8 kNode8 = 8;

class UiCallStatusTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_call_status_reset_for_tests();
        ui_head_attach(board_platform_slot(kNode8), 0, 1);
        run();
        g_events.clear();
        g_notices.clear();
    }
    void TearDown() override {
        ui_config_field_override(UI_CALL_FIELD_ALERT_WORD_A, nullptr);
        UiEngineTest::TearDown();
    }
    static UiHeadState *head() { return ui_hs_record(ui_current_head()); }
    static void call(u8 active, u32 kind, u32 word_a, u32 word_b) {
        head()->call_active = active;
        head()->call_kind = kind;
        head()->call_word_a = word_a;
        head()->call_word_b = word_b;
    }
};

TEST_F(UiCallStatusTest, QueriesAnswerForTheCurrentHeadsCall) {
    const struct {
        u8 active;
        u32 kind, word_a, word_b;
        u8 active_q, a_is_1, b_state, not_3;
    } cases[] = {
        {0, 1, 1, 1, 0, 0, 0, 0},  // no call: every query 0
        {1, 3, 0, 0, 1, 0, 0, 0},
        {1, 1, 0, 2, 1, 0, 1, 1},
        {1, 1, 0, 3, 1, 0, 1, 1},
        {1, 1, 1, 2, 1, 1, 0, 1},  // word a 1: no word b state
        {1, 1, 2, 2, 1, 0, 0, 1},  // word a 2: 0
        {1, 1, 0, 4, 1, 0, 0, 1},  // word b above 3 from the radio side: 0, recorded
    };
    for (const auto &c : cases) {
        call(c.active, c.kind, c.word_a, c.word_b);
        SCOPED_TRACE(testing::Message() << int{c.active} << " " << c.kind << " " << c.word_a
                                        << " " << c.word_b);
        EXPECT_EQ(ui_current_call_active(), c.active_q);
        EXPECT_EQ(ui_current_call_word_a_is_1(), c.a_is_1);
        EXPECT_EQ(ui_current_call_word_b_state(), c.b_state);
        EXPECT_EQ(ui_current_call_not_kind_3(), c.not_3);
    }
}

TEST_F(UiCallStatusTest, TheAlertStateFollowsWordAAndTheFieldAndTheLampAlwaysComesOn) {
    const u32 off = 0;
    const u32 on = 1;
    struct Case {
        u32 word_a;
        const u32 *field;
        u32 reason;
        std::vector<std::pair<u8, u32>> events;
    };
    const Case cases[] = {
        {0, &off, 1, {{1, 97}, {1, 89}}},
        {1, &on, 0, {{1, 97}, {1, 89}}},
        {1, &off, 1, {}},          // not allowed, reason 1: neither 97 nor 101
        {1, &off, 0, {{1, 101}}},  // not allowed, reason 0: event 101
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.word_a << " " << *c.field << " " << c.reason);
        ui_config_field_override(UI_CALL_FIELD_ALERT_WORD_A, c.field);
        call(1, 1, c.word_a, 0);
        ui_lamp_off(7, kNode8);
        g_events.clear();
        ui_call_state_apply(c.reason, kNode8);
        EXPECT_EQ(g_events, c.events);
        EXPECT_EQ(ui_lamp_is_on(7, kNode8), 1);
    }
    call(0, 1, 0, 0);  // no call: nothing but indicator 19's flag
    g_events.clear();
    ui_call_state_apply(1, kNode8);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(UiCallStatusTest, EndReasonsAndResultsGiveTheirBeepsEventsAndNotices) {
    for (const auto &[reason, beeps, notice] :
         {std::tuple<u32, size_t, u32>{12, 1, 539}, {13, 0, 0}, {2, 0, 0}, {1, 1, 0}}) {
        g_events.clear();
        g_notices.clear();
        UiMessageBuf<32> m(0x1CAA);
        m.put32(16, 1);
        m.put32(20, 1);
        m.put32(24, reason);
        ui_call_end_reason(m.msg());
        EXPECT_EQ(g_events.size(), beeps) << reason;
        EXPECT_EQ(g_notices, notice != 0 ? std::vector<u32>{notice} : std::vector<u32>{})
            << reason;
    }
    const struct {
        u16 x;
        u32 event, notice;
    } results[] = {{0, 94, 83}, {1, 93, 82}, {3, 93, 81}, {4, 96, 85}, {5, 95, 81}, {9, 93, 81}};
    for (const auto &r : results) {
        g_events.clear();
        g_notices.clear();
        ui_call_result_alert(r.x);
        EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, r.event}})) << r.x;
        EXPECT_EQ(g_notices, std::vector<u32>{r.notice}) << r.x;
    }
}

TEST_F(UiCallStatusTest, TheCallDisplayTimerIsMadeOnFirstStart) {
    ui_call_display_timer_stop();  // never started: nothing to stop, nothing made
    ui_call_display_timer_start();
    ui_call_display_timer_start();
    advance_ms(1100);
    run();
    ui_call_display_reset();
    EXPECT_EQ(ui_call_display_level_get(), 5);
    EXPECT_EQ(ui_call_display_flag_get(), 0);
}

TEST_F(UiCallStatusTest, HeadBlocksAreTakenWholeFromARegisteredHeadAndAShortOneIsDropped) {
    UiMessageBuf<12 + 876> full(0x1C1B);
    full.address(board_local_platform(), 0, kNode8, 0);
    full.put8(12, 0xA5);
    full.put8(12 + 875, 0x5A);
    ui_block_a_message(full.msg());
    EXPECT_EQ(head()->block_a[0], 0xA5);
    EXPECT_EQ(head()->block_a[875], 0x5A);

    UiMessageBuf<40> short_one(0x1C1B);  // a head that sends less than its block
    short_one.address(board_local_platform(), 0, kNode8, 0);
    ui_block_a_message(short_one.msg());
    EXPECT_EQ(head()->block_a[0], 0xA5);

    UiMessageBuf<12 + 252> other(0x1C2B);  // from a node that is no registered head
    other.address(board_local_platform(), 0, 9, 0);
    other.put8(12, 1);
    ui_block_b_message(other.msg());
    EXPECT_EQ(head()->block_b[0], 0);
}

TEST_F(UiCallStatusTest, TheEntrySelectionAndTheCallCommandsReachTheirAlerts) {
    UiMessageBuf<16> sel(0x1C8A);
    sel.address(board_local_platform(), 0, kNode8, 0);
    sel.put8(12, 1);
    sel.put8(13, 1);
    ui_emerg_notice_message(sel.msg());
    EXPECT_EQ(head()->entry_select, 1);
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 133}}));
    EXPECT_EQ(g_notices, std::vector<u32>{280});
    EXPECT_EQ(ui_lamp_is_on(33, kNode8), 1);

    g_events.clear();
    g_notices.clear();
    UiMessageBuf<308> vote(0x1CAE);  // command 4: the vote result at 304
    vote.address(board_local_platform(), 0, kNode8, 0);
    vote.put32(12, 4);
    vote.put16(304, 4);
    uimsg_on_call_command(vote.msg());
    // Then the reporting head's reminder is re-evaluated: with no reminder due, 140 and 141 stop.
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 96}, {0, 140}, {0, 141}}));
    EXPECT_EQ(g_notices, std::vector<u32>{85});
}

TEST_F(UiCallStatusTest, ACallStartGoesToTheEngineAsACompactChannelMessageWithFixedBytes) {
    call(1, 1, 0, 0);
    UiMessageBuf<uimsg_1cab::BYTES> m(uimsg_1cab::ID);
    m.address(board_local_platform(), 2, kNode8, 3);
    m.put8(uimsg_1cab::BYTE, 0x42);
    // 97 ASCII bytes then a two-byte character that would end past the 99-byte room's terminator.
    std::string text(97, 'a');
    text += "\xC3\xA9";
    m.put_bytes(uimsg_1cab::TEXT, text.data(), static_cast<u32>(text.size()));
    m.put32(uimsg_1cab::VALUE, 0x01020304);
    m.put8(uimsg_1cab::STATE, 0);  // bit 0 inverted: reason 1, no event 101
    engine_.clear();
    ui_call_start_message(m.msg());
    run();
    const auto out = sent(engine_, uimsg_1c81::ID);
    ASSERT_EQ(out.size(), 1u);
    const Bytes &c = out[0];
    ASSERT_EQ(c.size(), uimsg_1c81::BYTES);
    EXPECT_EQ((Bytes{c.begin() + 8, c.begin() + 14}),
              (Bytes{board_local_platform(), 2, kNode8, 3, 0, 0}));
    EXPECT_EQ(c[16], 0x42);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.data() + 17)), std::string(97, 'a'));
    EXPECT_EQ((Bytes{c.begin() + 116, c.begin() + 120}), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 97}, {1, 89}}));
    EXPECT_EQ(ui_lamp_is_on(7, kNode8), 1);
}

TEST_F(UiCallStatusTest, CallSetUpWordsEndTheCallOrBeepTheRefusal) {
    // Words 0 and 0 end the call alerts; 0 and 1 with an unknown value beep the refusal.
    call(1, 1, 0, 0);
    head()->channel_flag = 1;
    ui_call_state_apply(1, kNode8);
    g_events.clear();
    UiMessageBuf<32> end(0x1CAA);
    end.address(board_local_platform(), 0, kNode8, 0);
    end.put8(28, 1);  // the flag adds event 99
    uimsg_on_call_setup(end.msg());
    // The reporting head's reminder is re-evaluated last: 140 and 141 stop.
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{
                            {0, 97}, {1, 99}, {0, 89}, {0, 140}, {0, 141}}));
    EXPECT_EQ(ui_lamp_is_on(7, kNode8), 0);

    g_events.clear();
    UiMessageBuf<32> refused(0x1CAA);
    refused.address(board_local_platform(), 0, kNode8, 0);
    refused.put32(20, 1);
    refused.put32(24, 77);
    uimsg_on_call_setup(refused.msg());
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 6}, {0, 140}, {0, 141}}));
}

TEST_F(UiCallStatusTest, HeadControlsForAnotherNodeBeepOrAnswerNo) {
    const u8 own = board_local_platform();
    ui_head_control_0(own + 1u, own);
    ui_head_control_1(own + 1u, own);
    EXPECT_EQ(ui_head_control_2(own + 1u, own), 0);
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 6}, {1, 6}}));  // no beep for 2
    g_events.clear();
    ui_head_control_0(own, own);
    ui_head_control_1(own, own);
    EXPECT_EQ(ui_head_control_2(own, own), 1);
    ui_head_control_3(own);
    EXPECT_TRUE(g_events.empty());
}

}  // namespace
