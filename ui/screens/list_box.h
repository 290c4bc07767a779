// ui/screens/list_box.h: the list box: the child window that shows the rows of every menu and list
// screen. It holds up to 20 prepared display lines, of which at most 6 are visible, with a
// highlight bar on the lines of the current item (inverted on a display without colours),
// right-aligned segments and icons inside a line, and a block cursor at the end of a typed search
// prefix that blinks 150 ms shown and 2,000 ms hidden.
//
// A line's text may hold the characters 0x12 and 0x13: each starts a segment; a segment after
// 0x13 is drawn in the icon font (10), one after 0x12 (and the first) in font 2. Segments after
// the first are right-aligned; an icon segment "v" or "^" takes the colour of layout entry 8 or 9.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

constexpr u32 LIST_BOX_LINES = 20;
constexpr u32 LIST_BOX_ROWS = 6;
constexpr u32 LIST_BOX_TEXT_BYTES = 71;
constexpr u32 LIST_BOX_SEGMENTS = 5;
constexpr MessageId LIST_BOX_MSG_BLINK = 0x805F;
constexpr u32 LIST_BOX_BLINK_SHOWN_MS = 150;
constexpr u32 LIST_BOX_BLINK_HIDDEN_MS = 2000;

struct ListBoxLine {
    char text[LIST_BOX_TEXT_BYTES];
    u8 selected;
};
static_assert(sizeof(ListBoxLine) == 72);

struct ListBox {
    UiScreenHead head;  // the two colours, copied from the parent
    u8 first;
    u8 count;
    u8 rows;
    ListBoxLine lines[LIST_BOX_LINES];
    u8 blink;
    u8 cursor_col;
    u32 highlight_background;
    u32 highlight_foreground;
};

void list_box_create(PwWindow *parent, u8 below_title, PwWindow **out);
void list_box_fill(PwWindow *box, u8 first, const ListBoxLine *lines, u32 count, u8 blink,
                   u8 cursor_col);
u8 list_box_rows(PwWindow *window);
ListBox *list_box_of(PwWindow *window);
void list_box_blink_restart(void);
u8 list_box_blink_shown(void);  // the block cursor is shown now
void list_box_paint(PwGC *gc);
s32 list_box_event(PwEvent *event);

enum : s32 {
    LIST_BOX_EVLOG_SEGMENTS = 385,  // (0, 0): a sixth segment in a line, drawn with the first five
    LIST_BOX_EVLOG_CURSOR = 454,    // (error, 0): the cursor's character does not decode
};
