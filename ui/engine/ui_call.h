// ui/engine/ui_call.h: the UI call records and call state.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_call_on_release(const TaskMessage *msg);
void ui_call_on_event(const TaskMessage *msg);
