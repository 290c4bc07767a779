// ui/screens/scr_shared.h: state the screens share: the screens' marker byte, which the radio
// side's system record sets and the screens read.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

u8 scr_marker_get(void);
void scr_marker_set(u8 value);

#include "runtime/message.h"
struct HomeRecord;
struct PwWindow;
// Shared screen operations the home screen hands the radio side's replies to.
void scr_option_reply(const TaskMessage *message, HomeRecord *record);       // 0x1C5A
void scr_result_notice(PwWindow *window, u16 code, u32 result, u32 value);   // 0x1CAD
void scr_request_reply(PwWindow *window, const TaskMessage *message);        // 0x1CAF
// A list screen's 0x1CB0 word 0: the list's request with (value at 18, value at 16).
void scr_list_request_1cac(PwWindow *window, u16 a, u16 b);
// The list variant of screen 28 takes 0x1CAF itself.
void list_on_1caf_screen28(PwWindow *window, const TaskMessage *message);
void list_kind34_select(PwWindow *window);
void list_kind44_select(PwWindow *window);
void scr_choice_state(const TaskMessage *message, HomeRecord *record);       // 0x1CD2 kind 3
// A reposition cleared from a list is made good once the radio confirms the request.
void scr_reposition_commit(void);

// The icon string of a list item's flags (at most size bytes with the terminator): the control
// byte 0x13 and "/", "0", "t" for bits 0, 1 and 2, then 0x12 and "+" for bit 3; empty without
// those bits.
void scr_item_flag_icons(u32 flags, char *buf, u32 size);
enum : s32 {
    SCR_ICONS_EVLOG_ENCODE = 118,  // (flags, size): the icons did not all fit
    SCR_ICONS_EVLOG_NO_ROOM = 122,  // (flags, size): no room for the control byte
};
