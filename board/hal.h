// board/hal.h: the HAL task (9): the hardware watchdog tick, the volume level, display and indicator
// requests.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void hal_task_start(void);
void hal_handle_message(TaskMessage *message);
