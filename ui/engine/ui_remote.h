// ui/engine/ui_remote.h: the remote function switches.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_remote_on_result(const TaskMessage *msg);
