// bluetooth/bt_task.cpp
#include "bluetooth/bt_task.h"

// MINIMAL BODY until bluetooth/ is built: there is no Bluetooth service yet.
void bt_task_init(void) {}

// MINIMAL BODY until bluetooth/ is built: every message is ignored.
void bt_handle_message(TaskMessage *message) {}
