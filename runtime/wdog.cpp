// runtime/wdog.cpp
#include "runtime/wdog.h"

#include "BaseLibrary/small_services.h"
#include "platform/kernel/kernel.h"

// MINIMAL BODY until the watchdog supervision is built: there is no kick timer yet.
void wdog_task_init(void) {}

// MINIMAL BODY until the watchdog supervision is built: it only kicks every 500 ms.
void wdog_task_main(void) {
    for (;;) {
        wdog_kick();
        kthread_delay(50);  // 500 ms
    }
}
