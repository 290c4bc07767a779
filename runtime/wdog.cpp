// runtime/wdog.cpp
#include "runtime/wdog.h"

#include "BaseLibrary/small_services.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// The raw clock starts at SYS_RAW_START, not at 0: uptime counts from there.
constexpr u64 WDOG_CLOCK_START_MS = SYS_RAW_START / SYS_RAW_PER_MS;
constexpr u64 WDOG_GRACE_LAST_MS = WDOG_CLOCK_START_MS + WDOG_GRACE_MS - 1;

Timer *g_kick_timer;
KMutex g_mutex;
u8 g_outstanding;
u32 g_current;
u8 g_logged_max = 1;

StackUse *g_stack_table;
u16 g_stack_count;
u32 g_stack_cursor;  // position in the kernel's thread list of the next thread to measure
u32 g_stack_index;
Timer *g_stack_timer;

bool supervised(u32 task) {
    return task_has_mailbox(task) && task != TASK_DATABASE && task != TASK_FILESYSTEM &&
           task != TASK_FS_CLIENT;
}

void wdog_kick_timer(void) { wdog_kick(); }

void wdog_round(void) {
    wdog_kick();
    KMutexGuard guard(g_mutex);
    if (g_outstanding == 0) {
        const u32 start = g_current;
        u32 task = g_current;
        for (;;) {
            task = (task + 1) % TASK_COUNT;
            if (supervised(task)) {
                break;
            }
            if (task == start) {
                evlog_record(WDOG_EVLOG_NO_TASK, SYS_HERE(), start, 0);
            }
        }
        g_current = task;
        g_outstanding = 1;
        msg_post_call(task, wdog_ping);
        return;
    }
    const u32 busy = static_cast<u32>(task_busy_with(g_current));
    if (g_outstanding >= WDOG_FATAL_ROUNDS) {
        fatal(g_current, busy, SYS_HERE());
    }
    if (g_outstanding > g_logged_max && g_current != TASK_BLUETOOTH_MAIN) {
        evlog_record(WDOG_EVLOG_LATE, SYS_HERE(), g_current, busy);
        g_logged_max = g_outstanding;
    }
    ++g_outstanding;
}

// The thread at position pos of the kernel's list, or null past its end.
KThread *thread_at(u32 pos) {
    KThread *t = kthread_next(nullptr);
    for (u32 i = 0; i < pos && t != nullptr; ++i) {
        t = kthread_next(t);
    }
    return t;
}

}  // namespace

void wdog_task_init(void) {
    if (g_kick_timer != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    wdog_kick();
    g_kick_timer = tmr_create_callback(wdog_kick_timer);
    tmr_start_periodic(g_kick_timer, WDOG_ROUND_MS);
}

void wdog_task_main(void) {
    if (g_kick_timer != nullptr) {
        tmr_delete(&g_kick_timer);
    }
    while (sys_time_ms() <= WDOG_GRACE_LAST_MS) {
        wdog_kick();
        task_sleep_ms(WDOG_ROUND_MS);
    }
    kmutex_init(&g_mutex);
    for (;;) {
        wdog_round();
        task_sleep_ms(WDOG_ROUND_MS);
    }
}

void wdog_ping(void *) {
    KMutexGuard guard(g_mutex);
    g_outstanding = 0;
}

WdogState wdog_state(void) { return WdogState{g_outstanding, g_current, g_logged_max}; }

// ---------------------------------------------------------------------------------------------
// Stack usage monitor.

void stackmon_start(u16 n, MessageId id, u32 task) {
    mem_free(g_stack_table);
    g_stack_count = n;
    g_stack_table = static_cast<StackUse *>(mem_calloc(n, sizeof(StackUse)));
    g_stack_cursor = 0;
    g_stack_index = 0;
    if (g_stack_timer == nullptr) {
        g_stack_timer = tmr_create_message_to(id, task);
    }
    tmr_start(g_stack_timer, STACKMON_FIRST_MS);
}

void stackmon_step(void) {
    KThread *t = thread_at(g_stack_cursor);
    KThreadInfo info{};
    if (t == nullptr || !kthread_info(t, &info) || info.id > STACKMON_MAX_THREAD_ID ||
        g_stack_index >= g_stack_count) {
        g_stack_cursor = 0;
        g_stack_index = 0;
    } else {
        const u32 used = stack_bytes_used(info.stack_base, static_cast<u32>(info.stack_bytes));
        StackUse &r = g_stack_table[g_stack_index];
        if (r.used_bytes < used) {
            r = StackUse{used, static_cast<u32>(info.stack_bytes), info.id, info.name};
        }
        ++g_stack_index;
        ++g_stack_cursor;
    }
    if (g_stack_timer != nullptr) {
        tmr_start(g_stack_timer, STACKMON_STEP_MS);
    }
}

void stackmon_clear(void) {
    for (u16 i = 0; i < g_stack_count && g_stack_table != nullptr; ++i) {
        g_stack_table[i] = StackUse{};
    }
}

void stackmon_table(const StackUse **table, u16 *n) {
    *table = g_stack_table;
    *n = g_stack_count;
}

// Stacks start filled with KSTACK_FILL; a word that still holds the pattern was never used.
__attribute__((no_sanitize_address)) u32 stack_bytes_used(const void *base, u32 size) {
    constexpr u32 FILL_WORD = u32{KSTACK_FILL} * 0x01010101u;
    const u32 words = size / 4;
    const auto *w = static_cast<const volatile u32 *>(base);
    u32 untouched = 0;
    while (untouched < words && w[untouched] == FILL_WORD) {
        ++untouched;
    }
    return (words - untouched) * 4;
}
