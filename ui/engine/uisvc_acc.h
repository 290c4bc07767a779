// ui/engine/uisvc_acc.h: the accessory outputs.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uisvc_acc_on_release(const TaskMessage *msg);
// The accessory selection of a call: the default one at the call's end, the call's own mode
// while a call goes on.
void uisvc_acc_select_default(void);
void uisvc_acc_select_mode(void);
// The accessory requests of 0x1C70 and 0x1CCA.
void uisvc_acc_on_node(const TaskMessage *msg);
void uisvc_acc_req_a_set(u8 value);
void uisvc_feat17_set(u8 a, u8 b, u8 node);
