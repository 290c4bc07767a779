// ui/engine/uisvc_home.h: the UI services the home screen reads of the engine: the extended-text
// mode of the display lines and the pending engine text.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

u8 uisvc_extended_text(void);      // 1: a long line keeps its first 73 bytes, uncut
u32 uisvc_pending_text_id(void);   // a UI text the engine wants on the upper line; 0: none

// The current call record (one of two call records).
u32 ui_call_kind(void);
u8 ui_call_mark_is_1(void);
u32 ui_call_unit(void);
void ui_call_alias(char *dst, u32 size);
// The radio side's UI state as the UI message handlers keep it (2, 3 and busy: ui/engine/uisvc.h).
u32 ui_radio_state_is_1(void);
u32 ui_radio_state_is_4(void);
u32 ui_radio_state_is_5(void);
// Head services.
u8 uisvc_head_option_a(void);
u8 uisvc_browse_kind44(void);
// (head, text, second, size, flag): the type-2 head's status text; 0 when it wrote nothing.
u32 uisvc_head_status_text(u8 head, char *text, char *second, u32 size, u32 flag);
// The radio's answer to a shown message: code 5 when taken (flag), else 4.
void ui_message_reply(u32 flag);
