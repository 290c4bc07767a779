// tests/ui/screens/scr_title_bar_boot_test.cpp: the title bar in a radio booted with the default
// configuration, in virtual time: where a text starts by alignment (a table), the busy mark's
// timer living exactly while a busy reason is set and stepping every 500 ms, the Bluetooth state
// 3 (0x1D22) setting busy reason 2 as it is entered and clearing it as it is left, the fitting that
// shortens only the text it is told to, and a new main text that resets the font and the right
// text; a choice list's title in the bar, which goes when the home screen comes back to the top;
// a dialog of the title style hands its header to the bar, and a notice hides it.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_bt.h"
#include "ui/engine/uisvc_font.h"
#include "BaseLibrary/text_codec.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_title_bar.h"

namespace {

struct Shared {
    u32 bt_busy_on, bt_busy_again, bt_busy_reentered, bt_busy_off, bt_timer_off;
    u32 made;
    u32 same_again;
    u32 timer_after_on;
    u32 timer_after_off1;
    u32 timer_after_off2;
    u32 steps_in_1100ms;
    char main_cut2[SCR_TITLE_TEXT_BYTES];
    char right_cut2[SCR_TITLE_TEXT_BYTES];
    u32 fits_cut2;
    u32 one_more_fits_cut2;
    char main_cut1[SCR_TITLE_TEXT_BYTES];
    char right_cut1[SCR_TITLE_TEXT_BYTES];
    u32 fits_cut1;
    char right_cut0[SCR_TITLE_TEXT_BYTES];
    char main_cut0[SCR_TITLE_TEXT_BYTES];
    char right_utf8_cut[SCR_TITLE_TEXT_BYTES];
    u32 fits_utf8;
    char main_utf8_set[SCR_TITLE_TEXT_BYTES];
    u32 font_after_set;
    u32 right_after_set;
    u32 mapped_over_list;
    char list_title[SCR_TITLE_TEXT_BYTES];
    u32 mapped_over_home;
    char expected_title[SCR_TITLE_TEXT_BYTES];
    u32 dialog_bar_mapped;
    char dialog_header[SCR_TITLE_TEXT_BYTES];
    char dialog_bar_text[SCR_TITLE_TEXT_BYTES];
    u32 notice_bar_mapped;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

const char *kMain = "Channel list";
const char *kRight = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Letters each followed by a two-byte character, and a text of 30 two-byte characters (60 bytes,
// more than the bar keeps).
const char *kRightUtf8 =
    "A\u00e9B\u00e9C\u00e9D\u00e9E\u00e9F\u00e9G\u00e9H\u00e9I\u00e9J\u00e9K\u00e9L\u00e9M\u00e9";
const char *kLongUtf8 =
    "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
    "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";

// Whether a text is whole UTF-8 sequences: each lead byte followed by its continuation bytes.
bool whole_utf8(const char *text) {
    const auto *p = reinterpret_cast<const u8 *>(text);
    while (*p != 0) {
        const u32 n = *p < 0x80             ? 1
                      : (*p & 0xE0) == 0xC0 ? 2
                      : (*p & 0xF0) == 0xE0 ? 3
                      : (*p & 0xF8) == 0xF0 ? 4
                                            : 0;
        if (n == 0) {
            return false;
        }
        for (u32 i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += n;
    }
    return true;
}

u32 total(const TitleBar *r) {
    const PwWindow *w = scr_title_bar_window();
    return uisvc_text_ink_width(w, r->text_font, r->text) +
           uisvc_text_ink_width(w, r->right_font, r->right_text) +
           uisvc_text_ink_width(w, r->text_font, " ");
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        PwWindow *bar = scr_title_bar_create(scr_active_window(), 140, 0, 0);
        t.made = bar != nullptr ? 1 : 0;
        t.same_again = scr_title_bar_create(scr_active_window(), 140, 0, 0) == bar ? 1 : 0;
        scr_title_bar_set(SCR_TITLE_CENTRED, 0, 1, "Zones", 0);
        scr_title_bar_set_right("M");
        scr_title_bar_busy_on(1 | 2);
        t.timer_after_on = scr_title_bar_busy_timer_valid();
    });
    const u8 step0 = in_task(TASK_UIMMI_ENGINE, [] { return scr_title_bar_busy_step(); });
    delay_ms(1'100);
    const u8 step1 = in_task(TASK_UIMMI_ENGINE, [] { return scr_title_bar_busy_step(); });
    s.steps_in_1100ms = static_cast<u32>((step1 - step0) & 3);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        scr_title_bar_busy_off(1);
        t.timer_after_off1 = scr_title_bar_busy_timer_valid();
        scr_title_bar_busy_off(2);
        t.timer_after_off2 = scr_title_bar_busy_timer_valid();

        // The Bluetooth state 3 (0x1D22's word at 16) sets busy reason 2 once; leaving it clears it.
        auto bt_state = [](u32 state) {
            UiMessageBuf<76> m(0x1D22);
            m.put32(16, state);
            uimsg_bt_status(m.msg());
        };
        bt_state(3);
        t.bt_busy_on = scr_title_bar_busy_reasons();
        bt_state(3);
        scr_title_bar_busy_off(2);
        bt_state(3);
        t.bt_busy_again = scr_title_bar_busy_reasons();
        bt_state(1);
        bt_state(3);
        t.bt_busy_reentered = scr_title_bar_busy_reasons();
        bt_state(0);
        t.bt_busy_off = scr_title_bar_busy_reasons();
        t.bt_timer_off = scr_title_bar_busy_timer_valid();
        // State 3 brought the device search's list (screen 309) to the front: it goes again.
        if (PwWindow *list = scr_find_screen_window(309); list != nullptr) {
            scr_window_destroy(list);
        }

        TitleBar *r = scr_title_bar_record();
        const u32 available = static_cast<u32>(scr_title_bar_window()->width);
        scr_title_bar_set(SCR_TITLE_LEFT, 0, 0, kMain, 0);
        scr_title_bar_set_right_fitted(kRight, SCR_TITLE_FONT, 2);
        std::strcpy(t.main_cut2, r->text);
        std::strcpy(t.right_cut2, r->right_text);
        t.fits_cut2 = total(r) <= available ? 1 : 0;
        // One byte more of the right text would not fit.
        const u32 n = static_cast<u32>(std::strlen(r->right_text));
        std::memcpy(r->right_text, kRight, n + 1);
        r->right_text[n + 1] = '\0';
        t.one_more_fits_cut2 = total(r) <= available ? 1 : 0;

        scr_title_bar_set(SCR_TITLE_LEFT, 0, 0, kRight, 0);
        scr_title_bar_set_right_fitted("Scan", SCR_TITLE_FONT, 1);
        std::strcpy(t.main_cut1, r->text);
        std::strcpy(t.right_cut1, r->right_text);
        t.fits_cut1 = total(r) <= available ? 1 : 0;

        scr_title_bar_set(SCR_TITLE_LEFT, 0, 0, kMain, 0);
        scr_title_bar_set_right_fitted(kRight, SCR_TITLE_FONT, 0);
        std::strcpy(t.main_cut0, r->text);
        std::strcpy(t.right_cut0, r->right_text);

        // Texts of two-byte characters: the fitting and the setting keep whole characters.
        scr_title_bar_set(SCR_TITLE_LEFT, 0, 0, kMain, 0);
        scr_title_bar_set_right_fitted(kRightUtf8, SCR_TITLE_FONT, 2);
        std::strcpy(t.right_utf8_cut, r->right_text);
        t.fits_utf8 = total(r) <= available ? 1 : 0;
        scr_title_bar_set(SCR_TITLE_LEFT, 0, 0, kLongUtf8, 0);
        std::strcpy(t.main_utf8_set, r->text);

        scr_title_bar_set_font(10);
        scr_title_bar_set_right("x");
        scr_title_bar_set(SCR_TITLE_LEFT, 0, 0, kMain, 0);
        t.font_after_set = r->text_font;
        t.right_after_set = static_cast<u32>(std::strlen(r->right_text));
    });

    // A choice list shows its title in the bar; back on the home screen the bar goes.
    in_task(TASK_UIMMI_ENGINE, [] {
        static ScreenDescriptor d;
        scr_desc_init(&d, 405, 425, nullptr);
        scr_desc_add_item_text(&d, 1, "Off");
        scr_desc_show(&d, 0);
    });
    delay_ms(400);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.mapped_over_list = scr_title_bar_is_mapped();
        std::strcpy(t.list_title, scr_title_bar_record()->text);
        scr_get_text(425, t.expected_title, sizeof t.expected_title);
        scr_window_destroy(scr_focus_window_get());
    });
    delay_ms(400);
    s.mapped_over_home = in_task(TASK_UIMMI_ENGINE, [] { return static_cast<u32>(scr_title_bar_is_mapped()); });

    // Dialog 211 (the title style) hands its header to the bar; a plain notice hides it.
    in_task(TASK_UIMMI_ENGINE, [] { scr_open(scr_active_window(), 211, 0, board_local_platform(), nullptr); });
    delay_ms(400);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const UiDialogRecord *d = scr_dialog_of(scr_focus_window_get());
        if (d == nullptr) return;
        str_utf8_lcpy(t.dialog_header, d->title_text[0] != '\0' ? d->title_text : d->lines[0],
                      sizeof t.dialog_header);
        t.dialog_bar_mapped = scr_title_bar_is_mapped();
        std::strcpy(t.dialog_bar_text, scr_title_bar_record()->text);
        ShowTimedNotice(425);
    });
    delay_ms(400);
    s.notice_bar_mapped = in_task(TASK_UIMMI_ENGINE, [] { return static_cast<u32>(scr_title_bar_is_mapped()); });
    return 0;
}

TEST(TitleBar, TextStartsByAlignment) {
    struct Row {
        u32 alignment, bar_w, w;
        s16 m, x;
    };
    const Row rows[] = {
        {SCR_TITLE_CENTRED, 128, 100, 2, 14},  // the width halved, the margin not counted
        {SCR_TITLE_CENTRED, 128, 101, 2, 14},  // halves rounded down
        {SCR_TITLE_LEFT, 128, 100, 2, 2},
        {SCR_TITLE_RIGHT, 128, 100, 2, 26},
        {SCR_TITLE_TWO_FONTS, 128, 100, 3, 3},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(scr_title_bar_text_x(r.alignment, r.bar_w, r.w, r.m), r.x) << r.alignment << " " << r.w;
    }
}

TEST(TitleBarBoot, BusyMarkFittingAndReset) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    EXPECT_EQ(s.made, 1u);
    EXPECT_EQ(s.same_again, 1u) << "one bar, shared";
    EXPECT_EQ(s.timer_after_on, 1u);
    EXPECT_EQ(s.steps_in_1100ms, 2u) << "a step every 500 ms";
    EXPECT_EQ(s.timer_after_off1, 1u) << "reason 2 still set";
    EXPECT_EQ(s.timer_after_off2, 0u) << "no reason left: the timer is deleted";
    EXPECT_EQ(s.bt_busy_on, 2u);
    EXPECT_EQ(s.bt_busy_again, 0u) << "state 3 again is no new entry into it";
    EXPECT_EQ(s.bt_busy_reentered, 2u);
    EXPECT_EQ(s.bt_busy_off, 0u);
    EXPECT_EQ(s.bt_timer_off, 0u);

    EXPECT_STREQ(s.main_cut2, kMain) << "cut 2 leaves the main text";
    EXPECT_LT(std::strlen(s.right_cut2), std::strlen(kRight));
    EXPECT_EQ(std::string(kRight).rfind(s.right_cut2, 0), 0u) << "cut from its end";
    EXPECT_EQ(s.fits_cut2, 1u);
    EXPECT_EQ(s.one_more_fits_cut2, 0u) << "cut one byte at a time, no further than needed";

    EXPECT_STREQ(s.right_cut1, "Scan") << "cut 1 leaves the right text";
    EXPECT_LT(std::strlen(s.main_cut1), std::strlen(kRight));
    EXPECT_EQ(s.fits_cut1, 1u);

    EXPECT_STREQ(s.main_cut0, kMain) << "other cut values shorten nothing";
    EXPECT_STREQ(s.right_cut0, kRight);

    EXPECT_LT(std::strlen(s.right_utf8_cut), std::strlen(kRightUtf8));
    EXPECT_EQ(std::string(kRightUtf8).rfind(s.right_utf8_cut, 0), 0u) << "cut from its end";
    EXPECT_TRUE(whole_utf8(s.right_utf8_cut)) << "cut at a character boundary";
    EXPECT_EQ(s.fits_utf8, 1u);
    EXPECT_EQ(std::strlen(s.main_utf8_set), 40u) << "20 whole characters of the 41-byte text";
    EXPECT_TRUE(whole_utf8(s.main_utf8_set));

    EXPECT_EQ(s.font_after_set, SCR_TITLE_FONT);
    EXPECT_EQ(s.right_after_set, 0u);

    EXPECT_EQ(s.mapped_over_list, 1u);
    EXPECT_NE(s.expected_title[0], '\0');
    EXPECT_STREQ(s.list_title, s.expected_title);
    EXPECT_EQ(s.mapped_over_home, 0u) << "the home screen keeps its top rows";

    EXPECT_NE(s.dialog_header[0], '\0');
    EXPECT_EQ(s.dialog_bar_mapped, 1u);
    EXPECT_STREQ(s.dialog_bar_text, s.dialog_header) << "the dialog's header in the bar";
    EXPECT_EQ(s.notice_bar_mapped, 0u) << "a notice hides both top bars";
}

}  // namespace
