// runtime/task.cpp
#include "runtime/task.h"

#include "board/hal.h"
#include "board/iohi.h"
#include "board/iolo.h"
#include "bluetooth/bt_task.h"
#include "callctl/cp_task.h"
#include "runtime/evlog.h"
#include "runtime/fatal.h"
#include "runtime/startup.h"
#include "runtime/timer.h"
#include "runtime/wdog.h"
#include "services/pers_task.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_low.h"

namespace {

KSem g_started;                    // posted by every task after its init hook and when it ends
u32 g_context = TASK_CTX_UNSET;    // the context marker
MessageHistoryRecord g_history[MBOX_HISTORY_RECORDS];
TaskThread g_threads[TASK_COUNT];

// Stacks, board bytes times KSTACK_HOST_FACTOR.
alignas(16) u8 g_stack_wdog[KSTACK_BYTES(5632)];
alignas(16) u8 g_stack_database[KSTACK_BYTES(6656)];
alignas(16) u8 g_stack_filesystem[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_fs_client[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_io_hi[KSTACK_BYTES(16896)];
alignas(16) u8 g_stack_io_lo_hp[KSTACK_BYTES(6656)];
alignas(16) u8 g_stack_cp[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_uilow[KSTACK_BYTES(8704)];
alignas(16) u8 g_stack_uimmi_engine[KSTACK_BYTES(8704)];
alignas(16) u8 g_stack_hal[KSTACK_BYTES(8704)];
alignas(16) u8 g_stack_siscm[KSTACK_BYTES(6656)];
alignas(16) u8 g_stack_pers[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_bluetooth[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_periodic[KSTACK_BYTES(8704)];
alignas(16) u8 g_stack_busy_bee[KSTACK_BYTES(5632)];

// Mailboxes, board units times MBOX_HOST_FACTOR.
u64 g_mbox_database[MBOX_HOST_UNITS(131)];
u64 g_mbox_filesystem[MBOX_HOST_UNITS(401)];
u64 g_mbox_fs_client[MBOX_HOST_UNITS(1553)];
u64 g_mbox_io_hi[MBOX_HOST_UNITS(401)];
u64 g_mbox_cp[MBOX_HOST_UNITS(401)];
u64 g_mbox_uilow[MBOX_HOST_UNITS(3638)];
u64 g_mbox_uimmi_engine[MBOX_HOST_UNITS(3638)];
u64 g_mbox_hal[MBOX_HOST_UNITS(401)];
u64 g_mbox_siscm[MBOX_HOST_UNITS(401)];
u64 g_mbox_pers[MBOX_HOST_UNITS(3638)];
u64 g_mbox_bluetooth[MBOX_HOST_UNITS(401)];
u64 g_mbox_busy_bee[MBOX_HOST_UNITS(131)];

template <size_t N>
constexpr u16 units_of(const u64 (&)[N]) {
    return static_cast<u16>(N);
}

}  // namespace

#define TASK_STACK(s) static_cast<void *>(s), static_cast<u32>(sizeof(s))
#define TASK_MBOX(m) m, units_of(m)

// clang-format off
const TaskTableEntry kTaskTable[TASK_COUNT] = {
    //  name                       stack                           prio  limits (ms)               mailbox                        init hook                 stop     thread
    {"WDOG task",                  TASK_STACK(g_stack_wdog),          2, {0, 0, 0},                nullptr, 0,                    wdog_task_init,           nullptr, &g_threads[0]},
    {"DATABASE task",              TASK_STACK(g_stack_database),     29, {30000, 30000, 15000},    TASK_MBOX(g_mbox_database),    database_task_init,       nullptr, &g_threads[1]},
    {"FILESYSTEM task",            TASK_STACK(g_stack_filesystem),   27, {15000, 10000, 5000},     TASK_MBOX(g_mbox_filesystem),  filesystem_task_init,     nullptr, &g_threads[2]},
    {"FS_CLIENT task",             TASK_STACK(g_stack_fs_client),    28, {10000, 10000, 500},      TASK_MBOX(g_mbox_fs_client),   fsclient_task_init,       nullptr, &g_threads[3]},
    {"IO_HI task",                 TASK_STACK(g_stack_io_hi),         3, {500, 300, 250},          TASK_MBOX(g_mbox_io_hi),       iohi_task_start,          nullptr, &g_threads[4]},
    {"IO_LO_HP task",              TASK_STACK(g_stack_io_lo_hp),     25, {0, 0, 0},                nullptr, 0,                    iolo_task_start,          nullptr, &g_threads[5]},
    {"CP task",                    TASK_STACK(g_stack_cp),           12, {500, 300, 250},          TASK_MBOX(g_mbox_cp),          cp_task_init,             nullptr, &g_threads[6]},
    {"UILOW task",                 TASK_STACK(g_stack_uilow),        21, {1500, 300, 750},         TASK_MBOX(g_mbox_uilow),       ui_low_init,              nullptr, &g_threads[7]},
    {"UIMMI_ENGINE task",          TASK_STACK(g_stack_uimmi_engine), 23, {1000, 300, 1000},        TASK_MBOX(g_mbox_uimmi_engine), ui_engine_init,          nullptr, &g_threads[8]},
    {"HAL task",                   TASK_STACK(g_stack_hal),          20, {1500, 300, 750},         TASK_MBOX(g_mbox_hal),         hal_task_start,           nullptr, &g_threads[9]},
    {"SISCM_LOW_LATENCY task",     TASK_STACK(g_stack_siscm),        14, {500, 300, 250},          TASK_MBOX(g_mbox_siscm),       nullptr,                  nullptr, &g_threads[10]},
    {"PERS task",                  TASK_STACK(g_stack_pers),         16, {6000, 5000, 5000},       TASK_MBOX(g_mbox_pers),        pers_task_init,           nullptr, &g_threads[11]},
    {"BLUETOOTH_MAIN task",        TASK_STACK(g_stack_bluetooth),    15, {10000, 2000, 10000},     TASK_MBOX(g_mbox_bluetooth),   bt_task_init,             nullptr, &g_threads[12]},
    {"PERIODIC_INDICATOR task",    TASK_STACK(g_stack_periodic),     24, {0, 0, 0},                nullptr, 0,                    iohi_periodic_task_start, nullptr, &g_threads[13]},
    {"BUSY_BEE task",              TASK_STACK(g_stack_busy_bee),     26, {1000, 300, 400},         TASK_MBOX(g_mbox_busy_bee),    nullptr,                  nullptr, &g_threads[14]},
};
// clang-format on

#undef TASK_STACK
#undef TASK_MBOX

// ---------------------------------------------------------------------------------------------
// Set-up.

void task_table_init(void) {
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        TaskThread &t = g_threads[i];
        t.handle = nullptr;
        t.index = TASK_INDEX_FREE;
        t.handler = nullptr;
        t.current_work = 0;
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
    pseudo.sender_addr = reinterpret_cast<const void *>(&sys_user_start);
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

TaskMessage *task_receive_nested(void) { return task_receive(task_own_mailbox()); }

void task_release_nested(TaskMessage *message) { msg_release(task_own_mailbox(), message); }

void task_wait_quiet(u64 deadline_tick) { mbox_wait_quiet(task_own_mailbox(), deadline_tick); }

void task_kill_others(void) {
    KSchedGuard lock;
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        if (g_threads[i].index != i) {
            fatal(0, 0, SYS_HERE());
        }
    }
    KThread *self = kthread_self();
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        if (g_threads[i].handle != nullptr && g_threads[i].handle != self) {
            kthread_kill(g_threads[i].handle);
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
