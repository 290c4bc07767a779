// ui/engine/ui_unit_menu.cpp: the command menus for the unit a list screen shows. Both are choice
// screens built from a descriptor; their items are key codes, whose texts are the item-code texts.
//
// The first menu (screen and title 383) offers '8' (command 6 with the item's command value, the
// menu stays), '9' (the second menu) and ':' (command 10 with the item's unit word, the menu
// closes). The second (screen and title 384) offers '=' (screen 386) and, when the head allows
// free text, ';' (a text entry of at most 8 characters whose confirmation sends command 9 with
// the text); both open above the menus, which stay. Flags that offer nothing open no menu.
//
// The command value and the unit word are those of the parent list screen's current item (its
// value's low byte and its number), taken when the menu opens.
#include "ui/engine/ui_unit.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

#define CALLER __builtin_return_address(0)

namespace {

// (key, screen id): a key the menu does not offer.
constexpr s32 UI_UNIT_EVLOG_MENU_KEY = 9671;

constexpr u32 MENU_SCREEN = 383;  // screen id and title text
constexpr u32 SECOND_SCREEN = 384;
constexpr u32 TEXT_TITLE = 201;
constexpr u32 UNIT_LIST_SCREEN = 386;
constexpr u16 TEXT_MAX = 8;

struct MenuRecord {
    u32 value;  // the command value byte
    u32 unit;   // the unit word
};
MenuRecord g_menu;

// The text entry's answers: 1 or 2 (the soft keys) send the text as command 9 and close it.
s32 text_done(PwWindow *, const char *text, u8, u8, u8, u32 event, u8 *out) {
    if (event != 1 && event != 2) {
        return 2;
    }
    ui_unit_command(9, board_local_platform(), 0, text != nullptr ? text : "");
    *out = 1;
    return 2;
}

// The entry watches for the command's result (0x1CFF) while it is open.
s32 text_hook(PwEvent *event) { return ui_unit_result_hook(event) ? 1 : 0; }

void open_text_entry(void) {
    PwWindow *w = text_entry_create(scr_active_window(), 0);
    if (w == nullptr) {
        return;
    }
    text_entry_set_case_mode(w, uisvc_head_option_a() != 0 ? 3u : 1u);
    scr_set_hook(w, text_hook);
    const TextLimit limit{TEXT_MAX, 0, 1, 5};
    text_entry_open(w, TEXT_TITLE, nullptr, "", &limit, 1, 24, text_done);
}

// The screen a choice opens is the menu's child: the menus stay below it.
u32 second_select(PwWindow *, u32 value) {
    ui_post_event_code5();
    switch (value) {
    case ';': open_text_entry(); break;
    case '=':
        scr_open(scr_active_window(), UNIT_LIST_SCREEN, 0, board_local_platform(), nullptr);
        break;
    default: evlog_record(UI_UNIT_EVLOG_MENU_KEY, CALLER, value, SECOND_SCREEN); break;
    }
    return 3;
}

void open_second(void) {
    ScreenDescriptor d{};
    scr_desc_init(&d, SECOND_SCREEN, SECOND_SCREEN, second_select);
    scr_desc_add_item_code(&d, '=');
    if (uisvc_head_free_text() != 0) {
        scr_desc_add_item_code(&d, ';');
    }
    (void)scr_desc_show(&d, 0);
}

u32 menu_select(PwWindow *, u32 value) {
    switch (value) {
    case '8': ui_unit_cmd_6(g_menu.value); return 3;  // the menu stays
    case ':': ui_unit_command(10, board_local_platform(), g_menu.unit, nullptr); return 0;
    case '9':
        ui_post_event_code5();
        open_second();
        return 3;
    default: evlog_record(UI_UNIT_EVLOG_MENU_KEY, CALLER, value, MENU_SCREEN); return 2;
    }
}

}  // namespace

void ui_unit_menu(u32 flags, PwWindow *parent) {
    g_menu = MenuRecord{};
    if (const ListScreen *l = list_screen_of(parent);
        l != nullptr && l->cur_row < LIST_SCREEN_ITEMS) {
        g_menu.value = l->items[l->cur_row].value & 0xFFu;
        g_menu.unit = l->items[l->cur_row].number;
    }
    ScreenDescriptor d{};
    scr_desc_init(&d, MENU_SCREEN, MENU_SCREEN, menu_select);
    if ((flags & 0x20u) == 0) {
        scr_desc_add_item_code(&d, '8');
    }
    if ((flags & 0x1u) != 0) {
        scr_desc_add_item_code(&d, '9');
    }
    if ((flags & 0x2u) != 0) {
        scr_desc_add_item_code(&d, ':');
    }
    if (d.item_count == 0) {
        return;  // nothing the unit takes: no menu
    }
    (void)scr_desc_show(&d, 0);
}
