// callctl/cp_task.h: the CP task (6): call processing.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void cp_task_init(void);
void cp_task_handle_message(TaskMessage *message);
