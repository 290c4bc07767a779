// tests/services/pers_sinks.h: the PERS task with its own handler and init hook, on the TASKS rung
// of the boot ladder with the databases closed, and every other mailbox task as a sink: a thread
// that takes each message from the task's mailbox, notes its id and drops it (their init hooks
// do not run). Built once per process.
#pragma once
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_task.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

namespace pers_sinks {

// The ids each sink took, in order; tests clear it.
inline std::vector<MessageId> &taken(u32 task) {
    static std::vector<MessageId> ids[TASK_COUNT];
    return ids[task];
}

inline void sink_main(uintptr_t task) {
    Mailbox *mb = task_mailbox(static_cast<u32>(task));
    for (;;) {
        TaskMessage *m = mbox_slot_message(mbox_receive(mb));
        taken(static_cast<u32>(task)).push_back(m->id);
        msg_release(mb, m);  // as the task layer does: a call's heap payload is freed
    }
}

inline void up_once() {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    boot_ladder_up(BootRung::TASKS);
    db_init(true);  // the databases initialised, none open: a radio without a configuration
    static KThread threads[TASK_COUNT];
    alignas(16) static u8 stacks[TASK_COUNT][KSTACK_BYTES(4096)];
    for (u32 task = 0; task < TASK_COUNT; ++task) {
        const TaskTableEntry *e = task_entry(task);
        if (task == TASK_PERS || e->mailbox_storage == nullptr) {
            continue;
        }
        mbox_init(task_mailbox(task), e->mailbox_storage, e->mailbox_units, 0, 0, 0);
        kthread_create(&threads[task], 16, sink_main, task, "sink", stacks[task], sizeof stacks[task]);
        kthread_resume(&threads[task]);
    }
    task_create(TASK_PERS, pers_handle_message);
    task_resume(TASK_PERS);
    kernel_run_until_blocked();
    task_release(TASK_PERS);
    kernel_run_until_blocked();
}

}  // namespace pers_sinks
