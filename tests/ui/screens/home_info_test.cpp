// tests/ui/screens/home_info_test.cpp: the home screen's notice lines and their blink cycle, the
// repeat of a received message's alert and the function-output notices, in virtual time. The
// engine's task keeps the blink timer's 0x803D, which the test hands to the blink step as the
// home screen does; the UI events and the dialogs are recorded by wrappers
// (tests/ui/screens/CMakeLists.txt).
#include "ui/screens/home/home_info.h"

#include <string>
#include <tuple>

#include "board/platform_table.h"
#include "storage/evlog.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_text.h"

namespace {

std::vector<std::tuple<u32, u32, u32>> g_events;  // start, code, value
struct Dialog {
    u32 screen;
    std::string s1, s2, s3;
};
std::vector<Dialog> g_dialogs;

}  // namespace

extern "C" void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32 value) {
    g_events.emplace_back(start, code, value);
}
extern "C" void __wrap__Z21scr_show_dialog_timedjjjPKcS0_S0_(u32 screen, u32, u32, const char *s1,
                                                             const char *s2, const char *s3) {
    g_dialogs.push_back({screen, s1 != nullptr ? s1 : "-", s2 != nullptr ? s2 : "-",
                         s3 != nullptr ? s3 : "-"});
}

namespace {

std::string text_of(u32 id) {
    char t[SCR_INFO_LINE_BYTES];
    scr_get_text(static_cast<u16>(id), t, sizeof t);
    return t;
}

// The UI text a line took: where the configuration lacks it ("Err3"), the id its event names.
u32 missing_text_id(void) {
    for (u32 back = 0; back < EVLOG_TEST_KEEP; ++back) {
        const EvlogTestRecord *r = evlog_test_last(back);
        if (r == nullptr) {
            break;
        }
        if (r->line == SCR_TEXT_EVLOG_MISSING) {
            return r->aux1;
        }
    }
    return 0;
}

class HomeInfoTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        scr_info_reset();
        scr_info_mode_1();  // the home line mode the blink cycle runs in
        g_events.clear();
        g_dialogs.clear();
        char t[SCR_INFO_LINE_BYTES];
        scr_get_text(SCR_INFO_TEXT_BLINK, t, sizeof t);
        blink_text_ = t;
    }
    // The timers a test left go before the kernel does.
    void TearDown() override {
        scr_info_blink_stop(0);
        scr_info_guard_delete();
        scr_alert_cancel();
        scr_home_hint_stop();
        run();
        UiEngineTest::TearDown();
    }
    // Runs ms of virtual time, handing each 0x803D to the blink step; returns how many came.
    static u32 run_blinks(u32 ms) {
        u32 steps = 0;
        for (u32 t = 0; t < ms; t += 100) {
            advance_ms(100);
            run();
            const u32 n = static_cast<u32>(sent(engine_, SCR_INFO_MSG_BLINK).size());
            engine_.clear();
            for (u32 i = 0; i < n; ++i) {
                scr_info_blink_step();
                ++steps;
            }
        }
        return steps;
    }
    static std::string line(u32 n) { return scr_info_notice_line(n); }
    std::string blink_text_;
};

TEST_F(HomeInfoTest, ANewPairInState1BlinksLine1NineTimesThenTheSavedLineReturns) {
    ScrInfoRecord r{1, 0, {"Call alert 17", nullptr, nullptr, nullptr}};
    scr_info_lines_update(&r);
    EXPECT_EQ(line(1), blink_text_);
    EXPECT_EQ(line(2), "Call alert 17");
    EXPECT_EQ(scr_info_blink_cycle(), 1u);
    EXPECT_EQ(g_events, (std::vector<std::tuple<u32, u32, u32>>{{1, 69, 0}}));
    // Text 1200 ms, blank 800 ms, ... nine toggles, then the end.
    std::string phases;
    u32 toggles = 0;
    for (u32 ms = 0; ms < 20'000 && scr_info_blink_active() != 0; ms += 100) {
        if (run_blinks(100) != 0) {
            phases += line(1) == " " ? "b" : (line(1) == blink_text_ ? "t" : "=");
            ++toggles;
        }
    }
    EXPECT_EQ(phases, "btbtbtbtb=");
    EXPECT_EQ(toggles, 10u);
    EXPECT_EQ(line(1), "");  // the saved line 1 (emptied when the pair came)
    EXPECT_EQ(line(2), "Call alert 17");
    EXPECT_EQ(scr_info_blink_cycle(), 0u);
    EXPECT_EQ(scr_info_lines_shown(), 0u);
}

// Outside home line mode 1 the next blink step ends the cycle: the saved line 1 returns.
TEST_F(HomeInfoTest, ACycleEndsAtTheNextStepOutsideLineMode1) {
    ScrInfoRecord r{1, 0, {"Call alert 17", nullptr, nullptr, nullptr}};
    scr_info_lines_update(&r);
    scr_info_mode_notice(0);
    EXPECT_EQ(run_blinks(1'300), 1u);
    EXPECT_EQ(scr_info_blink_cycle(), 0u);
    EXPECT_EQ(scr_info_blink_active(), 0u);
    EXPECT_EQ(line(1), "");
    EXPECT_EQ(scr_info_guard_running(), 1u);
    EXPECT_EQ(run_blinks(3'000), 0u);
}

// The home screen's lines by the line mode: the notice lines while they are shown in modes 1
// and 6 (mode 1 without an empty line 1), the call lines in mode 7, texts 115 and 269 in modes 3
// and 9; no lines of its own otherwise.
TEST_F(HomeInfoTest, TheHomeLinesFollowTheLineMode) {
    char up[SCR_INFO_LINE_BYTES], lo[SCR_INFO_LINE_BYTES];
    ScrInfoRecord r{0, 0, {"Status 3", nullptr, nullptr, nullptr}};
    scr_info_lines_update(&r);
    ASSERT_EQ(scr_info_home_lines(up, lo, sizeof up), 1u);
    EXPECT_EQ(std::string(up), "Status 3");  // line 1 is empty: line 2 alone
    EXPECT_EQ(std::string(lo), "");
    scr_info_mode_notice(1);
    EXPECT_EQ(scr_info_line_mode(), u32{SCR_INFO_MODE_NOTICE});
    EXPECT_EQ(scr_info_second_icon(), 12u);
    ASSERT_EQ(scr_info_home_lines(up, lo, sizeof up), 1u);
    EXPECT_EQ(std::string(up), "");
    EXPECT_EQ(std::string(lo), "Status 3");
    const ScrInfoTalker t{SCR_INFO_CALL_CALLER, {"Medic 1", ""}, {}, {"TG 5", ""}};
    scr_info_lines_from_alias(&t);
    scr_info_mode_7b(1);
    EXPECT_EQ(scr_info_second_icon(), 13u);
    ASSERT_EQ(scr_info_home_lines(up, lo, sizeof up), 1u);
    EXPECT_EQ(std::string(up), "Medic 1");
    EXPECT_EQ(std::string(lo), "TG 5");
    scr_info_set_lines_shown(0);
    EXPECT_EQ(scr_info_home_lines(up, lo, sizeof up), 0u);
    scr_info_mode_9();
    ASSERT_EQ(scr_info_home_lines(up, lo, sizeof up), 1u);
    EXPECT_EQ(std::string(up), text_of(269));
    // Mode 12: the title over the current head's name.
    ui_head_attach(board_platform_slot(7), 0, 1);
    run();
    ui_head_set_name("Desk 2", 7);
    scr_info_mode_12();
    EXPECT_EQ(scr_info_line_mode(), u32{SCR_INFO_MODE_HEAD_NAME});
    ASSERT_EQ(scr_info_home_lines(up, lo, sizeof up), 1u);
    EXPECT_EQ(std::string(up), text_of(447));
    EXPECT_EQ(std::string(lo), "Desk 2");
    scr_info_mode_3();
    ASSERT_EQ(scr_info_home_lines(up, lo, sizeof up), 1u);
    EXPECT_EQ(std::string(up), text_of(115));
    EXPECT_EQ(scr_info_icon(), 2u);
}

TEST_F(HomeInfoTest, State0ShowsThePairForTenSecondsWithoutACycle) {
    ScrInfoRecord r{0, 0, {"Status 3", nullptr, nullptr, nullptr}};
    scr_info_lines_update(&r);
    EXPECT_EQ(line(1), "");
    EXPECT_EQ(line(2), "Status 3");
    EXPECT_EQ(scr_info_blink_cycle(), 0u);
    EXPECT_EQ(run_blinks(9'900), 0u);
    EXPECT_EQ(scr_info_lines_shown(), 1u);
    EXPECT_EQ(run_blinks(200), 1u);
    EXPECT_EQ(scr_info_lines_shown(), 0u);
    EXPECT_EQ(scr_info_blink_active(), 0u);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(HomeInfoTest, AnEndedCycleGuardsTheNextPairFromBlinking) {
    ScrInfoRecord r{1, 0, {"First", nullptr, nullptr, nullptr}};
    scr_info_lines_update(&r);
    run_blinks(1'300);
    scr_info_blink_stop(0);  // the end asked for in the middle of the cycle
    EXPECT_EQ(scr_info_guard_running(), 1u);
    EXPECT_EQ(scr_info_blink_cycle(), 0u);
    EXPECT_EQ(std::get<0>(g_events.back()), 0u);
    EXPECT_EQ(std::get<1>(g_events.back()), 69u);
    ScrInfoRecord next{1, 0, {"Second", nullptr, nullptr, nullptr}};
    scr_info_lines_update(&next);
    EXPECT_EQ(scr_info_blink_cycle(), 0u);
    EXPECT_EQ(line(2), "Second");
    // State 3 takes its third text for line 2 and the first for line 1.
    ScrInfoRecord three{3, 0, {"One", "Two", "Three", nullptr}};
    scr_info_lines_update(&three);
    EXPECT_EQ(line(1), "One");
    EXPECT_EQ(line(2), "Three");
}

TEST_F(HomeInfoTest, AReceivedTextMessageAlertRepeatsEveryTenSecondsUntilTheCountReaches1) {
    const auto alerts = [] {
        u32 n = 0;
        for (const auto &e : g_events) {
            n += std::get<1>(e) == 102 ? 1 : 0;
        }
        return n;
    };
    UiMessageBuf<SCR_ALERT_MESSAGE_BYTES> text(0x1D5C);
    text.put32(12, 2);
    scr_alert_count_load(45);  // four: three repeats
    scr_alert_keep(text.msg());
    EXPECT_EQ(scr_alert_kept_kind(), SCR_ALERT_KIND_TEXT);
    scr_alert_period_start();
    std::vector<u32> at;
    for (u32 s = 1; s <= 60; ++s) {
        const u32 before = alerts();
        advance_ms(1'000);
        run();
        if (alerts() != before) {
            at.push_back(s);
        }
    }
    // Three repeats 10 s apart, the first 10 s after the start (the second in which it falls).
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[0], 10u);
    EXPECT_LE(at[0], 11u);
    EXPECT_EQ(at[1] - at[0], 10u);
    EXPECT_EQ(at[2] - at[1], 10u);
    EXPECT_EQ(scr_alert_remaining(), 1u);

    // Field values above 60 turn repeating off: nothing is kept.
    scr_alert_cancel();
    scr_alert_count_load(70);
    scr_alert_keep(text.msg());
    EXPECT_EQ(scr_alert_kept_kind(), 0u);
    // Kinds other than 2 and 8 are never kept.
    scr_alert_count_load(45);
    text.put32(12, 5);
    scr_alert_keep(text.msg());
    EXPECT_EQ(scr_alert_kept_kind(), 0u);
}

TEST_F(HomeInfoTest, FunctionOutputNotices) {
    char on[SCR_INFO_LINE_BYTES], off[SCR_INFO_LINE_BYTES], head[SCR_INFO_LINE_BYTES];
    scr_get_text(462, on, sizeof on);
    scr_get_text(463, off, sizeof off);
    scr_get_text(466, head, sizeof head);
    scr_fn1_output_notice(2, 1, 1, 0, "");
    scr_fn1_output_notice(1, 1, 1, 1, "Siren");
    scr_fn1_output_notice(0, 0, 0, 0, nullptr);
    scr_fn1_output_notice2(3, 0, "");
    ASSERT_EQ(g_dialogs.size(), 4u);
    EXPECT_EQ(g_dialogs[0].screen, 146u);
    EXPECT_EQ(g_dialogs[0].s1, head);
    EXPECT_EQ(g_dialogs[0].s2, "Fn3 Output");  // an empty name, n = 2: the digit 3
    EXPECT_EQ(g_dialogs[0].s3, on);
    EXPECT_EQ(g_dialogs[1].screen, 80u);  // active, on and quiet: without line 1
    EXPECT_EQ(g_dialogs[1].s1, "");
    EXPECT_EQ(g_dialogs[1].s2, "Siren");
    EXPECT_EQ(g_dialogs[2].screen, 146u);  // not active: line 1 empty
    EXPECT_EQ(g_dialogs[2].s1, "");
    EXPECT_EQ(g_dialogs[2].s2, "Fn1 Output");
    EXPECT_EQ(g_dialogs[2].s3, off);
    EXPECT_EQ(g_dialogs[3].screen, 79u);
    EXPECT_EQ(g_dialogs[3].s1, "Fn4 Output");
}

TEST_F(HomeInfoTest, NoticeLinesFromACallRecord) {
    struct Case {
        const char *name;
        ScrInfoCallRecord record;
        std::string line1, line2;
        u32 text_id;  // the UI text of line 1, or 0
    };
    const u32 C = SCR_INFO_CALL_CALLER;
    const u32 S = SCR_INFO_CALL_SECOND;
    const Case cases[] = {
        {"alias, first text", {C, 4, {"Help", "Other"}, "Medic 1", "Base", "Jo"}, "Medic 1", "Help", 0},
        {"second alias", {C | S, 4, {nullptr, "Other"}, "Medic 1", "Base", "Jo"}, "Base", "Other", 0},
        {"no alias: the name", {C, 4, {"", ""}, "", nullptr, "Jo"}, "Jo", "", 0},
        {"nothing: text 137", {C, 4, {}, nullptr, nullptr, nullptr}, text_of(137), "", 137},
        {"no caller, type 3", {0, 3, {"Help", nullptr}, "Medic 1", nullptr, "Jo"}, text_of(26), "", 26},
        {"no caller, type 6", {0, 6, {}, nullptr, nullptr, nullptr}, text_of(27), "", 27},
        {"no caller, type 11", {0, 11, {}, nullptr, nullptr, nullptr}, text_of(113), "", 113},
        {"no caller, type 18", {0, 18, {}, nullptr, nullptr, nullptr}, text_of(26), "", 26},
        {"no caller, type 7", {0, 7, {}, nullptr, nullptr, nullptr}, text_of(210), "", 210},
    };
    for (const Case &c : cases) {
        evlog_test_clear();
        scr_info_lines_from_call(&c.record);
        EXPECT_EQ(line(1), c.line1) << c.name;
        if (c.line1 == "Err3") {
            EXPECT_EQ(missing_text_id(), c.text_id) << c.name;
        }
        EXPECT_EQ(line(2), c.line2) << c.name;
    }
}

TEST_F(HomeInfoTest, CallLinesFromTheTalker) {
    struct Case {
        const char *name;
        ScrInfoTalker talker;
        std::string line1, line2;
    };
    const u32 C = SCR_INFO_CALL_CALLER;
    const u32 S = SCR_INFO_CALL_SECOND;
    const Case cases[] = {
        {"both lines", {C, {"Medic 1", "Base"}, {"Jo", "Al"}, {"TG 5", "TG 6"}}, "Medic 1", "TG 5"},
        {"the second pair", {C | S, {"Medic 1", ""}, {"Jo", "Al"}, {"TG 5", "TG 6"}}, "Al", "TG 6"},
        {"only line 1 moves down", {C, {"Medic 1", ""}, {}, {nullptr, "TG 6"}}, text_of(211), "Medic 1"},
        {"no name: text 137", {C, {}, {}, {"TG 5", nullptr}}, text_of(137), "TG 5"},
        {"no caller part", {0, {"Medic 1", ""}, {}, {"TG 5", nullptr}}, text_of(211), "TG 5"},
        {"no caller, no group", {0, {"Medic 1", ""}, {}, {}}, text_of(211), ""},
    };
    for (const Case &c : cases) {
        scr_info_lines_from_alias(&c.talker);
        EXPECT_EQ(std::string(scr_info_call_line(1)), c.line1) << c.name;
        EXPECT_EQ(std::string(scr_info_call_line(2)), c.line2) << c.name;
    }
}

TEST_F(HomeInfoTest, ANoticeWithASecondLineShowsDialog144WithSixtyCharactersALine) {
    const ScrInfoCallRecord none{0, 3, {}, nullptr, nullptr, nullptr};
    scr_info_lines_from_call(&none);
    scr_info_post_notice();  // no second line: nothing
    EXPECT_TRUE(g_dialogs.empty());
    std::string long_text;
    for (u32 i = 0; i < 70; ++i) {
        long_text += i % 2 == 0 ? "\xC3\xA9" : "a";  // two-byte and one-byte characters
    }
    const ScrInfoCallRecord r{SCR_INFO_CALL_CALLER, 4, {long_text.c_str(), nullptr}, "Medic 1",
                              nullptr, nullptr};
    scr_info_lines_from_call(&r);
    scr_info_post_notice();
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(g_dialogs[0].screen, 144u);
    EXPECT_EQ(g_dialogs[0].s1, "Medic 1");
    std::string sixty;
    for (u32 i = 0; i < 60; ++i) {
        sixty += i % 2 == 0 ? "\xC3\xA9" : "a";
    }
    EXPECT_EQ(g_dialogs[0].s2, sixty);
}

}  // namespace
