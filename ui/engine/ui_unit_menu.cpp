// ui/engine/ui_unit_menu.cpp: the command menus for the unit a list screen shows. Both are choice
// screens built from a descriptor; their items are key codes, whose texts are the item-code texts.
// Each shows its content text (199, 384's 200) at the title bar's right when it is configured.
//
// The first menu (screen and title 383) offers 'e' (the command value as a number to edit: its
// row shows the value, and choosing it opens a digit entry with the value typed, at most 4
// digits, whose OK sends command 6 with a value up to 1023 and closes the entry and the menu),
// '8' (command 6 with the item's command value, the menu stays), '9' (the second menu) and ':'
// (command 10 with the item's unit word, the menu closes). The second (screen and title 384)
// offers '=' (screen 386) and, when the head allows free text, ';' (a text entry of at most 8
// characters whose confirmation sends command 9 with the text); both open above the menus, which
// stay. Flags that offer nothing open no menu.
//
// The command value and the unit word are those of the parent list screen's current item (its
// value's low byte and its number), taken when the menu opens.
#include "ui/engine/ui_unit.h"

#include "board/platform_table.h"
#include <cstdio>

#include "hooks/evlog.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

#define CALLER __builtin_return_address(0)

namespace {

// (key, screen id): a key the menu does not offer.
constexpr s32 UI_UNIT_EVLOG_MENU_KEY = 9671;

constexpr u32 MENU_SCREEN = 383;  // screen id and title text
constexpr u32 MENU_TEXT = 199;
constexpr u32 SECOND_SCREEN = 384;
constexpr u32 SECOND_TEXT = 200;
constexpr u32 TEXT_TITLE = 201;
constexpr u32 UNIT_LIST_SCREEN = 386;
constexpr u16 TEXT_MAX = 8;
constexpr u32 VALUE_MAX = 1023;  // the input item's range
constexpr u8 VALUE_DIGITS = 4;
constexpr u32 LABEL_BACK = 2;
constexpr u32 LABEL_DELETE = 4;
constexpr u32 LABEL_OK = 22;

struct MenuRecord {
    u32 value;  // the command value byte
    u32 unit;   // the unit word
    char value_text[8];  // the input item's row: the value in decimal (the menu's rows point here)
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

// The value entry of the input item 'e': digits only; soft key 1 deletes the last digit and on an
// empty entry goes back to the menu; soft key 2 and OK send the value (1 to 4 digits, at most
// 1023) as command 6 and close the entry and the menu. A value above the range is refused.
u32 value_handler(PwWindow *w, u32 code, u8 *io) {
    UiEntryRecord *r = scr_entry_of(w);
    switch (code) {
    case 0:
        if (scr_entry_delete_last(w, LABEL_BACK) == 0) {
            *io = 1;
        }
        return 0;
    case 1:
    case 2: {
        if (r->length == 0) {
            return 2;
        }
        u32 value = 0;
        for (u32 i = 0; i < r->length; ++i) {
            value = value * 10 + static_cast<u32>(r->digits[i] - '0');
        }
        if (value > VALUE_MAX) {
            return 2;
        }
        ui_unit_cmd_6(value);
        *io = 2;
        return 1;
    }
    case 4: {
        const char ch = scr_key_char(key_word_code(r->last_key));
        if (ch < '0' || ch > '9' || scr_entry_append(r, ch) == 0) {
            return 2;
        }
        scr_entry_softkeys_after_append(r, LABEL_OK);
        return 1;
    }
    default: return 0;
    }
}

void open_value_entry(u32 value) {
    PwWindow *w = scr_entry_create(scr_active_window(), MENU_SCREEN, 0, board_local_platform());
    UiEntryRecord *r = scr_entry_of(w);
    if (r == nullptr) {
        return;
    }
    r->max_len = VALUE_DIGITS;
    r->min_len = 1;
    r->shows_title_bar = 1;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
    for (const char *c = digits; *c != '\0'; ++c) {
        (void)scr_entry_append(r, *c);
    }
    scr_softkey_label_fill(&r->head.left_key_label, LABEL_DELETE);
    scr_entry_softkeys_after_append(r, LABEL_OK);
    scr_entry_set_handler_and_show(w, value_handler);
}

void open_second(void) {
    ScreenDescriptor d{};
    scr_desc_init(&d, SECOND_SCREEN, SECOND_SCREEN, second_select);
    scr_desc_set_text(&d, SECOND_TEXT);
    scr_desc_add_item_code(&d, '=');
    if (uisvc_head_free_text() != 0) {
        scr_desc_add_item_code(&d, ';');
    }
    (void)scr_desc_show(&d, 0);
}

u32 menu_select(PwWindow *, u32 value) {
    switch (value) {
    case '8': ui_unit_cmd_6(g_menu.value); return 3;  // the menu stays
    case 'e': open_value_entry(g_menu.value); return 3;  // the entry closes the menu when it sends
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
    scr_desc_set_text(&d, MENU_TEXT);
    if ((flags & 0x4u) != 0) {
        std::snprintf(g_menu.value_text, sizeof g_menu.value_text, "%u",
                      static_cast<unsigned>(g_menu.value));
        scr_desc_add_item_text(&d, 'e', g_menu.value_text);
    }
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
