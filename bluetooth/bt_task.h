// bluetooth/bt_task.h: the BLUETOOTH_MAIN task (12). Its work comes as deferred calls (the
// service interface's requests and the kit's events, asi_core.h); it has no messages of its own.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The task's start: the kit's handler list is empty.
void bt_task_init(void);
// Any other message than a deferred call is recorded and dropped.
void bt_handle_message(TaskMessage *message);

enum : s32 {
    BT_TASK_EVLOG_MESSAGE = 5432,  // a message the task has no use for (id, length)
};
