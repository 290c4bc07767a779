// board/iolo.cpp
#include "board/iolo.h"

#include "platform/kernel/kernel.h"
#include "runtime/timer.h"

// MINIMAL BODY until board/ is built: there is nothing to poll yet.
void iolo_task_start(void) {}

// MINIMAL BODY until board/ is built: it only reclaims deleted timers every 50 ms.
void iolo_poll_thread(void) {
    for (;;) {
        tmr_reclaim_deleted();
        kthread_delay(5);  // 50 ms
    }
}
