// tests/ui/screens/scr_radio_info_boot_test.cpp: the radio information screens of a radio booted
// with the default configuration, in virtual time, the radio's answers injected as the radio
// side sends them (sim/inject.h):
// - without a level selection screen 241 refreshes back to the home screen; with one it asks for report kind 10 (0x1CE5) on opening and once every second after; its
//   report puts frequency B in line 0 and frequency A in line 1 (MHz, six decimals, a leading 0
//   below one MHz) and the mode line in line 2 (PNG written for a reviewer);
// - screen 243 shows the level dashes until a report, then the level of the report;
// - screen 212 shows text 407 until the radio reports a system, then the report's values through
//   their programmed texts, scrolled with keys 15 and 16 (PNG);
// - the test pattern 408 paints its bars (PNG) and only key 13 closes it;
// - screen 217 shows text 540 without neighbours, then the entries of 0x1CE9: a third value of
//   2000 leaves its line blank, the current entry carries "*", and scrolling stops at the ends;
// - screen 242 shows the signal line and refills it every second; screen 409 counts seconds;
//   217 answers 0x1C3D with 8 with the notice of text 401;
// - the mode line's words by bits (table).
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_radio_info.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 LINE = SCR_DIALOG_LINE_BYTES;

struct Shared {
    u32 settled;
    u32 test_pid;
    u32 requests10, requests11;
    u32 without_selection;
    u32 screen241, requests_at_open, requests_after_3s;
    char lines241[3][LINE];
    u32 png241;
    u32 screen243;
    char level_before[LINE], level_after[LINE];
    u32 screen217, select217;
    char empty217[LINE];
    char lines217[3][LINE];
    u32 up_at_top, down_moves, down_at_end;
    char modes[4][LINE];
    char small_frequency[24];
    u32 screen409, counter_at_open, counter_after_3s, counter_closed;
    u32 list_refused_screen;
    char refused_line[LINE], text401[LINE];
    u32 screen237, screen242;
    char signal242[LINE], lines242_after[3][LINE];
    u32 requests12, screen212, requests12_at_open;
    char empty212[3][LINE], lines212[3][LINE], scrolled212[LINE], cleared212[LINE];
    u32 up212_at_top, down212, png212;
    u32 prompt_screen;
    char prompt_line[LINE], cut_line[LINE];
    u32 cut_recorded;
    u32 pattern_screen, pattern_png, pattern_bar_ink, pattern_closed_by_13, pattern_kept_by_5;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    if (message->id == 0x1CE5) {
        const u32 kind = uimsg_u32(message, 12);
        shared().requests10 += kind == 10 ? 1 : 0;
        shared().requests11 += kind == 11 ? 1 : 0;
        shared().requests12 += kind == 12 ? 1 : 0;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }
u32 active() { return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); }); }

void open_screen(u32 id) {
    in_task(TASK_UIMMI_ENGINE, [id] { scr_open_local(scr_active_window(), id, 0); });
    delay_ms(200);
}
void back_home() {
    while (active() != SCR_SCREEN_HOME && active() != 0) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(100);
    }
}
void line_of_active(char *out, u32 n) {
    in_task(TASK_UIMMI_ENGINE, [out, n] {
        const UiDialogRecord *r = scr_dialog_of(scr_active_window());
        std::snprintf(out, LINE, "%s", r != nullptr ? r->lines[n] : "");
    });
}
u32 handler_action(u32 code) {
    return in_task(TASK_UIMMI_ENGINE, [code] {
        u32 action = 0;
        scr_dialog_call_handler(scr_active_window(), code, &action, 0);
        return action;
    });
}

void press_key(u32 code) {
    in_task(TASK_UIMMI_ENGINE, [code] {
        const KeyEventBody body{code, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
        scr_key_event(&body);
    });
    delay_ms(100);
}

void report(u32 kind, u32 freq_a, u16 value, u32 freq_b, u32 mode) {
    UiMessageBuf<uimsg_1ce6::BYTES> m(uimsg_1ce6::ID);
    m.put32(uimsg_1ce6::KIND, kind);
    if (kind == 10) {
        m.put32(uimsg_1ce6::FREQ_A, freq_a);
        m.put32(uimsg_1ce6::FREQ_B, freq_b);
    } else {
        m.put16(uimsg_1ce6::VALUE, value);
    }
    m.put32(uimsg_1ce6::MODE, mode);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
    delay_ms(200);
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;

    // Without a level selection the head has nothing to show: the screen refreshes back home.
    open_screen(241);
    s.without_selection = active();
    back_home();
    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_level_select(ui_current_head(), 1); });

    const u32 before = s.requests10;
    open_screen(241);
    s.screen241 = active();
    s.requests_at_open = s.requests10 - before;
    delay_ms(3'000);
    s.requests_after_3s = s.requests10 - before;
    report(10, 851'012'500, 0, 806'012'500, 0x0121);
    for (u32 n = 0; n < 3; ++n) {
        line_of_active(s.lines241[n], n);
    }
    const std::string png = std::string(RENDER_OUT_DIR) + "/info_241." +
                            std::to_string(s.test_pid) + ".png";
    s.png241 = lcd_model_write_png(png, 1) ? 1 : 0;
    back_home();

    open_screen(243);
    s.screen243 = active();
    line_of_active(s.level_before, 1);
    report(11, 0, 1234, 0, 0x12);
    line_of_active(s.level_after, 1);
    back_home();

    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_level_select(ui_current_head(), 1); });
    open_screen(217);
    s.screen217 = active();
    s.select217 = in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_hs_level_select_nonzero(ui_current_head())}; });
    line_of_active(s.empty217, 0);
    {
        UiMessageBuf<uimsg_1ce9::BYTES> m(uimsg_1ce9::ID);
        m.put16(uimsg_1ce9::COUNT, 6);
        m.put16(uimsg_1ce9::CURRENT, 1);
        const u16 values[18] = {0x11, 0x2A, 850,  0x12, 0x2A, 2000, 0x13, 0x2B, 905,
                                0x14, 0x2B, 910,  0x15, 0x2C, 915,  0x16, 0x2C, 920};
        for (u32 i = 0; i < 18; ++i) {
            m.put16(uimsg_1ce9::ENTRIES + 2 * i, values[i]);
        }
        sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
    }
    delay_ms(1'300);  // the tick fills the lines
    for (u32 n = 0; n < 3; ++n) {
        line_of_active(s.lines217[n], n);
    }
    s.up_at_top = handler_action(DLG_CODE_KEY15);
    for (u32 i = 0; i < 10 && handler_action(DLG_CODE_KEY16) == DLG_ACT_VALID; ++i) {
        ++s.down_moves;
    }
    s.down_at_end = handler_action(DLG_CODE_KEY16);
    back_home();

    // Screen 237 opens with its default style and asks for the metric.
    open_screen(237);
    s.screen237 = active();
    back_home();

    // The head's signal and entry: the signal line, refilled every second.
    open_screen(242);
    s.screen242 = active();
    line_of_active(s.signal242, 0);
    delay_ms(1'200);
    for (u32 n = 0; n < 3; ++n) {
        line_of_active(s.lines242_after[n], n);
    }
    back_home();

    // System information: text 407 until the radio reports a system, then its values by their
    // texts, scrolled; a report without the valid word clears them again.
    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_level_select(ui_current_head(), 1); });
    open_screen(212);
    s.screen212 = active();
    s.requests12_at_open = s.requests12;
    for (u32 n = 0; n < 3; ++n) {
        line_of_active(s.empty212[n], n);
    }
    {
        UiMessageBuf<uimsg_1ce8::BYTES> m(uimsg_1ce8::ID);
        m.put32(uimsg_1ce8::VALID, 1);
        m.put32(uimsg_1ce8::SYSTEM, 1234);
        m.put16(uimsg_1ce8::SITE, 21);
        m.put16(uimsg_1ce8::AREA, 7);
        m.put16(uimsg_1ce8::SITE_B, 8);
        m.put16(uimsg_1ce8::RFSS, 3);
        m.put16(uimsg_1ce8::NUMBER, 55);
        m.put16(uimsg_1ce8::CHANNEL, 301);
        m.put16(uimsg_1ce8::CHANNEL_B, 302);
        m.put16(uimsg_1ce8::SYSTEM_NUMBER, 0x2A5);
        sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
        delay_ms(1'200);  // a tick asks again
    }
    for (u32 n = 0; n < 3; ++n) {
        line_of_active(s.lines212[n], n);
    }
    s.png212 = lcd_model_write_png(std::string(RENDER_OUT_DIR) + "/info_212." +
                                       std::to_string(s.test_pid) + ".png",
                                   1)
                   ? 1
                   : 0;
    s.up212_at_top = handler_action(DLG_CODE_KEY15);
    for (u32 i = 0; i < 10 && handler_action(DLG_CODE_KEY16) == DLG_ACT_VALID; ++i) {
        ++s.down212;
    }
    line_of_active(s.scrolled212, 0);
    {
        UiMessageBuf<uimsg_1ce8::BYTES> m(uimsg_1ce8::ID);
        m.put32(uimsg_1ce8::SYSTEM, 99);  // valid word 0: the radio has no system
        sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
        delay_ms(300);
    }
    line_of_active(s.cleared212, 1);
    back_home();

    // The radio's prompt (0x1CEA): its text in dialog 153; a length past the message's end shows
    // only the text the message holds, and is recorded.
    {
        UiMessageBuf<40> m(0x1CEA);
        m.put16(12, 0);
        m.put8(16, 5);
        m.put_bytes(17, "Hello", 5);
        sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
        delay_ms(300);
        s.prompt_screen = active();
        line_of_active(s.prompt_line, 0);
        back_home();
    }
    {
        UiMessageBuf<24> m(0x1CEA);
        m.put16(12, 0);
        m.put8(16, 120);
        m.put_bytes(17, "Abcdefg", 7);
        sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
        delay_ms(300);
        line_of_active(s.cut_line, 0);
        s.cut_recorded = in_task(TASK_UIMMI_ENGINE, [] {
            return evlog_test_seen(SCR_DIALOG_EVLOG_PROMPT_LEN) ? 1u : 0u;
        });
        back_home();
    }

    // The display test pattern: the bars over the top three quarters, closed by key 13 only.
    open_screen(408);
    s.pattern_screen = active();
    delay_ms(300);
    s.pattern_png = lcd_model_write_png(std::string(RENDER_OUT_DIR) + "/pattern_408." +
                                            std::to_string(s.test_pid) + ".png",
                                        1)
                        ? 1
                        : 0;
    for (u32 x = 0; x < LCD_MODEL_WIDTH / 8; ++x) {  // the first bar: palette entry 1, black
        s.pattern_bar_ink += lcd_model_pixel(x, 2) ? 1 : 0;
    }
    press_key(5);
    s.pattern_kept_by_5 = active() == 408 ? 1 : 0;
    press_key(13);
    s.pattern_closed_by_13 = active() != 408 ? 1 : 0;
    back_home();

    // The seconds counter.
    open_screen(409);
    s.screen409 = active();
    s.counter_at_open = in_task(TASK_UIMMI_ENGINE, [] { return scr_info409_counter(); });
    delay_ms(3'000);
    s.counter_after_3s = in_task(TASK_UIMMI_ENGINE, [] { return scr_info409_counter(); });
    back_home();
    s.counter_closed = in_task(TASK_UIMMI_ENGINE, [] { return scr_info409_counter(); });

    // The neighbour list the radio cannot give now (0x1C3D with 8): text 401's notice.
    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_level_select(ui_current_head(), 1); });
    open_screen(217);
    {
        UiMessageBuf<24> m(0x1C3D);
        m.put32(16, 8);
        sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
        delay_ms(300);
    }
    s.list_refused_screen = active();
    in_task(TASK_UIMMI_ENGINE, [] {
        const UiDialogRecord *r = scr_dialog_of(scr_active_window());
        // The notice's text, its wrapped lines joined again.
        std::string joined;
        for (u32 n = 0; r != nullptr && n < 3 && r->lines[n][0] != '\0'; ++n) {
            joined += (n != 0 ? " " : "") + std::string(r->lines[n]);
        }
        std::snprintf(shared().refused_line, LINE, "%s", joined.c_str());
        scr_get_text(401, shared().text401, LINE);
    });
    back_home();

    in_task(TASK_UIMMI_ENGINE, [] {
        const u32 modes[4] = {0x0021, 0x0121, 0x0014, 0x00F7};
        for (u32 i = 0; i < 4; ++i) {
            scr_info_mode_line(shared().modes[i], modes[i]);
        }
        scr_info_frequency_text(999'999, shared().small_frequency, sizeof shared().small_frequency);
    });
    return 0;
}

class RadioInfoBoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        std::memset(&shared(), 0, sizeof(Shared));
        shared().test_pid = static_cast<u32>(getpid());
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared().settled, 1u);
    }
    static void TearDownTestSuite() {
        std::remove((std::string(RENDER_OUT_DIR) + "/info_241." +
                     std::to_string(shared().test_pid) + ".png").c_str());
        std::remove((std::string(RENDER_OUT_DIR) + "/pattern_408." +
                     std::to_string(shared().test_pid) + ".png").c_str());
        std::remove((std::string(RENDER_OUT_DIR) + "/info_212." +
                     std::to_string(shared().test_pid) + ".png").c_str());
    }
};

TEST_F(RadioInfoBoot, FrequencyScreenAsksEverySecondAndShowsTheReport) {
    const Shared &s = shared();
    EXPECT_EQ(s.without_selection, SCR_SCREEN_HOME);
    EXPECT_EQ(s.screen241, 241u);
    EXPECT_GE(s.requests_at_open, 1u);  // on opening, and again when it became active
    EXPECT_LE(s.requests_at_open, 2u);
    EXPECT_GE(s.requests_after_3s, 3u);
    EXPECT_LE(s.requests_after_3s, 5u);
    EXPECT_STREQ(s.lines241[0], "Rx 806.012500");
    EXPECT_STREQ(s.lines241[1], "Tx 851.012500");
    EXPECT_STREQ(s.lines241[2], "Digital A Clear");
    EXPECT_EQ(s.png241, 1u);
    EXPECT_STREQ(s.small_frequency, "0.999999");
}

TEST_F(RadioInfoBoot, LevelScreenShowsDashesUntilReported) {
    const Shared &s = shared();
    EXPECT_EQ(s.screen243, 243u);
    EXPECT_NE(std::string(s.level_before).find("-----"), std::string::npos) << s.level_before;
    EXPECT_NE(std::string(s.level_after).find("12.34"), std::string::npos) << s.level_after;
}

TEST_F(RadioInfoBoot, NeighbourListLinesAndScrolling) {
    const Shared &s = shared();
    EXPECT_EQ(s.screen217, 217u) << s.select217;
    EXPECT_STREQ(s.empty217, "No neighbours");
    EXPECT_STREQ(s.lines217[0], "2A 11  -85 dBm");
    EXPECT_STREQ(s.lines217[1], "") << "third value 2000: blank";
    EXPECT_STREQ(s.lines217[2], "2B 13  -90 dBm");
    EXPECT_EQ(s.up_at_top, DLG_ACT_INVALID);
    EXPECT_GE(s.down_moves, 1u);
    EXPECT_EQ(s.down_at_end, DLG_ACT_INVALID);
}

TEST_F(RadioInfoBoot, ModeLineWordsByBits) {
    const Shared &s = shared();
    EXPECT_STREQ(s.modes[0], "Digital Clear");    // bits 4..7 = 2, bits 8..11 = 0
    EXPECT_STREQ(s.modes[1], "Digital A Clear");  // bits 8..11 = 1
    EXPECT_STREQ(s.modes[2], "Analog Data");
    EXPECT_STREQ(s.modes[3], "--- ------");
}

TEST_F(RadioInfoBoot, SecondsCounterCountsWhileOpen) {
    const Shared &s = shared();
    EXPECT_EQ(s.screen409, 409u);
    EXPECT_GE(s.counter_at_open, 1u);
    EXPECT_LE(s.counter_at_open, 2u);
    EXPECT_GE(s.counter_after_3s, s.counter_at_open + 2);
    EXPECT_EQ(s.counter_closed, 0u);
}

TEST_F(RadioInfoBoot, NeighbourListRefusedByTheRadioShowsText401) {
    EXPECT_NE(shared().list_refused_screen, 217u) << "the notice shows over the list";
    EXPECT_STREQ(shared().refused_line, shared().text401);
}

TEST_F(RadioInfoBoot, SignalScreenShowsTheSignalLineAndKeepsItFresh) {
    const Shared &s = shared();
    EXPECT_EQ(s.screen237, 237u) << "the metric screen opens in its default style";
    EXPECT_EQ(s.screen242, 242u);
    EXPECT_NE(std::strstr(s.signal242, ": "), nullptr) << s.signal242 << ": label, level, unit";
    EXPECT_STREQ(s.lines242_after[0], s.signal242);
    EXPECT_STREQ(s.lines242_after[1], "") << "no entry in the head's operating state";
}

TEST_F(RadioInfoBoot, SystemScreenShowsTheReportedSystemAndScrolls) {
    const Shared &s = shared();
    EXPECT_EQ(s.screen212, 212u);
    EXPECT_GE(s.requests12_at_open, 1u) << "info request 12 on opening";
    EXPECT_GE(s.requests12, s.requests12_at_open + 1) << "and every second";
    EXPECT_STRNE(s.empty212[1], "") << "text 407 before any report";
    EXPECT_STREQ(s.lines212[0], "WACN 4D2") << "the programmed texts print 1234 and 21 in hex";
    EXPECT_STREQ(s.lines212[1], "System 15");
    EXPECT_EQ(s.png212, 1u);
    EXPECT_EQ(s.up212_at_top, DLG_ACT_INVALID);
    EXPECT_GE(s.down212, 1u) << "six lines scroll under three";
    EXPECT_STRNE(s.scrolled212, s.lines212[0]);
    EXPECT_STREQ(s.cleared212, s.empty212[1]) << "a report without a system: text 407 again";
}

TEST_F(RadioInfoBoot, RadioPromptShowsItsTextAndNoMoreThanTheMessageHolds) {
    const Shared &s = shared();
    EXPECT_EQ(s.prompt_screen, 153u);
    EXPECT_STREQ(s.prompt_line, "Hello");
    EXPECT_STREQ(s.cut_line, "Abcdefg") << "a length of 120 in a 24-byte message";
    EXPECT_EQ(s.cut_recorded, 1u);
}

TEST_F(RadioInfoBoot, TestPatternPaintsAndClosesOnKey13) {
    const Shared &s = shared();
    EXPECT_EQ(s.pattern_screen, 408u);
    EXPECT_EQ(s.pattern_png, 1u);
    EXPECT_EQ(s.pattern_bar_ink, LCD_MODEL_WIDTH / 8) << "the first bar is solid ink";
    EXPECT_EQ(s.pattern_kept_by_5, 1u);
    EXPECT_EQ(s.pattern_closed_by_13, 1u);
}

}  // namespace
