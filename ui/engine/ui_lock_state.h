// ui/engine/ui_lock_state.h: the panel's reactions to the radio side's head lock (UI messages
// 0x1C60, a lock event, and 0x1C62, the lock state, after the status mirror stored them), the
// two lock requests (0x1C5D a step, 0x1C5E engage or release) and the lock choice screen.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct PwWindow;

void ui_lock_event_message(const TaskMessage *message);  // 0x1C60
void ui_lock_state_message(const TaskMessage *message);  // 0x1C62
u32 ui_lock_last_state(void);
void ui_lock_step_send(u32 step);
u8 ui_lock_a_is_2(void);
u8 ui_lock_request(u8 engage, u32 value);
u8 ui_request_toggle(void);
void ui_lock_request_on(u32 value);
void ui_lock_request_off(u32 value);
u32 ui_lock_choice_open(void);
u32 ui_lock_choice_handler(PwWindow *window, u32 choice);
void ui_lock_alarm(u8 flag);
void ui_lock_lamp_update(void);
void ui_lock_notice(u32 type);
void ui_lock_changed(u8 engaged, u32 reason);
void ui_lock_reset(void);  // the last state as at engine start
