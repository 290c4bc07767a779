// ui/engine/uimsg_state.h: the state and notice command messages.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uimsg_on_state_command(const TaskMessage *msg);
void uimsg_on_notice_command(const TaskMessage *msg);
