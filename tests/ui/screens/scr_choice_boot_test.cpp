// tests/ui/screens/scr_choice_boot_test.cpp: menu screens and setting choice lists in a radio
// booted with the default configuration and a small menu tree of its own (database 2 record 5):
// the menu of the root node shows its three visible entries (PNG compared with its golden
// image); a choice list opens on its preselected value, or on its first item without one; a
// ninth descriptor item is refused with its event; a descriptor posted with 0x8021 opens its
// screen on top of the home screen; 0x1CFF operation 3 moves the cursor by its flag; screen 412
// without head entries shows notice 905. The on/off settings the engine keeps place the cursor:
// setting 13 (the engine's) and 31 and 39 (the current head's) open on item 2 when on and item 1
// when off, and a list that takes the focus again goes to the setting's item when it changed.
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

namespace {

// Node 0: menu 426 "Main menu" with the entries 1 "Zones", 2 "Scan lists", 3 "Settings"
// (functions 300 to 302, screens 300 to 302).
const char *kMenu = R"(
database 2
record 5
  fields 0-4 bits 16
  field 5 bits 8 count 20 length 1
  fields 6-7 bits 16
  instance 0
    0 = 318
    4 = 1
    5 = "Main menu"
    6 = 3
    7 = 1
  instance 1
    0 = 300
    2 = 2
    5 = "Zones"
    7 = 1
  instance 2
    0 = 301
    2 = 3
    5 = "Scan lists"
    7 = 1
  instance 3
    0 = 302
    5 = "Settings"
    7 = 1
)";

codeplug::Images images() {
    codeplug::Description d;
    codeplug::Description menu;
    std::string error;
    EXPECT_TRUE(codeplug::parse(codeplug::default_text(), &d, &error)) << error;
    EXPECT_TRUE(codeplug::parse(kMenu, &menu, &error)) << error;
    d[2].records.push_back(menu[2].records.at(0));
    codeplug::Images out;
    EXPECT_TRUE(codeplug::build_all(d, &out, &error)) << error;
    return out;
}

struct Shared {
    u32 menu_rows;
    char menu_text[3][SCR_CHOICE_TEXT_BYTES];
    u32 menu_png;
    u32 menu_back_rows;
    u32 menu_back_cursor;
    u32 preselected_row;
    u32 plain_row;
    u32 ninth_count;
    u32 ninth_event;
    u32 posted_screen;
    u32 posted_kind;
    u32 selected_value;
    u32 softkey2_value;
    u32 ok_busy_value;
    u32 ok_busy_result;
    u32 ok_idle_value;
    u32 head_choice_screen;
    u32 head_choice_notice;
    u32 cursor_on_flag;
    u32 cursor_off_flag;
    u32 unknown_result_handled;
    u32 setting_rows[4];
    u32 focus_row_before;
    u32 focus_row_after;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u32 remember_selection(PwWindow *, u32 value) {
    shared().selected_value = value;
    return 2;
}

void on_off(ScreenDescriptor *d, u32 screen) {
    scr_desc_init(d, screen, 0, remember_selection);
    scr_desc_add_item_text(d, 1, "Off");
    scr_desc_add_item_text(d, 2, "On");
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }

    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_menu_open(scr_active_window(), 0, board_local_platform(), 0);
        scr_focus_window(w);
        ScrChoiceRecord *r = scr_choice_of(w);
        if (r == nullptr) return;
        shared().menu_rows = r->count;
        for (u32 i = 0; i < 3 && i < r->count; ++i) std::strcpy(shared().menu_text[i], r->rows[i].text);
    });
    delay_ms(400);
    s.menu_png = lcd_model_write_png(out_path("menu_main.png"), 1) ? 1 : 0;
    // A child screen over the menu closes: the menu rebuilds its entries and keeps its cursor on
    // "Settings".
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *menu = scr_focus_window_get();
        pw_window_bubble_key(menu, key_make_word(16, 0, 3));
        pw_window_bubble_key(menu, key_make_word(16, 0, 3));
        ScreenDescriptor d;
        on_off(&d, 405);
        PwWindow *child = scr_desc_show(&d, 0);
        scr_focus_window(child);
        scr_window_destroy(child);
    });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] {
        ScrChoiceRecord *r = scr_choice_of(scr_focus_window_get());
        shared().menu_back_rows = r != nullptr ? r->count : 99;
        shared().menu_back_cursor = r != nullptr ? r->cursor : 99;
    });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(200);

    // A choice list on its preselected value, then one without preselection.
    in_task(TASK_UIMMI_ENGINE, [] {
        ScreenDescriptor d;
        on_off(&d, 405);
        scr_desc_set_preselected(&d, 2);
        PwWindow *w = scr_desc_show(&d, 0);
        shared().preselected_row = scr_choice_of(w) != nullptr ? scr_choice_of(w)->cursor : 99;
        scr_window_destroy(w);
        on_off(&d, 405);
        w = scr_desc_show(&d, 0);
        shared().plain_row = scr_choice_of(w) != nullptr ? scr_choice_of(w)->cursor : 99;
        scr_window_destroy(w);
    });
    delay_ms(200);

    // A ninth item.
    evlog_test_clear();
    in_task(TASK_UIMMI_ENGINE, [] {
        ScreenDescriptor d;
        scr_desc_init(&d, 405, 0, nullptr);
        for (u32 i = 1; i <= 9; ++i) scr_desc_add_item_code(&d, i);
        shared().ninth_count = d.item_count;
    });
    s.ninth_event = evlog_test_seen(SCR_CHOICE_EVLOG_NINTH) ? 1 : 0;

    // Posted with 0x8021.
    in_task(TASK_UIMMI_ENGINE, [] {
        ScreenDescriptor d;
        on_off(&d, 405);
        scr_desc_post_show(&d, 7);
    });
    delay_ms(400);
    s.posted_screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    s.posted_kind = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_kind_of(scr_focus_window_get()); });
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        pw_window_bubble_key(w, key_make_word(16, 0, 3));
        pw_window_bubble_key(w, key_make_word(14, 0, 3));
    });
    delay_ms(200);

    s.softkey2_value = s.selected_value;

    // The OK key accepts only while the radio is at rest (its radio state word 0).
    in_task(TASK_UIMMI_ENGINE, [] {
        ScreenDescriptor d;
        on_off(&d, 405);
        scr_desc_show(&d, 0);
        shared().selected_value = 0;
        ui_radio_state_set(4);
        PwWindow *w = scr_focus_window_get();
        PwEvent e{};
        e.type = PW_EV_KEY;
        e.window = w;
        e.value = key_make_word(23, 0, 3);
        shared().ok_busy_result = static_cast<u32>(scr_choice_list_proc(&e));
        shared().ok_busy_value = shared().selected_value;
        ui_radio_state_set(0);
        pw_window_bubble_key(w, key_make_word(23, 0, 3));
        shared().ok_idle_value = shared().selected_value;
    });
    delay_ms(200);

    // 0x1CFF operation 3 puts the cursor on the second item while its flag is set, else on the
    // first; another operation is not the list's.
    in_task(TASK_UIMMI_ENGINE, [] {
        ScreenDescriptor d;
        on_off(&d, 405);
        PwWindow *w = scr_desc_show(&d, 0);
        auto result = [w](u32 operation, u8 flag) {
            UiMessageBuf<20> m(0x1CFF);
            m.put32(12, operation);
            m.put8(16, flag);
            PwEvent e{};
            e.type = PW_EV_MESSAGE;
            e.window = w;
            e.message = reinterpret_cast<const UiMessage *>(m.msg());
            return static_cast<u32>(scr_choice_list_proc(&e));
        };
        result(3, 1);
        shared().cursor_on_flag = scr_choice_of(w)->cursor;
        result(3, 0);
        shared().cursor_off_flag = scr_choice_of(w)->cursor;
        shared().unknown_result_handled = result(4, 0);
        scr_window_destroy(w);
    });
    delay_ms(200);

    // The on/off settings: (setting, on) -> the row the list opens on.
    in_task(TASK_UIMMI_ENGINE, [] {
        struct SettingCase {
            u32 setting;
            u8 on;
        };
        static constexpr SettingCase kSettings[] = {{13, 0}, {13, 1}, {31, 1}, {39, 1}};
        for (u32 i = 0; i < 4; ++i) {
            const SettingCase &c = kSettings[i];
            uisvc_set_feature28(c.setting == 13 ? c.on : 0);
            ui_hs_set_setting_31(ui_current_head(), c.setting == 31 ? c.on : 0);
            ui_hs_set_setting_39(ui_current_head(), c.setting == 39 ? c.on : 0);
            ScreenDescriptor d;
            on_off(&d, 405);
            d.setting_id = c.setting;
            scr_desc_set_preselected(&d, 0);
            PwWindow *w = scr_desc_show(&d, 0);
            shared().setting_rows[i] = scr_choice_of(w) != nullptr ? scr_choice_of(w)->cursor : 99;
            scr_window_destroy(w);
        }
        // Setting 39 goes on while its list is open: the next focus-in moves the cursor.
        ui_hs_set_setting_39(ui_current_head(), 0);
        ScreenDescriptor d;
        on_off(&d, 405);
        d.setting_id = 39;
        scr_desc_set_preselected(&d, 0);
        PwWindow *w = scr_desc_show(&d, 0);
        shared().focus_row_before = scr_choice_of(w)->cursor;
        ui_hs_set_setting_39(ui_current_head(), 1);
        PwEvent e{};
        e.type = PW_EV_FOCUS_IN;
        e.window = w;
        (void)scr_choice_list_proc(&e);
        shared().focus_row_after = scr_choice_of(w)->cursor;
        scr_window_destroy(w);
        ui_hs_set_setting_39(ui_current_head(), 0);
    });
    delay_ms(200);

    // Screen 412 with a head that names no entry: no list, notice 905.
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 412, 0); });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        shared().head_choice_screen = scr_active_screen_id();
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        shared().head_choice_notice = r != nullptr ? r->text_id : 0;
    });
    return 0;
}


TEST(ChoiceBoot, MenusChoiceListsAndDescriptors) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.menu_rows, 3u);
    EXPECT_STREQ(s.menu_text[0], "Zones");
    EXPECT_STREQ(s.menu_text[1], "Scan lists");
    EXPECT_STREQ(s.menu_text[2], "Settings");
    ASSERT_EQ(s.menu_png, 1u);
    EXPECT_EQ(compare_with_golden("menu_main.png"), "0");
    EXPECT_EQ(s.menu_back_rows, 3u);
    EXPECT_EQ(s.menu_back_cursor, 2u) << "back from the child, the cursor stays on its entry";
    EXPECT_EQ(s.preselected_row, 1u);
    EXPECT_EQ(s.plain_row, 0u);
    EXPECT_EQ(s.ninth_count, 8u);
    EXPECT_EQ(s.ninth_event, 1u);
    EXPECT_EQ(s.posted_screen, 405u);
    EXPECT_EQ(s.posted_kind, SCR_CHOICE_KIND);
    EXPECT_EQ(s.softkey2_value, 2u) << "down, then soft key 2 chose the second item";
    EXPECT_EQ(s.ok_busy_result, 0u);
    EXPECT_EQ(s.ok_busy_value, 0u) << "no choice while the radio is not at rest";
    EXPECT_EQ(s.ok_idle_value, 1u) << "the OK key chose the first item";
    EXPECT_EQ(s.cursor_on_flag, 1u);
    EXPECT_EQ(s.cursor_off_flag, 0u);
    EXPECT_EQ(s.unknown_result_handled, 0u);
    EXPECT_EQ(s.setting_rows[0], 0u) << "setting 13 off: item 1";
    EXPECT_EQ(s.setting_rows[1], 1u) << "setting 13 on: item 2";
    EXPECT_EQ(s.setting_rows[2], 1u) << "the head's setting 31 on: item 2";
    EXPECT_EQ(s.setting_rows[3], 1u) << "the head's setting 39 on: item 2";
    EXPECT_EQ(s.focus_row_before, 0u);
    EXPECT_EQ(s.focus_row_after, 1u);
    EXPECT_EQ(s.head_choice_screen, u32{SCR_NOTICE});
    EXPECT_EQ(s.head_choice_notice, 905u);
}

}  // namespace
