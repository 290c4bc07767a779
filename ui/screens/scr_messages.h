// ui/screens/scr_messages.h: the screens' reactions to UI messages and notices.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ShowTimedNotice(u32 notice);  // ui/screens/scr_dialogs.h
void scr_on_msg_1d5f(const TaskMessage *msg);
// A head state word of 1 queues the notice with text 0x365 on the screens' list of up to six
// pending notices, unless it is queued already; it shows at once unless a notice is on view, else
// when that notice closes.
void scr_on_head_state_word(u32 word);
u32 scr_pending_notice_take(void);      // the first queued notice's text, taken off; 0: none

// 1 when a selector change in a mode other than 0 shows its notice (else the refusal beep).
u32 scr_selector_notice_enabled(void);
