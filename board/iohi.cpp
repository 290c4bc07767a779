// board/iohi.cpp
#include "board/iohi.h"

#include "platform/kernel/kernel.h"

// MINIMAL BODY until board/ is built: there is no board or DSP to bring up.
void iohi_task_start(void) {}

// MINIMAL BODY until board/ is built: nothing is served yet.
void iohi_message_handler(TaskMessage *message) {}

// MINIMAL BODY until board/ is built: there are no indicators or battery estimate yet.
void iohi_periodic_task_start(void) {}

// MINIMAL BODY until board/ is built: there are no indicators to drive; the thread only waits.
void iohi_periodic_thread(void) {
    for (;;) {
        kthread_delay(5);  // 50 ms
    }
}

// MINIMAL BODY until board/ is built: the boot mode character is never acted on.
void iohi_boot_mode_check(void) {}
