// services/pers_task.h: the PERS task (11): the radio's personalities and services.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void pers_task_init(void);
void pers_handle_message(TaskMessage *message);
void pers_ui_start(void);
