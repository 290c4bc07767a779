// ui/screens/scr_shared.h: state the screens share: the screens' marker byte, which the radio
// side's system record sets and the screens read.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

u8 scr_marker_get(void);
void scr_marker_set(u8 value);

#include "runtime/message.h"
struct PwWindow;
struct UiScreenHead;

// The radio side's replies to list and option requests (layouts in ui/engine/uimsg_lists.h).
// 0x1C5A: on a choice screen the option's state becomes its choice state; other options change
// nothing, unknown ones are recorded.
void scr_option_reply(const TaskMessage *message, UiScreenHead *head);
// 0x1CAD: a timed notice by result, the accept tone when the result is the success of kind (else
// the error tone), then off the home screen the list of screen 62 two levels up is reset (action
// 1) or, under menu 426, the radio is told (0x1D4E), and the window closes.
void scr_result_notice(PwWindow *window, u16 number, u32 kind, u32 result);
u32 scr_result_notice_text(u32 result);  // the notice text id shown for a result
// 0x1CAF: keeps the reply flags; byte 21 = 0 opens screen 428 for the list number.
void scr_request_reply(PwWindow *window, const TaskMessage *message);
u8 scr_reply_flag(u32 n);  // the kept flag n (0..6; others 0)
// The list of the window: the reply flags cleared, then list view action 0 (or action).
void scr_list_reset(PwWindow *window);
void scr_list_action_reset(PwWindow *window, u16 action);
void scr_list_action0(PwWindow *window);  // list view action 0, the flags kept
void scr_list_take_and_close(PwWindow *window);
// A list screen's 0x1CB0 word 0: 0x1CAC for the list number when it is the screen's own.
void scr_list_request_1cac(PwWindow *window, u16 number, u16 second);
// The list variant of screen 28 takes 0x1CAF itself.
void list_on_1caf_screen28(PwWindow *window, const TaskMessage *message);
void list_kind34_select(PwWindow *window);
void list_kind44_select(PwWindow *window);
// 0x1CD2: kind 3 the home screen's notice slot 4, kind 2 a choice screen's state.
void scr_choice_state(const TaskMessage *message, UiScreenHead *head);
// Leaving the menus: the selection's request 18 (flag set) or 14, then home_call_release.
void scr_leave_menus(u32 flag);
// Call action 1 to the radio and the home entry restored.
void home_call_release(void);

// The icon string of a list item's flags (at most size bytes with the terminator): the control
// byte 0x13 and "/", "0", "t" for bits 0, 1 and 2, then 0x12 and "+" for bit 3; empty without
// those bits.
void scr_item_flag_icons(u32 flags, char *buf, u32 size);
// The item number the parent screen keeps for an entry opened over it: the parent must be the
// list screen 65; else 0 with the failed check's event line (no window 546, no parent 547, a
// parent without record 551, another screen 552).
u16 scr_parent_item(PwWindow *window);
// The display geometry's two margins (left, right) for the window.
void scr_layout_margins(const PwWindow *window, u16 *first, u16 *second);

enum : s32 {
    SCR_PARENT_EVLOG_NO_WINDOW = 546,
    SCR_PARENT_EVLOG_NO_PARENT = 547,
    SCR_PARENT_EVLOG_NO_RECORD = 551,
    SCR_PARENT_EVLOG_NOT_65 = 552,
    SCR_ICONS_EVLOG_ENCODE = 118,  // (flags, size): the icons did not all fit
    SCR_ICONS_EVLOG_NO_ROOM = 122,  // (flags, size): no room for the control byte
    SCR_SHARED_EVLOG_LIST_NUMBER = 220,  // (number, own number): 0x1CB0 for another list
    SCR_SHARED_EVLOG_RESULT_KIND = 301,  // (kind, result): 0x1CAD of an unknown kind
    SCR_SHARED_EVLOG_OPTION_STATE = 787,  // (option, state)
    SCR_SHARED_EVLOG_OPTION = 801,        // (option, state): an option the screens do not know
    SCR_SHARED_EVLOG_SHORT = 1375,        // (id, length): a reply shorter than its layout
};
