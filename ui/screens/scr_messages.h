// ui/screens/scr_messages.h: the screens' reactions to UI messages and notices.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ShowTimedNotice(u32 notice);  // ui/screens/scr_dialogs.h
void scr_on_msg_1d5f(const TaskMessage *msg);
void scr_on_head_state_word(u32 word);
// 1 when a selector change in a mode other than 0 shows its notice (else the refusal beep).
u32 scr_selector_notice_enabled(void);
