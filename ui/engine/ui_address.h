// ui/engine/ui_address.h: the address report and identity texts.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_on_address_report(const TaskMessage *msg);
