// ui/screens/scr_choice.h: the menu screens (the visible entries of a node of the programmed menu
// tree) and the setting choice lists (screen kind 3: up to eight choices for one setting, the
// cursor on the setting's current value). A choice list comes from a screen descriptor that code
// builds at run time and installs for its screen id before opening it (at once, or posted with
// internal message 0x8021). Both screens show their rows in a list box.
//
// Message 0x8021 (20 bytes to task 8): u32 screen id at 8, u32 argument at 12, u32 buffer id at
// 16 (0 none): the buffer the new screen is to own, by its id in the pending-buffer table (a
// pointer never travels in a message; an id the table does not hold is recorded and dropped).
//
// Calls: the UIMMI_ENGINE task (8) only, except scr_post_open and scr_post_8023.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

constexpr u32 SCR_CHOICE_KIND = 3;
constexpr u32 SCR_MENU_KIND = 2;
constexpr u32 SCR_CHOICE_ITEMS = 8;
constexpr u32 SCR_CHOICE_ROWS = 20;
constexpr u32 SCR_CHOICE_TEXT_BYTES = 41;
constexpr MessageId SCR_MSG_OPEN = 0x8021;
constexpr u32 SCR_OPEN_BYTES = 20;

struct ScrChoiceRecord;
using ScrChoiceSelectFn = u32 (*)(PwWindow *window, u32 value);
using ScrChoiceWindowFn = u32 (*)(PwWindow *window);

struct ScrChoiceItem {
    u32 value;
    u32 text_id;
    const char *text;
};

struct ScreenDescriptor {
    u32 screen_id;
    u32 setting_id;
    ScrChoiceSelectFn select_cb;
    ScrChoiceWindowFn key_cb;
    ScrChoiceWindowFn open_cb;
    ScrChoiceWindowFn close_cb;
    ScrChoiceWindowFn cursor_cb;
    ScrChoiceWindowFn focus_cb;
    ScrChoiceWindowFn paint_cb;  // before every paint of the screen
    u32 text_id;  // a content text shown at the title bar's right, when configured (0 none)
    u32 selection;
    u32 title_id;
    u32 left_label;
    u32 right_label;
    u32 preselected;
    u32 item_count;
    ScrChoiceItem items[SCR_CHOICE_ITEMS];
};

struct ScrChoiceRow {
    u32 screen_id;
    u32 value;
    char text[SCR_CHOICE_TEXT_BYTES];
};

struct ScrChoiceRecord {
    UiScreenHead head;  // kind 3 (choice list) or 2 (menu)
    u8 first;
    u8 last;
    u8 cursor;
    u8 count;
    ScrChoiceRow rows[SCR_CHOICE_ROWS];
    PwWindow *box;
    ScreenDescriptor desc;
    u8 hold;
    u8 keep_cursor;
    u32 chosen;
    u32 last_key;
    u16 node;  // menus: the node shown
    u8 wrap;          // cursor moves wrap around at the ends
    u8 moved;         // the user moved the cursor
    u8 choice_state;  // 1 or 2 as the radio reports the option (0 none yet)
};

// The state of a choice screen as the radio reports its option: 1 or 2 (0 none). The row whose
// value is the state is shown with a mark ("* " before its text).
void scr_choice_set_state(ScrChoiceRecord *record, u8 state);

// Descriptors.
void scr_desc_init(ScreenDescriptor *d, u32 screen_id, u32 title_id, ScrChoiceSelectFn select_cb);
void scr_desc_set_left_label(ScreenDescriptor *d, u32 label_id);
void scr_desc_set_open_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn);
void scr_desc_set_close_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn);
void scr_desc_set_key_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn);
void scr_desc_set_cursor_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn);
void scr_desc_set_focus_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn);
void scr_desc_set_paint_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn);
void scr_desc_set_text(ScreenDescriptor *d, u32 text_id);
void scr_desc_add_item(ScreenDescriptor *d, u32 value, u32 text_id);
void scr_desc_add_item_code(ScreenDescriptor *d, u32 value);
void scr_desc_add_item_text(ScreenDescriptor *d, u32 value, const char *text);
void scr_desc_set_preselected(ScreenDescriptor *d, u32 value);
void scr_desc_post_show(const ScreenDescriptor *d, u32 argument);
PwWindow *scr_desc_show(const ScreenDescriptor *d, u32 argument);
PwWindow *scr_desc_show_owning(const ScreenDescriptor *d, u32 argument, void *buffer);
const ScreenDescriptor *scr_desc_installed(u32 screen_id);

// 0x8021 and 0x8023.
void scr_post_open(u32 screen_id, u32 argument, void *buffer);
void scr_open_from_message(const TaskMessage *message);
void scr_post_8023(u32 value, u8 byte);

// Choice lists.
PwWindow *scr_choice_list_open(PwWindow *parent, u32 screen_id, u32 argument, u32 platform_code);
void scr_choice_goto_value(ScrChoiceRecord *record, u32 value);
void scr_choice_select_current(ScrChoiceRecord *record);
// The item value a choice list of this setting expects under its cursor when it takes the focus
// (settings 13, 31 and 39: 2 on, 1 off; 7, 12 and 22: 0); 0 when the setting names none.
u32 scr_choice_expected_value(u32 setting_id, u32 *value);
s32 scr_choice_list_proc(PwEvent *event);
u32 scr_choice_remove_value(PwWindow *window, u32 value);
u32 scr_choice_add_value(PwWindow *window, u32 value, u32 text_id, u32 position);
ScrChoiceRecord *scr_choice_of(PwWindow *window);
// The rows filled again and the window drawn.
void scr_choice_redraw(PwWindow *window);

// The head choice list (the open hook of screen 412): screen 405 with the current head's named
// entries (values 1..4, and 7 for the head's extra entry), on the chosen one; without an entry
// notice 905. Choosing an entry sends the UI request 24 with its index (value - 1).
PwWindow *scr_head_choice_open(PwWindow *parent, u32 screen_id, u32 argument, u32 platform_code);
u32 scr_head_choice_select(PwWindow *window, u32 value);
u32 scr_head_choice_range(PwWindow *window);

// Menus.
PwWindow *scr_menu_open(PwWindow *parent, u32 argument, u32 platform_code, u16 node);
// Refills the rows after a child screen closed, keeps the cursor on the entry with the same
// screen id (for submenu entries, screen 426, the same node) and recomputes the visible window.
void scr_menu_refresh_rows(ScrChoiceRecord *record, u32 visible_rows);
// The visible window after a rebuild: m rows, n visible, the old first row f and cursor c, the
// new cursor row c_new. The cursor keeps its distance from the top while the window fits.
void scr_menu_visible_window(u32 m, u32 n, u32 f, u32 c, u32 c_new, u32 *first, u32 *last);

enum : s32 {
    SCR_CHOICE_EVLOG_SETTING = 1399,   // (setting id, value): a setting's value not among the items
    SCR_CHOICE_EVLOG_SETTING_B = 1456,  // the same, for setting 6 (item 4 taken)
    SCR_CHOICE_EVLOG_SETTING_C = 1510,  // the same, for setting 5 (item 6 taken)
    SCR_CHOICE_EVLOG_STEP = 1913,      // (value, 0): a cursor step failed
    SCR_CHOICE_EVLOG_NO_VALUE = 1918,  // (value, 0): no row carries the value
    SCR_CHOICE_EVLOG_NINTH = 2690,     // (screen id, value): a ninth item, not added
    SCR_CHOICE_EVLOG_NINTH_TEXT = 2711,
    SCR_CHOICE_EVLOG_BUFFER = 2712,    // (buffer id, 0): 0x8021 names no pending buffer
    SCR_CHOICE_EVLOG_INSTALL = 2713,   // (screen id, 0): no room for another descriptor
};
