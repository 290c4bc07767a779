// callctl/cp_task.cpp
#include "callctl/cp_task.h"

// MINIMAL BODY until callctl/ is built: there is no call processing yet.
void cp_task_init(void) {}

// MINIMAL BODY until callctl/ is built: every message is ignored.
void cp_task_handle_message(TaskMessage *message) {}
