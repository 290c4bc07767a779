// tests/ui/screens/scr_choice_settings_boot_test.cpp: the settings' choice lists in a radio booted
// with the default configuration, in virtual time.
// - Each list opens with its cursor on the setting's value as its owner keeps it (a table: the
//   owner's setter, the screen, the item expected under the cursor).
// - The backlight level list previews the level under the cursor on the display's backlight and
//   ends the preview when it loses the focus; taking an item sets the level.
// - The hour format list sets the clock's hour format; the style list previews the style under
//   its cursor until it loses the focus.
// - The browse hold: clearing the timed bit starts the 1,200 ms hold and, with the record bit,
//   records the selection value; forgetting clears it; clearing an unset bit starts nothing.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_browse.h"
#include "ui/engine/uisvc_choice.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_styles.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/status_ind.h"

namespace {

constexpr u32 KEY_RIGHT = 14;
constexpr u32 KEY_DOWN = 16;
constexpr u32 LEVEL_SCREEN = 38;
constexpr u32 HOUR_SCREEN = 285;
constexpr u32 STYLE_SCREEN = 407;

struct OpenRow {
    const char *name;
    u32 screen;
    void (*set)(void);
    u32 expected;  // the item value under the cursor
};

const OpenRow kOpen[] = {
    {"setting b on", 37, [] { ui_setting_b_set(0, 0, 1); }, 2},
    {"setting a on", 36, [] { ui_setting_a_set(0, 1); }, 2},
    {"setting 91 = 1", 33, [] { ui_setting91_set(1); }, 6},
    {"backlight mode on", 39, [] { ui_light_select_mode(85); }, 85},
    {"backlight level 3", LEVEL_SCREEN, [] { (void)ui_light_set_level(3, 0); }, 6},
    {"setting 92 off", 35, [] { ui_setting92_set(0, 0); }, 1},
    {"setting 92 on, 93 = 1", 35,
     [] {
         ui_setting92_set(1, 0);
         ui_setting93_set(1);
     },
     6},
    {"select mode a", 291, [] { uisvc_select_mode_a(1); }, 2},
    {"numeric signal", 152, [] { scr_signal_set_numeric(1); }, 15},
    {"24-hour clock", HOUR_SCREEN, [] { uisvc_clock_set_hour_format(UI_HOUR_FORMAT_24); }, 26},
    {"12-hour clock", HOUR_SCREEN, [] { uisvc_clock_set_hour_format(UI_HOUR_FORMAT_12); }, 25},
    {"option a", 310, [] { uisvc_set_option_a(33); }, 33},
    {"style flag", 406, [] { scr_set_style_flag(1); }, 2},
    {"display style 4", 407, [] { scr_set_display_style(4); }, 83},
};
constexpr u32 OPEN_ROWS = sizeof kOpen / sizeof kOpen[0];

struct Shared {
    u32 open_screen[OPEN_ROWS];
    u32 open_value[OPEN_ROWS];
    u32 lit_display;        // the display's backlight value before the preview
    u32 preview_display;    // with the cursor on level 3
    u32 after_display;      // once the list lost the focus
    u32 level_taken;        // the level after taking the item of level 2
    u32 hour_format;        // after taking 24-hour on the hour list
    u32 style_previewed;    // the style under the style list's cursor after a step
    u32 style_after;        // once the style list lost the focus
    u32 hold_running_plain;  // clearing bit 1 while it is not set
    u32 hold_running, hold_value_recorded, hold_forget_answer, hold_value_after, hold_bits;
    u32 hold_running_later;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

u32 g_row;
u32 g_key;

u32 cursor_value(void) {
    return in_task(TASK_UIMMI_ENGINE, [] {
        const ScrChoiceRecord *r = scr_choice_of(scr_active_window());
        return r != nullptr && r->count != 0 ? r->rows[r->cursor].value : 0u;
    });
}

void press(u32 key) {
    g_key = key;
    in_task(TASK_UIMMI_ENGINE,
            [] { pw_window_bubble_key(scr_focus_window_get(), key_make_word(g_key, 0, 3)); });
    task_sleep_ms(200);
}

void back_home(void) {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 i = 0; i < 4 && scr_active_screen_id() != SCR_SCREEN_HOME; ++i) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    task_sleep_ms(200);
}

u32 display_value(void) {
    return in_task(TASK_UIMMI_ENGINE, [] {
        u32 keypad = 0, display = 0, remote = 0;
        ui_light_values(&keypad, &display, &remote);
        return display;
    });
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_backlight_auto_on(); });  // the backlight service runs
    for (g_row = 0; g_row < OPEN_ROWS; ++g_row) {
        in_task(TASK_UIMMI_ENGINE, [] { kOpen[g_row].set(); });
        back_home();  // the notice a change shows
        in_task(TASK_UIMMI_ENGINE,
                [] { scr_open_local(scr_active_window(), kOpen[g_row].screen, 0); });
        task_sleep_ms(200);
        s.open_screen[g_row] = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
        s.open_value[g_row] = cursor_value();
        back_home();
    }

    // The level list: items 4, 5, 6 are levels 1 to 3; the backlight is on at level 1.
    in_task(TASK_UIMMI_ENGINE, [] {
        ui_light_force_on();
        (void)ui_light_set_level(1, 0);
        scr_open_local(scr_active_window(), LEVEL_SCREEN, 0);
    });
    task_sleep_ms(200);
    s.lit_display = display_value();
    press(KEY_DOWN);
    press(KEY_DOWN);  // the cursor on level 3
    s.preview_display = display_value();
    back_home();
    s.after_display = display_value();
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), LEVEL_SCREEN, 0); });
    task_sleep_ms(200);
    press(KEY_DOWN);
    press(KEY_RIGHT);  // level 2
    s.level_taken = in_task(TASK_UIMMI_ENGINE, [] { return ui_light_level(); });
    back_home();

    in_task(TASK_UIMMI_ENGINE, [] {
        uisvc_clock_set_hour_format(UI_HOUR_FORMAT_12);
        scr_open_local(scr_active_window(), HOUR_SCREEN, 0);
    });
    task_sleep_ms(200);
    press(KEY_DOWN);  // 26
    press(KEY_RIGHT);
    s.hour_format = in_task(TASK_UIMMI_ENGINE, [] { return uisvc_clock_hour_format(); });
    back_home();

    // The style list (items 81, 83, 79, 80, 82): one step down from style 3 previews style 4.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_set_display_style(3);
        scr_open_local(scr_active_window(), STYLE_SCREEN, 0);
    });
    task_sleep_ms(200);
    press(KEY_DOWN);
    s.style_previewed = in_task(TASK_UIMMI_ENGINE, [] { return scr_pending_style(); });
    back_home();
    s.style_after = in_task(TASK_UIMMI_ENGINE, [] { return scr_pending_style(); });

    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        uisvc_browse_reset();
        uisvc_browse_hold_clear(2);
        sh.hold_running_plain = uisvc_browse_hold_timer_running();
        uisvc_browse_hold_set(3);
        uisvc_browse_hold_clear(3);
        sh.hold_running = uisvc_browse_hold_timer_running();
        sh.hold_value_recorded = uisvc_browse_hold_value() != 0xFFFFFFFFu ? 1 : 0;
        sh.hold_bits = uisvc_browse_hold_bits();
        sh.hold_forget_answer = uisvc_browse_hold_forget(7);
        sh.hold_value_after = uisvc_browse_hold_value();
    });
    task_sleep_ms(UISVC_BROWSE_HOLD_MS + 100);
    s.hold_running_later = in_task(TASK_UIMMI_ENGINE, [] { return u32{uisvc_browse_hold_timer_running()}; });
    return 0;
}

TEST(ChoiceSettingsBoot, ListsOpenOnTheirValueAndSetTheirOwners) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot boot = board.boot(scenario);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended) << " " << boot.code;
    ASSERT_EQ(boot.code, 0);
    const Shared &s = shared();
    for (u32 i = 0; i < OPEN_ROWS; ++i) {
        SCOPED_TRACE(kOpen[i].name);
        EXPECT_EQ(s.open_screen[i], kOpen[i].screen);
        EXPECT_EQ(s.open_value[i], kOpen[i].expected);
    }
    EXPECT_EQ(s.lit_display, 1u);
    EXPECT_EQ(s.preview_display, 3u) << "the level under the cursor shows";
    EXPECT_EQ(s.after_display, 1u) << "the preview ends with the list's focus";
    EXPECT_EQ(s.level_taken, 2u);
    EXPECT_EQ(s.hour_format, UI_HOUR_FORMAT_24);
    EXPECT_EQ(s.style_previewed, 4u);
    EXPECT_EQ(s.style_after, 0u) << "the style preview ends with the list's focus";

    EXPECT_EQ(s.hold_running_plain, 0u);
    EXPECT_EQ(s.hold_running, 1u);
    EXPECT_EQ(s.hold_value_recorded, 1u);
    EXPECT_EQ(s.hold_bits, 0u);
    EXPECT_EQ(s.hold_forget_answer, 7u);
    EXPECT_EQ(s.hold_value_after, 0xFFFFFFFFu);
    EXPECT_EQ(s.hold_running_later, 0u);
}

}  // namespace
