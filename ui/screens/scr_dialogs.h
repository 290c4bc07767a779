// ui/screens/scr_dialogs.h: the dialogs, prompts and small screens the home screen opens or hands
// messages to: timed dialogs and dialog requests, the level dialog, dialog 73, the radio prompts,
// the information store of screen 217, the clock screen, the message alert's retry and the list
// of screen 209.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct PwWindow;

void scr_show_dialog_timed(u32 screen_id, u32 a, u32 b, u32 c, u32 d, u32 e);
void scr_dialog_on_request(const TaskMessage *message);  // 0x8024
void scr_level_dialog_request(u8 kind);                  // 0x1D12
void scr_dialog_73_open(PwWindow *window);
u8 scr_prompt_head_check(const TaskMessage *message);  // 0x1CE6 kind 14: the prompt is for a head
void scr_prompt_message(PwWindow *window, const TaskMessage *message);  // 0x1D57
void scr_prompt_query(PwWindow *window, const TaskMessage *message);    // 0x1D59
void scr_info217_store(const TaskMessage *message);                     // 0x1CE9
void scr_clock_open(void);         // the set-time screen
void alert_retry_pending(void);    // a waiting message alert is tried again
void list_open_209_tone(PwWindow *window);  // the list of screen 209, with its tone
void scr_info153_open(PwWindow *window, const TaskMessage *message);  // 0x1CEA: screen 153 over the report
