// runtime/wdog.h: the WDOG task (0), a plain thread of the highest task priority that feeds the
// hardware watchdog and supervises the message-driven tasks, and the stack usage monitor.
//
// Supervision: after WDOG_GRACE_MS of uptime, every WDOG_ROUND_MS the WDOG task pings one task
// with a deferred call (wdog_ping), in turn tasks 4, 6, 7, 8, 9, 10, 11, 12 and 14 (DATABASE,
// FILESYSTEM and FS_CLIENT may legitimately be busy for long; the plain threads have no mailbox).
// A task that has not run its ping WDOG_FATAL_ROUNDS rounds (30 s) later ends the system with
// fatal(task index, the task's current work). A late answer is recorded (event
// WDOG_EVLOG_LATE) only when it sets a new longest delay; BLUETOOTH_MAIN is never recorded.
//
// Stack monitor: one kernel thread per second, the deepest stack use seen per thread id.
//
// Calls: wdog_task_init and wdog_task_main are WDOG's init hook and body; wdog_ping runs in the
// pinged task; the stack monitor's calls from tasks.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 WDOG_ROUND_MS = 500;
constexpr u32 WDOG_GRACE_MS = 10'000;      // of uptime, before the first ping
constexpr u8 WDOG_FATAL_ROUNDS = 60;       // outstanding rounds that end the system
constexpr u32 STACKMON_FIRST_MS = 8'000;
constexpr u32 STACKMON_STEP_MS = 1'000;
constexpr u32 STACKMON_MAX_THREAD_ID = 19;

// Event lines recorded here.
enum : s32 {
    WDOG_EVLOG_NO_TASK = 124,   // a whole turn found no task to supervise
    WDOG_EVLOG_LATE = 168,      // a new longest delay (task index, current work)
};

void wdog_task_init(void);
void wdog_task_main(void);
void wdog_ping(void *unused);

// For tests and the instrumentation: the supervision state.
struct WdogState {
    u8 outstanding;   // rounds since the last ping, 0 once answered
    u32 current;      // the task pinged last
    u8 logged_max;    // the longest delay recorded so far (starts at 1)
};
WdogState wdog_state(void);

// ---------------------------------------------------------------------------------------------
// Stack usage monitor.
struct StackUse {
    u32 used_bytes;    // deepest use seen
    u32 size_bytes;
    u32 thread_id;     // the kernel's id of the thread (KThreadInfo::id)
    const char *name;
};
void stackmon_start(u16 n, MessageId id, u32 task);
void stackmon_step(void);
void stackmon_clear(void);
void stackmon_table(const StackUse **table, u16 *n);
// size rounded down to whole words, less 4 bytes per untouched word from the lowest address up.
u32 stack_bytes_used(const void *base, u32 size);
