// ui/engine/uisvc_bt.h: the Bluetooth UI state and status mirror.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uimsg_bt_ready(const TaskMessage *msg);
// 0x1D22: the state word at 16; state 3 keeps the title bar's busy reason 2 set.
void uimsg_bt_status(const TaskMessage *msg);
u8 uisvc_state3_flag(void);  // the last state reported by 0x1D22 is 3
void uimsg_bt_event(const TaskMessage *msg);
