// bluetooth/bt_task.h: the BLUETOOTH_MAIN task (12).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void bt_task_init(void);
void bt_handle_message(TaskMessage *message);
