// ui/screens/list_screens.h: the list screens of the screen table that open a list view of their
// own kind (the channel and zone browse lists, the status and message lists, the answer list and
// a few plain lists), and what the home screen's browse reads of them.
//
// Screen 2 browses the channels (list kind 1, title text 15, direct entry 135) and screen 3 the
// zones (list kind 0, title text 77, the item under the cursor taken on the way): the soft keys
// and key 23 take the item, leaving after a move with a pending refresh takes the opening item
// again, and screen 2 refreshes its view every browse_tick_ms while the browse does not stay in
// the list; with item numbers shown (0x25308) screen 2's items carry their numbers.
//
// Configuration read (database 2): 0x2261A a nonzero value keeps a browse inside the list (the
// item is taken by a key, not after a pause); 0x2260B the channel browse list's refresh tick in
// ms (32 bits).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

constexpr u32 LIST_FIELD_BROWSE_IN_LIST = 0x2261A;
constexpr u32 LIST_FIELD_BROWSE_TICK = 0x2260B;

struct PwWindow;

// False for list kinds 0 and 255; else field 0x2261A is nonzero. Database 2 is open whenever a
// screen asks (the start order): a closed one stops the unit.
bool scr_browse_in_list(u32 list_kind);

// The channel browse list's tick period from 0x2260B (unchanged while database 2 is closed).
void list_browse_period_load(void);
u32 list_browse_tick_ms(void);

// The screen table's openers of screens 2 and 3 and their item callbacks (list_screen.h queries).
PwWindow *list_open_2(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_3(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
// The status-message lists (list kind 33): 418 for replies, else 155. Titled by text 243 when
// the head allows free text, else by screen 155's title. The right soft key asks for the
// selection (code 2) and activates the item; on 418 the alert in view takes the choice, else the
// item's value decides (7: the head's status class): 1 and 2 a group request, 3 and 6 open 157.
PwWindow *list_open_status(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
u32 list_cb_status(PwWindow *window, u32 query, u8 *out);

// Screen 4 (list kind 6, none while the screen's selection awaits its answer), opened only when
// the key permission check passes; its right soft key acts on the view's key.
PwWindow *list_open_4(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
u32 list_cb_4(PwWindow *window, u32 query, u8 *out);
// Screen 7 (list kind 13, keyed by the head's selection) and screen 9 (list kind 12, opened over
// the active screen by the entry of screen 129); their right soft key is list view action 0.
PwWindow *list_open_7(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_9(void);
u32 list_cb_kind12(PwWindow *window, u32 query, u8 *out);
// Screen 7's hook: the answer 0x1C1F of its view goes to the radio side as 0x1C24.
s32 list_hook_kind13(struct PwEvent *event);
u32 list_cb_browse(PwWindow *window, u32 query, u8 *out);
// Screens 2 and 3: a busy report of the radio (0x1C0B kind 8 value 1, 0x1C7F byte 158) closes the
// browse with the refusal notice 124; never consumes the message.
s32 list_hook_browse(struct PwEvent *event);
u32 list_cb_2(PwWindow *window, u32 query, u8 *out);
u32 list_cb_3(PwWindow *window, u32 query, u8 *out);

// Screen 209 (list kind 39) when the current head's list flag allows it, else the dial screen 208
// when its dial flag does and the dial check passes; with neither flag notice 946 and UI event
// 102. flag: the acceptance beep as the screen opens.
PwWindow *list_open_209_or_dial(u32 flag);
PwWindow *list_open_209(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
void list_open_209_tone(u32 flag);
u32 list_cb_209(PwWindow *window, u32 query, u8 *out);

// Screens 162 (argument 2 when opened with 0) and 357 (argument 5): list kind 16; the right soft
// key is list view action 0 with the argument. A text the radio hands over (0x1C47) opens the
// composer with it, titled by text 359.
PwWindow *list_open_162(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_357(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
u32 list_cb_kind16(PwWindow *window, u32 query, u8 *out);
s32 list_hook_1c47(struct PwEvent *event);
// Screen 414 (list kind 59): the item chosen is kept (its text, 71 bytes) and asked for with
// 0x1C49 code 22 (kind 1 by the right soft key, 3 by key 23); the home screen reads the text.
PwWindow *list_open_414(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
u32 list_cb_414(PwWindow *window, u32 query, u8 *out);
void list_picked_text(char *dst, u32 size);

// Screen 8 (list kind 12, title text 64) over the active screen: the answers to a radio-side
// question; owner becomes its selection word; with take_selection it takes the selection. The
// answer its view reports (0x1C1F) goes to the radio side as 0x1C16 with the question's low byte,
// the word and the kind flag.
PwWindow *list_open_answer(u16 owner, u16 question, u32 word, u32 argument, u8 kind_flag,
                           u8 take_selection);
s32 list_hook_answer(struct PwEvent *event);
