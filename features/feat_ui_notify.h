// features/feat_ui_notify.h: the handlers the radio services hand their messages to: the feature
// notes on list and selection messages.
//
// Every UI notice is posted to the PERS task, which forwards it to the UI engine.
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void feat_on_pers_started(void);

void feat_1c7e_op0(TaskMessage *message, u16 group);
void feat_1c7e_op2(TaskMessage *message, u16 group);
void feat_1c7e_op3(u8 a, u8 b);
void feat_2c00_note(u16 value);
void feat_2c16_note(u16 value);
