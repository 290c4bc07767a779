// ui/screens/list_screen.h: the list screen: the window behind every menu and list of the front
// panel: a titled window with a list box below the title and the soft-key bar at the bottom. Its
// rows come from a list view the PERS task keeps: the screen opens a view of a list kind, asks for
// pages of items, moves the view's cursor with the up and down keys and asks the PERS task to act
// on the item under the cursor. A screen may add an item callback that answers the screen's
// queries; without one each list kind's defaults apply.
//
// The screen keeps the items its list box rows show (at most 6), following the cursor: a page
// reply moves them by the steps the view moved, a reset starts them again. An item's text is cut
// at line feeds into list box lines (later pieces indented by three blanks); at most 12 lines are
// laid out, and the end of the current item is kept visible.
//
// Type-ahead search (list kinds that allow it, with a keypad): digit keys type a prefix of at
// most 32 characters that is sent to the PERS task; the left soft key deletes its last character.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/list_box.h"
#include "ui/screens/list_client.h"
#include "ui/screens/scr_window.h"

struct Timer;

constexpr u32 LIST_SCREEN_KIND = 4;
constexpr u32 LIST_SCREEN_ITEMS = 6;
constexpr u32 LIST_ITEM_TEXT_BYTES = 73;
constexpr u32 LIST_LAYOUT_LINES = 12;
constexpr MessageId LIST_MSG_TICK = 0x8007;

struct ListItem {
    u8 flags0;
    u8 flags1;  // bit 0 the first of the list, bit 1 the last
    u8 length;
    char text[LIST_ITEM_TEXT_BYTES];
    u32 value;
    u32 number;
};

using ListScreenItemFn = u32 (*)(PwWindow *window, u32 query, u8 *out);

struct ListScreen {
    UiScreenHead head;  // screen kind 4
    u8 first_row;
    u8 last_row;
    u8 cur_row;
    s16 position;
    u8 received;
    u8 several;
    u8 first_page;
    u8 key_held;
    u32 held_key;
    u8 activate_first;
    u8 tick_pending;
    u8 activate_done;
    u32 total;
    u32 total2;
    u8 select_on_refresh;
    u32 empty_text;
    u8 empty_beep;
    u8 title_busy_mark;
    u8 close_pending;
    ListScreenItemFn item_fn;
    u32 tick_ms;
    Timer *tick_timer;
    ListViewHandle view;
    ListItem items[LIST_SCREEN_ITEMS];
    u8 fmt_index;
    PwWindow *box;
    u8 has_title;
};

// Queries of the item callback.
enum : u32 {
    LIST_Q_LEFT = 0,
    LIST_Q_RIGHT = 1,
    LIST_Q_OK = 2,
    LIST_Q_TIMEOUT = 3,
    LIST_Q_TICK = 4,
    LIST_Q_UP = 5,
    LIST_Q_DOWN = 6,
    LIST_Q_SELECTION = 7,
    LIST_Q_LAID_OUT = 8,
    LIST_Q_FORMAT = 9,
    LIST_Q_DESTROY = 10,
    LIST_Q_DIGIT = 11,
    LIST_Q_OPENED = 12,
    LIST_Q_TOP = 13,
    LIST_Q_PAINT = 14,
};

PwWindow *list_screen_create(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
void list_screen_first_fill(PwWindow *window);  // the screen table's generic list screens
void list_screen_open_generic(PwWindow *window);
void list_screen_setup(PwWindow *window, u32 title_mode, u32 title_text, u32 list_kind,
                       ListScreenItemFn item_fn);
ListScreen *list_screen_of(PwWindow *window);  // null for a window that is not a list screen
void list_screen_set_refresh(PwWindow *window, u32 period_ms, u8 start);
void list_screen_mark_direct_activate(PwWindow *window);
void list_screen_no_wrap(PwWindow *window);
u8 list_screen_query(PwWindow *window, u32 query, u32 *result);
void list_screen_close_if_top(PwWindow *window);
u8 list_take_tick_flag(void);
void list_client_activate_current(PwWindow *window);
void list_client_activate_at(s16 offset, PwWindow *window);
void list_client_search(PwWindow *window, u8 flag);
u8 list_search_key(PwWindow *window, u32 key);
u8 list_client_on_open_reply(PwWindow *window, const TaskMessage *message);
u8 list_client_on_page_reply(PwWindow *window, const TaskMessage *message);
void list_screen_layout(PwWindow *window, ListScreen *screen, const TaskMessage *reply);
void list_screen_paint(PwGC *gc);
s32 list_screen_proc(PwEvent *event);

enum : s32 {
    LIST_SCREEN_EVLOG_NO_PARENT = 153,   // (screen id, 0): no active screen to open over
    LIST_SCREEN_EVLOG_GENERIC_NOT_LIST = 226,  // (screen id, kind): the generic map met no list
    LIST_SCREEN_EVLOG_NOT_LIST = 246,    // (screen id, kind): setup of a window that is no list
    LIST_SCREEN_EVLOG_STATUS = 651,      // (status, slot): a page reply with an error status
    LIST_SCREEN_EVLOG_BOUNDS = 681,      // (row, 0): one item both first and last off the top row
    LIST_SCREEN_EVLOG_PLACEMENT = 1007,  // (placement, 0): a placement above 1, nothing copied
    LIST_SCREEN_EVLOG_COUNT = 1008,      // (count, length): a page's item count cut to what fits
    LIST_SCREEN_EVLOG_SELECTION = 1330,  // (screen id, 0): a selection answer nobody took
};
