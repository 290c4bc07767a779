// ui/engine/ui_reactions.h: the engine core's own reactions to UI messages that the dispatcher runs.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_on_msg_1c60(const TaskMessage *msg);
void ui_on_msg_1c62(const TaskMessage *msg);
void ui_on_msg_1c63(const TaskMessage *msg);
// UI message 0x1CCF (an input line changed): internal message 0x804B to the engine's own task
// with the input kind (u32 at 12) and the active byte (16) of the message.
void ui_on_input_report(const TaskMessage *msg);
