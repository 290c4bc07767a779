// tests/ui/engine/uimsg_reactions_test.cpp: the dispatcher's status and display reactions that
// answer the radio side, show a notice or hand the message to the screen. The notices, dialogs and
// hand-overs are recorded by wrappers (tests/ui/engine/CMakeLists.txt); answers go to the PERS task.
#include "ui/engine/uimsg_call.h"

#include <string>

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_key_lock.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/uimsg_head.h"

namespace {
std::vector<u32> g_notices;
std::vector<std::string> g_dialogs;
std::vector<MessageId> g_forwarded;
}  // namespace

extern "C" void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
extern "C" void __wrap__Z21scr_show_dialog_timedjjjPKcS0_S0_(u32 screen, u32, u32 text,
                                                             const char *s1, const char *,
                                                             const char *) {
    g_dialogs.push_back(std::to_string(screen) + "/" + std::to_string(text) + "/" + s1);
}
extern "C" void __wrap__Z21scr_forward_to_activePK11TaskMessage(const TaskMessage *m) {
    g_forwarded.push_back(m->id);
}

namespace {

class UimsgReactionsTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        g_notices.clear();
        g_dialogs.clear();
        g_forwarded.clear();
        evlog_test_clear();
    }
    void TearDown() override {
        ui_hold_word_set(~0u, 0);
        ui_key_lock_clear_bits(UI_KEY_LOCK_RADIO);
        UiEngineTest::TearDown();
    }
};

TEST_F(UimsgReactionsTest, EchoRequestIsAnsweredWithItsWords) {
    UiMessageBuf<20> m(0x1D26);
    m.address(board_local_platform(), 0, 7, 0);
    m.put32(12, 0xA1B2C3D4);
    m.put32(16, 77);
    uimsg_on_echo_request(m.msg());
    run();
    const std::vector<Bytes> a = sent(pers_, 0x1D27);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].size(), 20u);
    EXPECT_EQ(be32(a[0], 12), 0xA1B2C3D4u);
    EXPECT_EQ(be32(a[0], 16), 77u);
}

TEST_F(UimsgReactionsTest, ResultNoticesByCode) {
    struct Row {
        u32 word48;
        u8 found;
        u8 result;
        std::vector<u32> notices;
    };
    const Row rows[] = {
        {0, 1, 1, {0x126}}, {0, 0, 1, {}},       {0x101, 1, 1, {0x31F}}, {2, 1, 1, {0x127}},
        {3, 0, 1, {0x128}}, {4, 0, 1, {0x129}}, {6, 0, 1, {0x17C}},     {7, 1, 0, {}},
        {8, 1, 0, {}},      {12, 1, 0, {}},     {0xFFFFFFFF, 1, 0, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.word48);
        g_notices.clear();
        UiMessageBuf<52> m(0x1CBD);
        m.put32(48, r.word48);
        EXPECT_EQ(uimsg_on_result_notice(m.msg(), r.found, 0), r.result);
        EXPECT_EQ(g_notices, r.notices);
    }
    // Code 5: a notice without text, else a dialog with the text from 13, bounded by the message.
    UiMessageBuf<52> five(0x1CBD);
    five.put32(48, 5);
    EXPECT_EQ(uimsg_on_result_notice(five.msg(), 1, 0), 1);
    EXPECT_EQ(g_notices.back(), 0x12Au);
    UiMessageBuf<20> text(0x1CBD);  // too short for word 48: code 0, found 0
    text.put8(12, 1);
    EXPECT_EQ(uimsg_on_result_notice(text.msg(), 0, 0), 1);
    five.put8(12, 1);
    five.put_bytes(13, "Done", 4);
    uimsg_on_result_notice(five.msg(), 1, 0);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(g_dialogs[0], "146/629/Done");
    // Code 9 is handed to the screen.
    five.put32(48, 9);
    uimsg_on_result_notice(five.msg(), 1, 0);
    EXPECT_EQ(g_forwarded, std::vector<MessageId>{0x1CBD});
}

TEST_F(UimsgReactionsTest, NoticesAndHandOversByWord) {
    UiMessageBuf<20> m(0x1CEC);
    for (u32 w : {0u, 2u, 4u}) {
        m.put32(12, w);
        uimsg_on_1cec(m.msg());
    }
    EXPECT_EQ(g_notices, std::vector<u32>{0x97});
    EXPECT_EQ(g_forwarded, std::vector<MessageId>{0x1CEC});
    g_notices.clear();
    UiMessageBuf<24> play(0x1CA2);
    play.put32(16, 3);
    play.put32(20, 2);
    uimsg_on_1ca2(play.msg());
    play.put32(16, 7);
    uimsg_on_1ca2(play.msg());
    play.put32(16, 8);
    uimsg_on_1ca2(play.msg());
    EXPECT_EQ(g_notices, std::vector<u32>{0x204});
    EXPECT_EQ(g_forwarded.size(), 3u);
    // 0x1C29 with byte 20 at 0 is answered with 0x1C27.
    UiMessageBuf<32> q(0x1C29);
    q.put16(12, 0x0102);
    q.put32(16, 9);
    uimsg_on_1c29(q.msg());
    run();
    const std::vector<Bytes> a = sent(pers_, 0x1C27);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(be16(a[0], 22), 0x0102u);
    EXPECT_EQ(be32(a[0], 24), 2u);
    EXPECT_EQ(be32(a[0], 16), 9u);
}

TEST_F(UimsgReactionsTest, IndicationsByTypeGiveTheirResultAndHandOver) {
    struct Row {
        u32 type, value;
        u8 result;
        bool forwarded;
    };
    const Row rows[] = {
        {0, 1, 0, false}, {4, 1, 0, false}, {10, 1, 0, false},  // no reaction
        {1, 3, 1, true},  {2, 1, 1, false}, {3, 2, 1, false},  {5, 1, 1, false},
        {6, 7, 1, true},  {7, 1, 1, true},  {8, 1, 1, true},   {8, 2, 1, true},  {9, 2, 1, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + "/" + std::to_string(r.value));
        g_forwarded.clear();
        UiMessageBuf<24> m(0x1C0B);
        m.put32(12, r.type);
        m.put32(20, r.value);
        EXPECT_EQ(uimsg_on_indication(m.msg()), r.result);
        EXPECT_EQ(g_forwarded.size(), r.forwarded ? 1u : 0u);
    }
    // Types 8 and 9 hold and release the display by their bits.
    UiMessageBuf<24> hold(0x1C0B);
    hold.put32(12, 9);
    hold.put32(20, 1);
    uimsg_on_indication(hold.msg());
    EXPECT_EQ(ui_hold_word_get(), 4u);
    hold.put32(20, 2);
    uimsg_on_indication(hold.msg());
    EXPECT_EQ(ui_hold_word_get(), 0u);
}

// Types 6 and 7 are the radio side's key lock: value 1 sets it (the full lock), 2 clears it, any
// other value leaves it.
TEST_F(UimsgReactionsTest, IndicationsSixAndSevenSetAndClearTheRadioSidesKeyLock) {
    struct Step {
        u32 type, value, mode;
    };
    const Step steps[] = {{6, 1, 2}, {6, 3, 2}, {7, 2, 0}, {7, 1, 2}, {6, 2, 0}, {6, 0, 0}};
    UiMessageBuf<24> m(0x1C0B);
    for (const Step &st : steps) {
        SCOPED_TRACE(std::to_string(st.type) + "/" + std::to_string(st.value));
        m.put32(12, st.type);
        m.put32(20, st.value);
        uimsg_on_indication(m.msg());
        EXPECT_EQ(ui_key_lock_mode(), st.mode);
    }
}

// 0x1D1C with word 0 starts event 56 with notice 337; a finished play report (0x1CA2 kind 8,
// report 1) tells the engine that the tone of its event code ended (0x8046).
TEST_F(UimsgReactionsTest, NoticeWordZeroAndTheFinishedPlayReport) {
    UiMessageBuf<16> n(0x1D1C);
    n.put32(12, 1);
    uimsg_on_1d1c(n.msg());
    EXPECT_TRUE(g_notices.empty());
    n.put32(12, 0);
    uimsg_on_1d1c(n.msg());
    EXPECT_EQ(g_notices, std::vector<u32>{337});
    UiMessageBuf<24> play(0x1CA2);
    play.put32(12, 0x000100C5);  // the requester's value: its low half is the event code
    play.put32(16, 8);
    play.put32(20, 1);
    uimsg_on_1ca2(play.msg());
    run();
    const std::vector<Bytes> ended = sent(engine_, 0x8046);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(host_u32(ended[0], 8), 0xC5u);
    EXPECT_TRUE(g_forwarded.empty());
}

// Call commands 0 and 1 reach the screen (the home screen's new-message event rides on command
// 1); the others stay in the engine.
TEST_F(UimsgReactionsTest, CallCommandsZeroAndOneAreHandedToTheScreen) {
    for (u32 command = 0; command <= 6; ++command) {
        UiMessageBuf<308> m(0x1CAE);
        m.put32(12, command);
        m.put16(UIMSG_CALL_COMMAND_FLAG_AT, 1);
        uimsg_on_call_command(m.msg());
    }
    EXPECT_EQ(g_forwarded, (std::vector<MessageId>{0x1CAE, 0x1CAE}));
}

TEST_F(UimsgReactionsTest, CallListUpdateLatchAndCallSetUp) {
    UiMessageBuf<160> u(0x1C7F);
    EXPECT_EQ(uimsg_on_call_list_update(u.msg(), 0), 1);  // the first update sets the latch
    u.put8(159, 5);
    EXPECT_EQ(uimsg_on_call_list_update(u.msg(), 1), 5);
    u.put8(158, 1);  // a held list keeps the latch and holds the display
    EXPECT_EQ(uimsg_on_call_list_update(u.msg(), 5), 5);
    EXPECT_EQ(ui_hold_word_get(), 2u);
    // Every update reaches the screen: after a list update as well as for a held list.
    EXPECT_EQ(g_forwarded, (std::vector<MessageId>{0x1C7F, 0x1C7F, 0x1C7F}));
    UiMessageBuf<160> r(0x1CAB);
    EXPECT_EQ(uimsg_on_call_list_reset(r.msg(), 0), 1);

    g_forwarded.clear();
    UiMessageBuf<32> s(0x1CAA);
    s.put32(16, 2);
    uimsg_on_call_setup(s.msg());
    EXPECT_TRUE(evlog_test_seen(UIMSG_CALL_EVLOG_SETUP));
    EXPECT_TRUE(g_forwarded.empty());
    s.put32(16, 1);
    s.put32(20, 1);
    uimsg_on_call_setup(s.msg());
    EXPECT_EQ(g_forwarded, std::vector<MessageId>{0x1CAA});
}

TEST_F(UimsgReactionsTest, Key23ReportAndEntrySelection) {
    UiMessageBuf<20> k(0x1D5D);
    k.address(board_local_platform(), 0, 7, 0);
    k.put32(12, 1);
    k.put32(16, 0x55);
    uimsg_on_key23_report(k.msg());
    UiMessageBuf<20> e(0x1D4C);
    e.put32(12, 4);
    e.put16(16, 12);
    uimsg_on_1d4c(e.msg());
    e.put32(12, 6);  // another kind's item: not this reaction's
    uimsg_on_1d4c(e.msg());
    run();
    const std::vector<Bytes> keys = sent(engine_, UIENG_MSG_KEY_EVENT);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(host_u32(keys[0], 8), 23u);
    EXPECT_EQ(host_u32(keys[0], 12), 1u);
    EXPECT_EQ(keys[0][16], 7);
    EXPECT_EQ(host_u32(keys[0], 20), 0x55u);
    const std::vector<Bytes> picks = sent(pers_, 0x1D21);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(be32(picks[0], 12), 12u);
}

}  // namespace
