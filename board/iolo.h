// board/iolo.h: the IO_LO_HP task (5), a plain thread polling every 50 ms.
#pragma once
#include "platform/types.h"

void iolo_task_start(void);
void iolo_poll_thread(void);
