// runtime/fatal.cpp
#include "hooks/fatal.h"

#include <cstdio>

#include "platform/diag.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "runtime/task.h"

// Interrupts go first, so nothing runs between the failure and its record. The line on the
// diagnostic stream is for whoever watches the board; the record in the kept RAM is the
// system's own.
// The line names the task that failed and the work it was doing, as the crash record keeps them
// (its thread, and the tasks' current-work words): a message id, or a deferred call's function.
void fatal(u32 code, u32 aux, const void *caller) {
    kintr_disable();
    char line[160];
    int n = std::snprintf(line, sizeof line, "fatal: code=0x%x aux=0x%x caller=%p", code, aux,
                          caller);
    const KThread *self = kthread_self();
    const char *where = " outside the tasks";
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        const TaskThread *t = kTaskTable[i].thread;
        if (self != nullptr && t != nullptr && t->handle == self) {
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n),
                               " in %s, work 0x%llx", kTaskTable[i].name,
                               static_cast<unsigned long long>(t->current_work));
            where = nullptr;
            break;
        }
    }
    if (where != nullptr) {
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s", where);
    }
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "\n");
    diag_write(line);
    crash_record(code, aux, caller, CRASH_TYPE_FATAL, __builtin_frame_address(0));
}
