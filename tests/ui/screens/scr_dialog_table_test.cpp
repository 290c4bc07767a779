// tests/ui/screens/scr_dialog_table_test.cpp: the dialogs' tables and the text wrapper, without a
// radio: close-timer durations by screen id, the notice style by text id, the six dialog lines
// (a seventh recorded and ignored), the wrapped-line getters, and the word wrap on the monochrome
// display's fonts: breaks after a hyphen, at blanks and at explicit line breaks, a word cut at the
// width, and the second font taken when the first does not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/config_db.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/render_harness.h"
#include "ui/engine/uisvc_font.h"
#include "ui/screens/level_bar.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_wrap.h"

namespace {

class DialogTableTest : public BaseLibTest {
  protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        pw_region_pool_init();
        db_init(true);  // the databases' layer up, all closed
        evlog_test_clear();
    }
};

TEST_F(DialogTableTest, CloseTimerDurationsByScreenId) {
    struct Row {
        u32 screen;
        u32 duration_field;
        const char *line0;
        u32 expected;
    };
    const Row rows[] = {
        {71, 0, "", 60'000},      // the configured screen timeout: 60 s without a database
        {380, 0, "", 60'000},
        {72, 0, "", 10},          // dialog 72 with three empty lines
        {72, 0, "Hello", 1200},
        {78, 0, "", 1200},
        {218, 0, "", 1200},
        {81, 0, "", 10'000},
        {378, 0, "", 10'000},
        {144, 0, "", 5000},
        {211, 0, "", 5000},
        {146, 0, "", 2100},       // any other: the default
        {146, 4000, "", 4000},    // or its own duration
    };
    for (const Row &r : rows) {
        UiDialogRecord rec{};
        rec.head.screen_id = r.screen;
        rec.duration_ms = r.duration_field;
        std::strcpy(rec.lines[0], r.line0);
        EXPECT_EQ(scr_dialog_timeout(&rec), r.expected) << r.screen;
    }
    // Dialog 153: the duration of the record its parameter points to (u16 at 12).
    u8 record[32] = {};
    record[12] = 0x0B;
    record[13] = 0xB8;
    UiDialogRecord rec{};
    rec.head.screen_id = 153;
    rec.parameter = record;
    EXPECT_EQ(scr_dialog_timeout(&rec), 3000u);
}

TEST_F(DialogTableTest, DisplayLevelStepsUpToTheTopAndDownToTheConfiguredMinimum) {
    const struct {
        u8 level, minimum, up, next;
    } rows[] = {
        {80, 0, 1, 100},   {234, 0, 1, 254}, {235, 0, 1, 255}, {236, 0, 1, 255},
        {255, 0, 1, 255},  {100, 0, 0, 80},  {19, 0, 0, 0},    {20, 0, 0, 0},
        {0, 0, 0, 0},      {90, 50, 0, 70},  {70, 50, 0, 50},  {69, 50, 0, 50},
        {30, 50, 0, 50},   {255, 254, 0, 254}, {254, 254, 1, 255},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(scr_level_next(r.level, r.minimum, r.up), r.next)
            << int(r.level) << " min " << int(r.minimum) << (r.up ? " up" : " down");
    }
}

TEST_F(DialogTableTest, FormatsTakeTheirStringsOrAreShownAsTheyStand) {
    const struct {
        const char *format;
        const char *text;
        u8 formatted;
    } rows[] = {
        {"%s added", "Headset added", 1},
        {"%s to %s", "Headset to 1234", 1},
        {"%s %s %s", "Headset 1234 ", 1},          // the third string is empty
        {"%s %s %s %s", "%s %s %s %s", 0},         // a fourth string does not exist
        {"100%% of %s", "100% of Headset", 1},
        {"Unit %d", "Unit %d", 0},                 // another conversion: as it stands
        {"%s at %n", "%s at %n", 0},
        {"%", "%", 0},
        {"plain", "plain", 1},
    };
    for (const auto &r : rows) {
        char out[SCR_DIALOG_TEXT_BYTES];
        EXPECT_EQ(scr_dialog_format_strings(r.format, "Headset", "1234", "", out, sizeof out),
                  r.formatted)
            << r.format;
        EXPECT_STREQ(out, r.text) << r.format;
    }
    // Bounded by the output's size.
    char small[8];
    scr_dialog_format_strings("%s and more", "Headset", nullptr, nullptr, small, sizeof small);
    EXPECT_STREQ(small, "Headset");
}

TEST_F(DialogTableTest, LevelBarSpansFromTheMinimumToTheMaximum) {
    struct Case {
        s16 width;
        u16 value, minimum, maximum;
        s16 margin, inner, filled;
    };
    const Case cases[] = {
        {160, 0, 0, 255, 10, 136, 0},       // at the minimum: empty
        {160, 255, 0, 255, 10, 136, 136},   // at the maximum: full
        {128, 120, 0, 255, 8, 108, 50},     // the level dialog on the monochrome display
        {160, 50, 40, 60, 10, 136, 68},     // from a raised minimum
        {160, 7, 7, 7, 10, 136, 0},         // no range: empty, no division by zero
        {160, 300, 0, 255, 10, 136, 136},   // above the maximum: drawn full
    };
    for (const Case &c : cases) {
        const LevelBarSpan s = level_bar_span(c.width, c.value, c.minimum, c.maximum);
        EXPECT_EQ(s.margin, c.margin) << c.width;
        EXPECT_EQ(s.inner, c.inner) << c.width;
        EXPECT_EQ(s.filled, c.filled) << c.width << " " << c.value;
    }
}

TEST_F(DialogTableTest, NoticeStyleByTextId) {
    const struct {
        u32 text;
        u32 style;
    } rows[] = {{0, 2},   {4, 2},   {12, 2},   {874, 2},  {54, 4},   {287, 4}, {876, 4},
                {22, 5},  {57, 5},  {1037, 5}, {540, 6},  {544, 13}, {949, 13}, {546, 15},
                {425, 0}, {5, 0},   {288, 4},  {290, 4},  {291, 0},  {700, 5},  {703, 0}};
    for (const auto &r : rows) {
        EXPECT_EQ(scr_notice_style(r.text), r.style) << r.text;
    }
}

TEST_F(DialogTableTest, SixLinesAreWrittenAndASeventhIsIgnoredWithItsEvent) {
    UiDialogRecord rec{};
    rec.head.screen_id = 73;
    for (u32 n = 0; n < SCR_DIALOG_LINES; ++n) {
        char *line = scr_dialog_line(&rec, n);
        ASSERT_NE(line, nullptr) << n;
        EXPECT_EQ(line, rec.lines[n]);
        EXPECT_EQ(scr_dialog_line_size(&rec, n), SCR_DIALOG_LINE_BYTES);
    }
    EXPECT_FALSE(evlog_test_seen(SCR_DIALOG_EVLOG_LINE));
    EXPECT_EQ(scr_dialog_line(&rec, 6), nullptr);
    EXPECT_EQ(scr_dialog_line_size(&rec, 6), 0u);
    ASSERT_TRUE(evlog_test_seen(SCR_DIALOG_EVLOG_LINE));
    EXPECT_EQ(evlog_test_last(0)->aux1, 6u);
}

TEST_F(DialogTableTest, EntryTextsCarryTheirTypesGlyph) {
    const struct {
        u8 has;
        u32 type;
        u8 flag;
        const char *text;
    } rows[] = {
        {0, 1, 1, ""},
        {1, 1, 1, "Set \u00A2"},  // glyph 162
        {1, 1, 0, "Set \u00A3"},  // one more while the flag is clear
        {1, 3, 1, "Set \u00A8"},  // 168
        {1, 4, 1, "Set \u00A6"},  // 166
        {1, 5, 0, "Set \u00AB"},  // 171
        {1, 9, 1, "Set"},
    };
    for (const auto &r : rows) {
        char out[32];
        scr_prompt_entry_text(r.has, "Set", r.type, r.flag, out, sizeof out);
        EXPECT_STREQ(out, r.text) << r.type << " " << int(r.flag);
    }
}

class WrapTest : public DialogTableTest {
  protected:
    void SetUp() override {
        DialogTableTest::SetUp();
        scene_ = new render::Scene(128, 60, &display_profile_mono);
        pw_window_create(&scene_->display.root, 0, 0, 128, 60, &w_);
    }
    void TearDown() override {
        pw_window_destroy(&w_);
        delete scene_;
        DialogTableTest::TearDown();
    }
    // Wraps text into n lines of width pixels on the monochrome display.
    std::vector<std::string> wrap(const char *text, u32 font_a, u32 font_b, s32 width, u32 n,
                                  u32 *font_used = nullptr, u8 *fitted = nullptr) {
        char lines[SCR_ROWS_MAX][SCR_WRAP_LINE_BYTES] = {};
        const ScrWrapResult r =
            scr_text_wrap(&w_, text, font_a, font_b, font_used, fitted, nullptr, width, n, lines);
        std::vector<std::string> out;
        for (u32 i = 0; i < r.lines; ++i) out.emplace_back(lines[i]);
        return out;
    }
    render::Scene *scene_ = nullptr;
    PwWindow w_{};
};

TEST_F(WrapTest, BreaksAfterAHyphenAtBlanksAndAtLineFeeds) {
    using V = std::vector<std::string>;
    // Font 1 is 6 pixels a character on the monochrome display: 60 pixels hold 10 characters.
    const s32 adv = uisvc_glyph_advance(&w_, 1, 'a');
    ASSERT_GT(adv, 0);
    const s32 ten = 10 * adv;
    const struct {
        const char *text;
        V lines;
    } rows[] = {
        {"walkie-talkie set", V{"walkie-", "talkie set"}},
        {"one two three four", V{"one two", "three four"}},
        {"first\nsecond", V{"first", "second"}},
        {"path/to/here", V{"path/to/", "here"}},
        {"abcdefghijklmn", V{"abcdefghij", "klmn"}},  // no break: cut at the width
        {"", V{""}},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(wrap(r.text, 1, 1, ten, 4), r.lines) << r.text;
    }
}

TEST_F(WrapTest, TheSecondFontIsTakenWhenTheFirstDoesNotFit) {
    const s32 a1 = uisvc_glyph_advance(&w_, 1, 'a');
    const s32 a2 = uisvc_glyph_advance(&w_, 2, 'a');
    ASSERT_GT(a2, a1) << "font 2 is the wider one on the monochrome display";
    const s32 width = 8 * a1;  // eight characters of font 1, fewer of font 2
    u32 used = 0;
    u8 fitted = 0;
    EXPECT_EQ(wrap("abc", 2, 1, width, 2, &used, &fitted), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(fitted, 1);
    // Three lines of font 2, two of font 1: two lines take font 1.
    EXPECT_EQ(wrap("abc defg hij", 2, 1, width, 2, &used, &fitted),
              (std::vector<std::string>{"abc defg", "hij"}));
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(fitted, 1);
    // Too long for either font: not all placed.
    wrap("abc defg hij klm nop", 2, 1, width, 2, &used, &fitted);
    EXPECT_EQ(fitted, 0);
}

TEST_F(WrapTest, WrappedDialogLinesComeAsOneToSixGetters) {
    u8 count = 0;
    const ScrLineGetter *getters = scr_wrap_dialog_lines(&w_, "", &count);
    ASSERT_EQ(count, 1u) << "an empty text still has one line";
    char line[SCR_DIALOG_LINE_BYTES] = {'x'};
    getters[0](line, sizeof line);
    EXPECT_STREQ(line, "");

    getters = scr_wrap_dialog_lines(&w_, "one\ntwo\nthree", &count);
    ASSERT_EQ(count, 3u);
    getters[2](line, sizeof line);
    EXPECT_STREQ(line, "three");

    // Eight words of which each fills most of a line: six lines at most.
    getters = scr_wrap_dialog_lines(
        &w_, "wordword01 wordword02 wordword03 wordword04 wordword05 wordword06 wordword07 wordword08",
        &count);
    EXPECT_EQ(count, 6u) << "six lines at most";
    getters[5](line, sizeof line);
    EXPECT_STREQ(line, "wordword06");
    // A seventh getter is refused with its event.
    evlog_test_clear();
    scr_wrapped_add_getter(getters[0]);
    EXPECT_TRUE(evlog_test_seen(SCR_DIALOG_EVLOG_GETTERS));
}

}  // namespace
