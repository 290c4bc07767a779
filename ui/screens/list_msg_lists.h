// ui/screens/list_msg_lists.h: list screens of the screen table with small item callbacks: the
// received and sent message lists (419 and 420, opened from the reply menu), the plain
// selection list 179, the status list 175 (which reopens on the item it was left on: the
// reposition flag of NV item 80), the list 401 with its request notice and the list 422; and the mark that a
// message list item gets at its right end (the byte 0x13 and a glyph, which the list box draws
// right-aligned).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

constexpr u32 LIST_MARK_TEXT_MAX = 71;  // an item's text with its mark, without the terminator
constexpr u32 LIST_MARK_CUT = 68;       // the text before the mark
constexpr char LIST_MARK_BYTE = 0x13;

enum : s32 {
    LIST_MSG_EVLOG_MARK_419 = 150,  // a glyph that does not encode (glyph, 0)
    LIST_MSG_EVLOG_MARK_420 = 233,
};

// Marks an item text (at most 71 bytes in a buffer of at least 72): after its first newline
// come UI text text_id and a space before the rest; the text is cut to 68 bytes; the byte 0x13
// and the glyph (a code point, UTF-8) end it. Answers 0, with the text unmarked (but rebuilt and
// cut), when the glyph does not encode.
u32 list_item_add_mark(char *text, u32 text_id, u32 glyph);

PwWindow *list_open_419(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_420(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_175(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
u32 list_cb_175(PwWindow *window, u32 query, u8 *out);
PwWindow *list_open_179(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_401(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_422(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
u32 list_cb_419(PwWindow *window, u32 query, u8 *out);
u32 list_cb_420(PwWindow *window, u32 query, u8 *out);
u32 list_cb_179(PwWindow *window, u32 query, u8 *out);
u32 list_cb_401(PwWindow *window, u32 query, u8 *out);
u32 list_cb_422(PwWindow *window, u32 query, u8 *out);
// Screen 401's pre-event hook: takes the radio's answer 0x1C58.
s32 list_hook_1c58(PwEvent *event);
