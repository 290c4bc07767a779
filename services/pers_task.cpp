// services/pers_task.cpp
#include "services/pers_task.h"

// MINIMAL BODY until services/ is built: there are no radio services yet.
void pers_task_init(void) {}

// MINIMAL BODY until services/ is built: every message is ignored.
void pers_handle_message(TaskMessage *message) {}

// MINIMAL BODY until services/ is built: there is nothing to start.
void pers_ui_start(void) {}
