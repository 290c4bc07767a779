// ui/engine/uisvc_acc.h: the accessory outputs.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uisvc_acc_on_release(const TaskMessage *msg);
