// ui/engine/uisvc_bt.cpp
#include "ui/engine/uisvc_bt.h"

// MINIMAL BODY until the Bluetooth UI state is built: nothing happens.
void uimsg_bt_ready(const TaskMessage *) {}
void uimsg_bt_status(const TaskMessage *) {}
void uimsg_bt_event(const TaskMessage *) {}
