// runtime/task.cpp
#include "runtime/task.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/timer.h"

namespace {

KSem g_started;                    // posted by every task after its init hook and when it ends
u32 g_context = TASK_CTX_UNSET;    // the context marker
MessageHistoryRecord g_history[MBOX_HISTORY_RECORDS];
const void *g_startup_addr;        // the start-up's code address: the init hooks' pseudo sender

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up.

void task_table_init(void) {
    g_startup_addr = __builtin_return_address(0);
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        TaskThread &t = *kTaskTable[i].thread;
        t.handle = nullptr;
        t.index = TASK_INDEX_FREE;
        t.handler = nullptr;
        t.current_work = 0;
        t.work_serial = 0;
        t.body = nullptr;
        ksem_init(&t.start, 0);
    }
    g_context = TASK_CTX_UNSET;
    msg_seq_set(MSG_SEQ_FIRST);
    mbox_history_init(g_history, MBOX_HISTORY_RECORDS);
    ksem_init(&g_started, 0);
}

static TaskThread *task_bind(u32 task) {
    if (task >= TASK_COUNT || kTaskTable[task].thread->index != TASK_INDEX_FREE) {
        fatal(0, 0, SYS_HERE());
    }
    TaskThread *t = kTaskTable[task].thread;
    t->index = task;
    return t;
}

void task_create(u32 task, TaskHandler handler) {
    if (task < TASK_COUNT && kTaskTable[task].mailbox_storage == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    TaskThread *t = task_bind(task);
    const TaskTableEntry &e = kTaskTable[task];
    t->handler = handler;
    t->current_work = 0;
    t->work_serial = 0;
    mbox_init(&t->mailbox, e.mailbox_storage, e.mailbox_units, e.limits_ms[0] * TASK_RAW_PER_MS,
              e.limits_ms[1] * TASK_RAW_PER_MS, e.limits_ms[2] * TASK_RAW_PER_MS);
    kthread_create(&t->thread, e.priority, task_main, reinterpret_cast<uintptr_t>(&e), e.name,
                   e.stack_base, e.stack_bytes);
    t->handle = &t->thread;
}

void task_create_plain(u32 task, TaskBody body) {
    TaskThread *t = task_bind(task);
    const TaskTableEntry &e = kTaskTable[task];
    t->body = body;
    kthread_create(&t->thread, e.priority, task_plain_main, reinterpret_cast<uintptr_t>(&e),
                   e.name, e.stack_base, e.stack_bytes);
    t->handle = &t->thread;
}

// The init hook runs in the task's own thread, so task_current already answers the task's index
// there; the context marker stays unset, because DATABASE and FILESYSTEM (released early) and
// timer expiries run while later hooks are still running.
static void task_run_init_hook(const TaskTableEntry &e) {
    MailboxSlot pseudo{};
    pseudo.sender = static_cast<u16>(TASK_CTX_STARTUP);
    pseudo.sender_addr = g_startup_addr;
    pseudo.reserved_raw = sys_time_raw();
    pseudo.latency = 1;
    msg_seq_draw();
    e.init();
    mbox_history_record(&e.thread->mailbox, &pseudo, reinterpret_cast<uintptr_t>(e.init));
}

void task_main(uintptr_t arg) {
    const TaskTableEntry &e = *reinterpret_cast<const TaskTableEntry *>(arg);
    TaskThread *t = e.thread;
    Mailbox *mb = &t->mailbox;
    if (e.init != nullptr) {
        task_run_init_hook(e);
    }
    ksem_post(&g_started);
    ksem_wait(&t->start);
    for (;;) {
        TaskMessage *m = task_receive(mb);
        t->work_serial = t->work_serial + 1;
        switch (m->id) {
        case MSG_ID_STOP:
            ksched_lock();
            msg_release(mb, m);
            mbox_destroy(mb);
            ksched_unlock();
            ksem_post(&g_started);
            return;
        case MSG_ID_CALL: {
            CallMessage *c = reinterpret_cast<CallMessage *>(m);
            t->current_work = reinterpret_cast<uintptr_t>(c->function);
            c->function(c->payload);
            break;
        }
        case MSG_ID_STOP_REQ:
            t->current_work = MSG_ID_STOP_REQ;
            if (e.stop != nullptr) {
                e.stop(m);
            } else {
                msg_send_byte(t->index, MSG_ID_STOP, 0);
            }
            break;
        default:
            t->current_work = m->id;
            t->handler(m);
            break;
        }
        t->current_work = 0;
        msg_release(mb, m);
        t->work_serial = t->work_serial + 1;  // even again: the item is over
    }
}

void task_plain_main(uintptr_t arg) {
    const TaskTableEntry &e = *reinterpret_cast<const TaskTableEntry *>(arg);
    if (e.init != nullptr) {
        e.init();
    }
    ksem_post(&g_started);
    ksem_wait(&e.thread->start);
    e.thread->body();
    ksem_post(&g_started);
}

void task_resume(u32 task) { kthread_resume(task_entry(task)->thread->handle); }

void task_wait_started(void) { ksem_wait(&g_started); }

void task_release(u32 task) { ksem_post(&task_entry(task)->thread->start); }

// ---------------------------------------------------------------------------------------------
// Queries.

const TaskTableEntry *task_entry(u32 task) {
    if (task >= TASK_COUNT) {
        fatal(task, TASK_NONE, SYS_HERE());
    }
    return &kTaskTable[task];
}

Mailbox *task_mailbox(u32 task) { return &task_entry(task)->thread->mailbox; }

bool task_has_mailbox(u32 task) { return task_entry(task)->mailbox_storage != nullptr; }

u32 task_current(void) {
    ksched_lock();
    if (ksched_lock_count() >= 2 && g_context != TASK_CTX_UNSET) {
        const u32 marker = g_context;
        ksched_unlock();
        return marker;
    }
    ksched_unlock();
    KThread *self = kthread_self();
    if (self == nullptr) {
        return TASK_NONE;
    }
    const uintptr_t arg = kthread_entry_data(self);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&kTaskTable[0]);
    const uintptr_t end = reinterpret_cast<uintptr_t>(&kTaskTable[TASK_COUNT]);
    if (arg < first || arg >= end) {
        return TASK_NONE;
    }
    if ((arg - first) % sizeof(TaskTableEntry) != 0) {
        fatal(0, 0, SYS_HERE());
    }
    const TaskTableEntry *e = reinterpret_cast<const TaskTableEntry *>(arg);
    const u32 index = e->thread->index;
    if (index >= TASK_COUNT || &kTaskTable[index] != e) {
        fatal(0, 0, SYS_HERE());
    }
    return index;
}

void task_check_current(u32 task) {
    const u32 current = task_current();
    if (current != task) {
        evlog_record(TASK_EVLOG_NOT_CURRENT, __builtin_return_address(0), current, task);
    }
}

void task_assert_current(u32 task) {
    const u32 current = task_current();
    if (current != task) {
        fatal(current, task, __builtin_return_address(0));
    }
}

void task_require_current(u32 task) {
    const u32 current = task_current();
    if (current != task) {
        fatal(current, task, __builtin_return_address(0));
    }
}

uintptr_t task_busy_with(u32 task) { return mbox_busy_with(task_mailbox(task)); }

u32 task_work_serial(u32 task) {
    if (task >= TASK_COUNT) {
        return 0;
    }
    return __atomic_load_n(&kTaskTable[task].thread->work_serial, __ATOMIC_ACQUIRE);
}

void task_set_context(u32 marker) {
    if (ksched_lock_count() == 0 || marker < TASK_CTX_FIRST || marker > TASK_CTX_LAST) {
        fatal(marker, 0, SYS_HERE());
    }
    g_context = marker;
}

void task_clear_context(void) { g_context = TASK_CTX_UNSET; }

// ---------------------------------------------------------------------------------------------
// Handlers and the task loop's neighbours.

void task_reject_message(TaskMessage *message) { fatal(message->id, 0, SYS_HERE()); }

TaskMessage *task_receive(Mailbox *mailbox) {
    TaskMessage *m = mbox_slot_message(mbox_receive(mailbox));
    msg_validate(m);
    return m;
}

static Mailbox *task_own_mailbox(void) {
    const u32 current = task_current();
    if (current >= TASK_COUNT || !task_has_mailbox(current)) {
        fatal(0, 0, SYS_HERE());
    }
    return task_mailbox(current);
}

u32 task_message_sender(const TaskMessage *message) {
    const u32 current = task_current();
    if (message == nullptr || current >= TASK_COUNT || !task_has_mailbox(current)) {
        return TASK_NONE;
    }
    MailboxSlot *slot = task_mailbox(current)->handling;
    if (slot == nullptr || mbox_slot_message(slot) != message) {
        return TASK_NONE;
    }
    return slot->sender;
}

TaskMessage *task_receive_nested(void) { return task_receive(task_own_mailbox()); }

void task_release_nested(TaskMessage *message) { msg_release(task_own_mailbox(), message); }

void task_wait_quiet(u64 deadline_tick) { mbox_wait_quiet(task_own_mailbox(), deadline_tick); }

void task_kill_others(void) {
    KSchedGuard lock;
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        if (kTaskTable[i].thread->index != i) {
            fatal(0, 0, SYS_HERE());
        }
    }
    KThread *self = kthread_self();
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        KThread *handle = kTaskTable[i].thread->handle;
        if (handle != nullptr && handle != self) {
            kthread_kill(handle);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Small kernel services.

void sys_thread_resume(KThread *thread) { kthread_resume(thread); }

uintptr_t sys_thread_entry_data(KThread *thread) { return kthread_entry_data(thread); }

KThread *sys_mutex_owner(KMutex *mutex) { return kmutex_owner(mutex); }

u32 sys_sem_post_peek(KSem *semaphore) {
    KSchedGuard lock;
    const u32 count = ksem_peek(semaphore);
    ksem_post(semaphore);
    return count;
}
