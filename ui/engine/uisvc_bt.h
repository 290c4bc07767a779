// ui/engine/uisvc_bt.h: the Bluetooth UI state and status mirror.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uimsg_bt_ready(const TaskMessage *msg);
void uimsg_bt_status(const TaskMessage *msg);
void uimsg_bt_event(const TaskMessage *msg);
