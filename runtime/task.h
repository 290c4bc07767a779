// runtime/task.h: the fixed table of the system's fifteen tasks, their thread objects and the
// loop every mailbox task runs.
//
// A task is addressed by its index in the table (TASK_...). Twelve tasks own a mailbox and run
// task_main: their init hook once, then one message at a time in mailbox order (a deferred call
// runs its function, a stop request the stop hook or a stop, any other id the task's handler).
// Three are plain threads (WDOG, IO_LO_HP, PERIODIC_INDICATOR) that run their own loop.
//
// Task index values: 0..14 the tasks; TASK_NONE (15) a thread that is no task (the start-up
// thread, the idle context, a foreign thread); 17..34 context markers, set under the scheduler
// lock by code that runs outside any task (start-up and init hooks 17, software timer expiry 18,
// high-resolution timer callbacks 19, board interrupt paths 20, 22, 23, 29, 30, the DSP link's
// dispatch 25, the RF front end 32). task_current returns a marker only to a caller that holds
// the scheduler lock itself. Interrupt-level code that sets no marker counts as the thread it
// interrupted.
//
// Host figures: every stack is KSTACK_BYTES(board bytes), and every mailbox MBOX_HOST_UNITS
// (board units) (runtime/mailbox.h); the table below gives the board figures.
//
// Failures: all fatal: an index out of range (code index, aux 15), a thread object bound twice
// or a mailbox task without storage (0, 0), a context whose thread and index disagree (0, 0),
// a non-call message to DATABASE, FILESYSTEM or BUSY_BEE (the message id, 0), a nested receive
// outside a mailbox task (0, 0). task_check_current only records an event (line
// TASK_EVLOG_NOT_CURRENT).
#pragma once
#include "platform/kernel/kernel.h"
#include "platform/types.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"

enum : u32 {
    TASK_WDOG = 0,
    TASK_DATABASE = 1,
    TASK_FILESYSTEM = 2,
    TASK_FS_CLIENT = 3,
    TASK_IO_HI = 4,
    TASK_IO_LO_HP = 5,
    TASK_CP = 6,
    TASK_UILOW = 7,
    TASK_UIMMI_ENGINE = 8,
    TASK_HAL = 9,
    TASK_SISCM_LOW_LATENCY = 10,
    TASK_PERS = 11,
    TASK_BLUETOOTH_MAIN = 12,
    TASK_PERIODIC_INDICATOR = 13,
    TASK_BUSY_BEE = 14,
};
constexpr u32 TASK_COUNT = 15;
constexpr u32 TASK_NONE = 15;
constexpr u32 TASK_INDEX_FREE = 255;

// Context markers.
constexpr u32 TASK_CTX_UNSET = 255;
constexpr u32 TASK_CTX_STARTUP = 17;
constexpr u32 TASK_CTX_TIMER = 18;
constexpr u32 TASK_CTX_HRT = 19;
constexpr u32 TASK_CTX_DSP = 25;
constexpr u32 TASK_CTX_RF = 32;
constexpr u32 TASK_CTX_FIRST = 17;
constexpr u32 TASK_CTX_LAST = 34;

constexpr s32 TASK_EVLOG_NOT_CURRENT = 214;
constexpr u32 TASK_RAW_PER_MS = 1024;  // the limits' conversion to raw counts

using TaskInitHook = void (*)(void);
using TaskStopHook = void (*)(TaskMessage *message);
using TaskHandler = void (*)(TaskMessage *message);
using TaskBody = void (*)(void);

struct TaskThread;

// One entry per task, constant; its position is the task index.
struct TaskTableEntry {
    const char *name;          // kernel thread name: "WDOG task", ...
    void *stack_base;          // statically reserved
    u32 stack_bytes;           // host bytes, KSTACK_BYTES(board bytes)
    u32 priority;              // kernel priority, lower runs first
    u16 limits_ms[3];          // kept in the mailbox in raw counts; not consulted
    u64 *mailbox_storage;      // null for a plain thread
    u16 mailbox_units;         // host units
    TaskInitHook init;         // run once in the task before its release; may be null
    TaskStopHook stop;         // for a stop request; null in every task of this system
    TaskThread *thread;
};

// One per task, static.
struct TaskThread {
    KThread thread;            // the kernel thread is created on this object
    KThread *handle;
    u32 index;                 // TASK_INDEX_FREE while free
    KSem start;                // posted by the common release
    Mailbox mailbox;           // mailbox tasks
    TaskHandler handler;       // mailbox tasks
    uintptr_t current_work;    // mailbox tasks: the id being handled, or a call's function; 0
    u32 work_serial;           // mailbox tasks: odd while part way through a message or call
    TaskBody body;             // plain threads
};

// Defined by the composition root (system/task_table.cpp).
extern const TaskTableEntry kTaskTable[TASK_COUNT];

// ---------------------------------------------------------------------------------------------
// Set-up (the start-up thread, system/startup.h).

// Frees all thread objects, unsets the context marker, sets the sequence counter to 1 and
// initialises the history (600 records), the start-up semaphore and every start semaphore.
void task_table_init(void);
// Binds a mailbox task and creates its thread suspended, running task_main.
void task_create(u32 task, TaskHandler handler);
// Binds a plain thread and creates it suspended, running task_plain_main.
void task_create_plain(u32 task, TaskBody body);
void task_main(uintptr_t entry);
void task_plain_main(uintptr_t entry);
void task_resume(u32 task);
void task_wait_started(void);        // waits on the start-up semaphore
void task_release(u32 task);         // posts the task's start semaphore

// ---------------------------------------------------------------------------------------------
// Queries.
const TaskTableEntry *task_entry(u32 task);
Mailbox *task_mailbox(u32 task);
bool task_has_mailbox(u32 task);
u32 task_current(void);
// The sender stamped on message when it is the message the calling task is handling now (a task
// index or a context marker); TASK_NONE for any other message (one handed over by a direct call).
u32 task_message_sender(const TaskMessage *message);
void task_check_current(u32 task);   // records an event on a difference
void task_assert_current(u32 task);  // fatal (current, task) on a difference
void task_require_current(u32 task); // the same
uintptr_t task_busy_with(u32 task);  // what the task's mailbox is handling now; 0 when idle
// A count the mailbox task advances when it begins a message or call and again when it has
// finished it: odd while it is part way through one (it may be waiting for something inside it),
// even while it waits for the next. A reader of state the task writes can tell from it whether a
// change the task began may still be under way. Any task may ask.
u32 task_work_serial(u32 task);

// The context marker: set only while holding the scheduler lock (fatal (marker, 0) otherwise, or
// for a marker outside 17..34), and unset before releasing it.
void task_set_context(u32 marker);
void task_clear_context(void);

// ---------------------------------------------------------------------------------------------
// Handlers and the task loop's neighbours.

// The handler of DATABASE, FILESYSTEM and BUSY_BEE: those receive only deferred calls.
void task_reject_message(TaskMessage *message);

// Receives the next message of mailbox (owner only) and checks it.
TaskMessage *task_receive(Mailbox *mailbox);
// The calling task's next message while it is outside its message loop (an init hook running
// its own deferred calls), and its release.
TaskMessage *task_receive_nested(void);
void task_release_nested(TaskMessage *message);
// Waits until every pending message of the system is the calling task's own, or until the
// absolute deadline in kernel ticks.
void task_wait_quiet(u64 deadline_tick);
// Kills every task thread other than the caller's (before a restart into the boot loader).
void task_kill_others(void);

// ---------------------------------------------------------------------------------------------
// Small kernel services.
void sys_thread_resume(KThread *thread);          // no effect on an ended thread
uintptr_t sys_thread_entry_data(KThread *thread);
KThread *sys_mutex_owner(KMutex *mutex);
u32 sys_sem_post_peek(KSem *semaphore);           // the count before the post
