// ui/engine/uisvc_acc.cpp
#include "ui/engine/uisvc_acc.h"

// MINIMAL BODY until the accessory outputs are built: nothing happens.
void uisvc_acc_on_release(const TaskMessage *) {}

// MINIMAL BODY until the accessory selection is built: the accessories stay as they are.
void uisvc_acc_select_default(void) {}
void uisvc_acc_select_mode(void) {}
// MINIMAL BODY until the accessory requests are built: nothing happens.
void uisvc_acc_on_node(const TaskMessage *) {}
// MINIMAL BODY until the accessory requests are built: nothing happens.
void uisvc_acc_req_a_set(u8) {}
// MINIMAL BODY until the accessory requests are built: nothing happens.
void uisvc_feat17_set(u8, u8, u8) {}
