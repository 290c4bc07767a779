// ui/engine/ui_preview_msg.h: the status preview's answers from the radio side.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_preview_on_complete(const TaskMessage *msg);
void ui_preview_on_selection(const TaskMessage *msg);
