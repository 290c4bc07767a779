// runtime/wdog.h: the WDOG task (0), a plain thread that supervises the other tasks and feeds the
// hardware watchdog.
#pragma once
#include "platform/types.h"

void wdog_task_init(void);
void wdog_task_main(void);
