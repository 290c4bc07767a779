// tests/ui/screens/scr_text_test.cpp: the UI texts with database 2 closed: ids with a built-in
// text show it, any other id shows "Err3" with event line 129 (the text id beside it), a text too
// long for the caller's buffer comes out empty with event line 137, labels and titles fall back to
// their own markers, and a number format text may hold one number conversion only.
#include <gtest/gtest.h>

#include <string>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "storage/config_db.h"
#include "storage/evlog.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_text.h"

namespace {

class ScrTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        db_init(true);
        evlog_test_clear();
    }
    void TearDown() override { kernel_shutdown(); }

    static const EvlogTestRecord *last_event() { return evlog_test_last(0); }
};

TEST_F(ScrTextTest, BuiltInTextsStandInAndAnyOtherIdShowsErr3WithItsEvent) {
    const struct {
        u16 id;
        const char *text;
    } cases[] = {
        {181, "Test mode"},
        {674, "Please wait..."},
        {1036, "Radio"},
        {1033, "%s\nPair request"},
    };
    for (const auto &c : cases) {
        char buffer[80];
        const u16 n = scr_get_text(c.id, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.text) << c.id;
        EXPECT_EQ(n, std::string(c.text).size()) << c.id;
    }
    EXPECT_EQ(evlog_test_count(), 0u);

    char buffer[16];
    EXPECT_EQ(scr_get_text(1039, buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "Err3");
    ASSERT_NE(last_event(), nullptr);
    EXPECT_EQ(last_event()->line, SCR_TEXT_EVLOG_MISSING);
    EXPECT_EQ(last_event()->aux1, 1039u);
}

TEST_F(ScrTextTest, ATextLongerThanTheBufferComesOutEmptyWithItsEvent) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(scr_get_text(125, buffer, sizeof buffer), 0u);  // "System Error"
    EXPECT_STREQ(buffer, "");
    ASSERT_NE(last_event(), nullptr);
    EXPECT_EQ(last_event()->line, SCR_TEXT_EVLOG_TOO_LONG);
    EXPECT_EQ(last_event()->aux1, 4u);
}

TEST_F(ScrTextTest, LabelsAndTitlesFallBackToTheirMarkers) {
    SoftkeyLabel label{};
    EXPECT_EQ(scr_get_softkey_label(0, &label), 0u);
    EXPECT_STREQ(label.text, "");
    EXPECT_EQ(evlog_test_count(), 0u);
    EXPECT_EQ(scr_get_softkey_label(26, &label), 4u);
    EXPECT_STREQ(label.text, "Err4");
    ASSERT_NE(label.layout, nullptr);
    EXPECT_EQ(label.layout, uisvc_layout_entry(14));
    EXPECT_EQ(last_event()->line, SCR_TEXT_EVLOG_NO_LABEL);

    char title[41] = "old";
    scr_get_title_text(0, title, sizeof title);
    EXPECT_STREQ(title, "");
    scr_get_title_text(7, title, sizeof title);
    EXPECT_STREQ(title, "Err2 ");
    EXPECT_EQ(last_event()->line, SCR_TEXT_EVLOG_NO_TITLE);
}

TEST_F(ScrTextTest, AnItemCodeOutsideTheTableLeavesTheBufferAlone) {
    char buffer[8] = "keep";
    EXPECT_EQ(scr_get_item_code_text(16, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(last_event()->line, SCR_TEXT_EVLOG_ITEM_CODE);
    EXPECT_EQ(scr_get_item_code_text(108, buffer, sizeof buffer), 5u);  // text 1036
    EXPECT_STREQ(buffer, "Radio");
}

TEST_F(ScrTextTest, ANameWinsOverTheNumberAndAFormatTextOtherThanOneNumberIsNotUsed) {
    char buffer[20];
    scr_format_name_or_number("Fire Main", 1234, 315, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Fire Main");
    // Text 315 is not programmed ("Err3", no conversion): the number is printed alone.
    scr_format_name_or_number("", 1234, 315, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "1234");
    // Text 1033 holds "%s": never handed to the formatter with a number.
    scr_format_name_or_number(nullptr, 77, 1033, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "77");
    EXPECT_EQ(last_event()->line, SCR_TEXT_EVLOG_BAD_FORMAT);
    EXPECT_EQ(last_event()->aux1, 1033u);
}

// The sender line of a message: the alias display switch decides whether a unit's name may stand
// in for its number; without it only the number shows, and nothing at all for number 0.
TEST_F(ScrTextTest, AUnitNameShowsOnlyWhileTheAliasDisplayIsOn) {
    struct Case {
        u8 alias_display;
        const char *name;
        u32 number;
        const char *shown;
    };
    const Case cases[] = {
        {1, "Fire Main", 1234, "Fire Main"}, {1, "", 1234, "1234"}, {1, "", 0, ""},
        {0, "Fire Main", 1234, "1234"},      {0, "Fire Main", 0, ""},
    };
    for (const Case &c : cases) {
        scr_marker_set(c.alias_display);
        char buffer[20];
        scr_format_unit_name(c.name, c.number, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.shown) << int{c.alias_display} << " " << c.name << " " << c.number;
    }
    scr_marker_set(0);
}

TEST(ScrNumberFormat, TheConversionItselfDecidesWhetherTheNumberIsPassedAsALong) {
    struct Case {
        const char *format;
        bool one_number;
        bool is_long;
    };
    const Case cases[] = {
        {"%d", true, false},           {"%lu", true, true},
        {"Channel %d", true, false},   {"Channel %-05ld", true, true},
        {"lll %x all", true, false},   {"100%% full %lX", true, true},
        {"%08.3li", true, true},       {"Unit %s", false, false},
        {"%d of %d", false, false},    {"label only", false, false},
        {"%ll", false, true},          {"ends in %", false, false},
    };
    for (const Case &c : cases) {
        bool is_long = !c.is_long;
        EXPECT_EQ(scr_number_format_check(c.format, &is_long), c.one_number) << c.format;
        if (c.one_number) {
            EXPECT_EQ(is_long, c.is_long) << c.format;
        }
    }
}

TEST_F(ScrTextTest, ListItemIconsFollowTheFlagsWithinTheirRoom) {
    const struct {
        u32 flags;
        u32 size;
        const char *icons;
        s32 event;
    } cases[] = {
        {0x7, 16, "\x13/0t", 0},
        {0x0, 16, "", 0},
        {0x2, 16, "\x13" "0", 0},
        {0x8, 16, "\x12+", 0},
        {0xF, 16, "\x13/0t\x12+", 0},
        {0x7, 3, "\x13/", SCR_ICONS_EVLOG_ENCODE},  // "/" and "0" gathered, one of them fits
        {0x1, 1, "", 0},                             // no room: "/" needs two bytes
        {0x2, 1, "", 0},
        {0xF, 5, "\x13/0t", 0},                     // "+" finds no room after the icons
    };
    for (const auto &c : cases) {
        evlog_test_clear();
        char buf[16] = {'x'};
        scr_item_flag_icons(c.flags, buf, c.size);
        EXPECT_STREQ(buf, c.icons) << c.flags << " in " << c.size;
        if (c.event != 0) {
            ASSERT_NE(last_event(), nullptr) << c.flags << " in " << c.size;
            EXPECT_EQ(last_event()->line, c.event);
        }
    }
}

}  // namespace
