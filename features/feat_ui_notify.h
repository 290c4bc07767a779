// features/feat_ui_notify.h: the handlers the radio services hand their messages to: the timer
// profiles' message handlers and the feature notes on list and selection messages.
//
// Every UI notice is posted to the PERS task, which forwards it to the UI engine.
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The value kept in NV item 32 into *value; 1 when it is not 0.
u32 feat_nv32_value(u32 *value);
void feat_on_pers_started(void);

void feat_1c7e_op0(TaskMessage *message, u16 group);
void feat_1c7e_op2(TaskMessage *message, u16 group);
void feat_1c7e_op3(u8 a, u8 b);
void feat_2c00_note(u16 value);
void feat_2c16_note(u16 value);

// The timer profiles' message handlers.
void tprof_on_1c3d(void);
void tprof_on_1c5d(TaskMessage *message);
void tprof_on_1c5e(TaskMessage *message);
void tprof_on_1c89(TaskMessage *message);
void tprof_on_2001(void);
void tprof_on_2002(void);
void tprof_on_2c26(u8 a, u8 b);
void tprof_on_2c27(u8 a, u8 b);
void tprof_on_2c28(u8 a, u8 b);
void tprof_on_2c5c(void);
void tprof_on_2c5d(u8 node);
void tprof_set_hold(void);
void tprof_clear_hold(void);
void tprof_select(u32 a, u32 b);
void tprof_start(u32 a, u32 b);
