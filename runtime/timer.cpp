// runtime/timer.cpp
#include "runtime/timer.h"

#include "BaseLibrary/small_services.h"
#include "platform/regs/leon2_regs.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"

// ---------------------------------------------------------------------------------------------
// The raw time base.

namespace {

constexpr u32 TIMER1_RELOAD_VALUE = SYS_RAW_PER_TICK - 1;  // counts 10,239 .. 0: 10 ms
constexpr u32 TICK_VECTOR = LEON2_TIMER1_VECTOR;
constexpr u32 TICK_PENDING_BIT = 1u << TICK_VECTOR;
constexpr u32 RAW_HALF_PERIOD = SYS_RAW_PER_TICK / 2;
// A busy wait reads the counter at least this often, so that no reload goes unseen.
constexpr u32 WAIT_POLL_COUNTS = RAW_HALF_PERIOD;

u64 g_raw_base;  // advanced by the tick interrupt
bool g_clock_running;
KInterrupt g_tick_intr;

u32 clock_isr(u32 vector, uintptr_t) {
    g_raw_base += SYS_RAW_PER_TICK;
    kintr_acknowledge(vector);
    return KINTR_HANDLED | KINTR_CALL_DSR;
}

// Virtual nanoseconds of `counts` timer counts (976.5625 ns each), rounded up.
u64 raw_counts_ns(u64 counts) { return (counts * 15'625 + 15) / 16; }

}  // namespace

u64 sys_time_raw_from(u64 base, u32 counter, bool pending) {
    if (!pending) {
        return base + SYS_RAW_PER_TICK - counter;
    }
    // The period ended and the tick routine has not advanced the base yet. A reading in the upper
    // half was taken after the reload, one in the lower half before it.
    if (counter > RAW_HALF_PERIOD) {
        return base + 2 * SYS_RAW_PER_TICK - counter;
    }
    return base + SYS_RAW_PER_TICK - counter;
}

u64 sys_time_raw(void) {
    u64 base = 0;
    u32 counter = 0;
    bool pending = false;
    {
        KIntrGuard masked;
        base = g_raw_base;
        counter = reg_read32(LEON2_TIMER1_COUNTER);
        pending = (reg_read32(LEON2_IRQ_PENDING) & TICK_PENDING_BIT) != 0;
    }
    if (counter > SYS_RAW_PER_TICK) {
        evlog_record(SYS_EVLOG_RAW_COUNTER, SYS_HERE(), counter, 0);
    }
    const u64 raw = sys_time_raw_from(base, counter, pending);
    if ((raw >> 32) == 0 && static_cast<u32>(raw) <= SYS_RAW_NEVER_BELOW) {
        fatal(0, 0, SYS_HERE());
    }
    return raw;
}

// raw x 96,000,000 / 98,304,000 and raw x 96,000 / 98,304,000 reduce exactly to x 125 / 128 and
// / 1,024; the reduced forms give the same rounded results without overflowing for 52 hours.
u64 sys_time_us(void) { return (sys_time_raw() * 125 + 64) / 128; }

u64 sys_time_ms(void) { return (sys_time_raw() + SYS_RAW_PER_MS / 2) / SYS_RAW_PER_MS; }

// us x 98,304,000 / 96,000,000 rounded to nearest is (us x 128 + 62) / 125.
u64 sys_us_to_raw(u64 us) { return (us * 128 + 62) / 125; }

void task_sleep_ms(u32 ms) {
    const u64 ticks = sys_ms_to_ticks(ms);
    if (ticks != 0) {
        kthread_delay(static_cast<u32>(ticks));
    }
}

void sys_wait_raw(u64 target) {
    const s32 remaining = static_cast<s32>(static_cast<u32>(target - sys_time_raw()));
    if (remaining <= 0) {
        return;
    }
    if (remaining > static_cast<s32>(TIMER1_RELOAD_VALUE)) {
        evlog_record(SYS_EVLOG_WAIT_LONG, SYS_HERE(), static_cast<u32>(remaining), 0);
    }
    // Counts passed = start reading - current reading, plus a period for each reload seen.
    u64 start = reg_read32(LEON2_TIMER1_COUNTER);
    u32 last = static_cast<u32>(start);
    for (;;) {
        const u32 now = reg_read32(LEON2_TIMER1_COUNTER);
        if (now > last) {
            start += SYS_RAW_PER_TICK;
        }
        last = now;
        const u64 passed = start - now;
        if (passed >= static_cast<u64>(remaining)) {
            return;
        }
        // The processor spins until the next poll.
        u64 step = static_cast<u64>(remaining) - passed;
        if (step > WAIT_POLL_COUNTS) {
            step = WAIT_POLL_COUNTS;
        }
        kcpu_consume_until_ns(khw_now_ns() + raw_counts_ns(step));
    }
}

void sys_delay_us(u32 us) {
    KSchedGuard lock;
    sys_wait_raw(sys_time_raw() + sys_us_to_raw(us));
}

void sys_clock_init(void) {
    g_raw_base = SYS_RAW_START - reg_read32(LEON2_TIMER1_COUNTER);
    reg_write32(LEON2_TIMER1_RELOAD, TIMER1_RELOAD_VALUE);
    reg_write32(LEON2_TIMER1_CONTROL, LEON2_TIMER_ENABLE | LEON2_TIMER_RELOAD | LEON2_TIMER_LOAD);

    KIntrGuard masked;
    u32 priority = TICK_VECTOR;
    if (KInterrupt *kernel_tick = kintr_attached(TICK_VECTOR); kernel_tick != nullptr) {
        priority = kernel_tick->priority;
        kintr_detach(kernel_tick);
    }
    kintr_create(TICK_VECTOR, priority, 0, clock_isr, kclock_dsr, &g_tick_intr);
    kintr_attach(&g_tick_intr);
    kintr_unmask(TICK_VECTOR);
    g_clock_running = true;
}

bool sys_clock_running(void) { return g_clock_running; }

// ---------------------------------------------------------------------------------------------
// Software timers.

namespace {

constexpr u8 TMR_MAGIC = 0xF3;
constexpr u8 TMR_MAGIC_DELETED = 0x0C;

enum : u32 {
    TMR_KIND_MESSAGE = 0,
    TMR_KIND_CALLBACK = 1,
    TMR_KIND_CALLBACK2 = 2,
    TMR_KIND_SELF = 3,
    TMR_KIND_ARG_CHECKED = 4,
    TMR_KIND_ARG = 5,
};

// Inside a timer expiry (markers 16 and 18) a message timer has no task of its own to post to.
constexpr u32 TMR_CTX_EXPIRY_OTHER = 16;

}  // namespace

struct Timer {
    u8 magic;               // TMR_MAGIC while valid, TMR_MAGIC_DELETED after deletion
    u32 state;              // TMR_IDLE, TMR_RUNNING, TMR_EXPIRED
    u8 one_shot;
    KAlarm *alarm_handle;   // &alarm
    KAlarm alarm;
    u32 kind;
    const void *creator;    // the call that created it
    const void *starter;    // the call that last started it
    union {
        u32 task;           // kind 0
        TmrFn fn;           // kinds 1, 2
        TmrSelfFn self_fn;  // kind 3
        uintptr_t arg;      // kinds 4, 5
    } target;
    union {
        MessageId id;       // kind 0
        TmrArgFn arg_fn;    // kinds 4, 5
    } target2;
    Timer *link;            // live list or deleted list
};

namespace {

struct TimerPool {
    Timer *live;
    Timer *deleted;
    u32 created;
    u32 deleted_count;
    u32 running;
    u32 highest_running;
};
TimerPool g_pool;

bool tmr_valid(const Timer *t) { return t != nullptr && t->magic == TMR_MAGIC; }

void tmr_expire(KAlarm *alarm, uintptr_t data) {
    Timer *t = reinterpret_cast<Timer *>(data);
    if (t == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (t->state != TMR_RUNNING) {
        return;
    }
    if (t->magic != TMR_MAGIC || t->alarm_handle != alarm) {
        fatal(sys_addr32(t->creator), sys_addr32(t->starter), SYS_HERE());
    }
    if (t->one_shot != 0) {
        t->state = TMR_EXPIRED;
        --g_pool.running;
    }
    task_set_context(TASK_CTX_TIMER);
    msg_seq_draw();
    switch (t->kind) {
    case TMR_KIND_MESSAGE: msg_send_byte(t->target.task, t->target2.id, 0); break;
    case TMR_KIND_CALLBACK:
    case TMR_KIND_CALLBACK2: t->target.fn(); break;
    case TMR_KIND_SELF: t->target.self_fn(t); break;
    case TMR_KIND_ARG_CHECKED:
    case TMR_KIND_ARG: {
        uintptr_t copy = t->target.arg;
        t->target2.arg_fn(&copy);
        break;
    }
    default:
        evlog_record(TMR_EVLOG_KIND, SYS_HERE(), sys_addr32(t->creator), sys_addr32(t->starter));
        break;
    }
    task_clear_context();
}

Timer *tmr_create(u32 kind, const void *creator, void *frame) {
    auto *t = static_cast<Timer *>(mem_alloc_as(sizeof(Timer), creator, frame));
    *t = Timer{};
    t->magic = TMR_MAGIC;
    t->state = TMR_IDLE;
    t->one_shot = 1;
    t->alarm_handle = &t->alarm;
    kalarm_create(&t->alarm, tmr_expire, reinterpret_cast<uintptr_t>(t));
    t->kind = kind;
    t->creator = creator;
    KSchedGuard lock;
    t->link = g_pool.live;
    g_pool.live = t;
    ++g_pool.created;
    return t;
}

void tmr_check_code(s32 line, const void *fn, const void *creator) {
    if (!sys_is_code_pointer(fn)) {
        evlog_record(line, creator, sys_addr32(fn), 0);
    }
}

void tmr_arm(Timer *t, u32 ms, bool one_shot, const void *starter) {
    if (!tmr_valid(t)) {
        fatal(0, 0, SYS_HERE());
    }
    const u64 ticks = tmr_ms_to_ticks(ms);
    KSchedGuard lock;
    if (t->state != TMR_RUNNING) {
        if (++g_pool.running > g_pool.highest_running) {
            g_pool.highest_running = g_pool.running;
        }
    }
    t->state = TMR_RUNNING;
    t->one_shot = one_shot ? 1 : 0;
    t->starter = starter;
    kalarm_initialize(t->alarm_handle, kclock_ticks() + 1 + ticks, one_shot ? 0 : ticks);
}

const void *fn_address(auto fn) { return reinterpret_cast<const void *>(fn); }

}  // namespace

// The timers' words in a crash record's dump (runtime/crash.h).
extern const CrashDumpRange kTmrDumpHighestRunning = {&g_pool.highest_running, 1};
extern const CrashDumpRange kTmrDumpRunning = {&g_pool.running, 1};
extern const CrashDumpRange kTmrDumpCreated = {&g_pool.created, 1};
extern const CrashDumpRange kTmrDumpDeleted = {&g_pool.deleted_count, 1};

[[gnu::noinline]] Timer *tmr_create_message(MessageId id) {
    u32 current = TASK_NONE;
    {
        KSchedGuard lock;
        current = task_current();
    }
    if (current == TMR_CTX_EXPIRY_OTHER || current == TASK_CTX_TIMER) {
        fatal(0, 0, SYS_HERE());
    }
    Timer *t = tmr_create(TMR_KIND_MESSAGE, __builtin_return_address(0), __builtin_frame_address(0));
    t->target.task = current;
    t->target2.id = id;
    return t;
}

[[gnu::noinline]] Timer *tmr_create_message_to(MessageId id, u32 task) {
    Timer *t = tmr_create(TMR_KIND_MESSAGE, __builtin_return_address(0), __builtin_frame_address(0));
    t->target.task = task;
    t->target2.id = id;
    return t;
}

[[gnu::noinline]] Timer *tmr_create_callback(TmrFn fn) {
    const void *creator = __builtin_return_address(0);
    tmr_check_code(TMR_EVLOG_CALLBACK_CODE, fn_address(fn), creator);
    Timer *t = tmr_create(TMR_KIND_CALLBACK, creator, __builtin_frame_address(0));
    t->target.fn = fn;
    return t;
}

[[gnu::noinline]] Timer *tmr_create_callback2(TmrFn fn) {
    const void *creator = __builtin_return_address(0);
    tmr_check_code(TMR_EVLOG_CALLBACK2_CODE, fn_address(fn), creator);
    Timer *t = tmr_create(TMR_KIND_CALLBACK2, creator, __builtin_frame_address(0));
    t->target.fn = fn;
    return t;
}

[[gnu::noinline]] Timer *tmr_create_callback_self(TmrSelfFn fn) {
    Timer *t = tmr_create(TMR_KIND_SELF, __builtin_return_address(0), __builtin_frame_address(0));
    t->target.self_fn = fn;
    return t;
}

[[gnu::noinline]] Timer *tmr_create_callback_arg_checked(TmrArgFn fn, uintptr_t arg) {
    const void *creator = __builtin_return_address(0);
    tmr_check_code(TMR_EVLOG_ARG_CODE, fn_address(fn), creator);
    Timer *t = tmr_create(TMR_KIND_ARG_CHECKED, creator, __builtin_frame_address(0));
    t->target.arg = arg;
    t->target2.arg_fn = fn;
    return t;
}

[[gnu::noinline]] Timer *tmr_create_callback_arg(TmrArgFn fn, uintptr_t arg) {
    Timer *t = tmr_create(TMR_KIND_ARG, __builtin_return_address(0), __builtin_frame_address(0));
    t->target.arg = arg;
    t->target2.arg_fn = fn;
    return t;
}

[[gnu::noinline]] void tmr_start(Timer *timer, u32 ms) {
    tmr_arm(timer, ms, true, __builtin_return_address(0));
}

[[gnu::noinline]] void tmr_start_periodic(Timer *timer, u32 ms) {
    tmr_arm(timer, ms, false, __builtin_return_address(0));
}

u32 tmr_stop(Timer *timer) {
    if (timer == nullptr) {
        evlog_record(TMR_EVLOG_STOP_NULL, __builtin_return_address(0), 0, 0);
        return 0;
    }
    if (timer->magic != TMR_MAGIC) {
        evlog_record(TMR_EVLOG_STOP_INVALID, __builtin_return_address(0),
                     sys_addr32(timer->creator), sys_addr32(timer->starter));
        return 0;
    }
    KSchedGuard lock;
    const bool was_running = timer->state == TMR_RUNNING;
    if (was_running) {
        if (g_pool.running == 0) {
            evlog_record(TMR_EVLOG_STOP_COUNT, __builtin_return_address(0),
                         sys_addr32(timer->creator), sys_addr32(timer->starter));
        } else {
            --g_pool.running;
        }
    }
    kalarm_disable(timer->alarm_handle);
    timer->state = TMR_IDLE;
    return was_running ? 1 : 0;
}

void tmr_delete(Timer **timer) {
    if (timer == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    Timer *t = *timer;
    if (t == nullptr) {
        evlog_record(TMR_EVLOG_DELETE_NULL, __builtin_return_address(0), 0, 0);
        return;
    }
    if (t->magic != TMR_MAGIC) {
        evlog_record(TMR_EVLOG_DELETE_INVALID, __builtin_return_address(0),
                     sys_addr32(t->creator), sys_addr32(t->starter));
        *timer = nullptr;
        return;
    }
    KSchedGuard lock;
    tmr_stop(t);
    t->magic = TMR_MAGIC_DELETED;
    for (Timer **p = &g_pool.live; *p != nullptr; p = &(*p)->link) {
        if (*p == t) {
            *p = t->link;
            --g_pool.created;
            break;
        }
    }
    t->link = g_pool.deleted;
    g_pool.deleted = t;
    ++g_pool.deleted_count;
    kalarm_delete(t->alarm_handle);
    *timer = nullptr;
}

u32 tmr_remaining_ms(Timer *timer) {
    if (timer == nullptr) {
        evlog_record(TMR_EVLOG_REMAINING_NULL, __builtin_return_address(0), 0, 0);
        return 0;
    }
    if (timer->magic != TMR_MAGIC) {
        evlog_record(TMR_EVLOG_REMAINING_INVALID, __builtin_return_address(0),
                     sys_addr32(timer->creator), sys_addr32(timer->starter));
        return 0;
    }
    KSchedGuard lock;
    const u64 trigger = kalarm_trigger(timer->alarm_handle);
    const u64 now = kclock_ticks();
    return trigger > now ? static_cast<u32>(sys_ticks_to_ms(trigger - now)) : 0;
}

u32 tmr_is_valid(const Timer *timer) { return tmr_valid(timer) ? 1 : 0; }

u32 tmr_is_running(Timer *timer) {
    if (timer == nullptr) {
        evlog_record(TMR_EVLOG_RUNNING_NULL, __builtin_return_address(0), 0, 0);
        return 0;
    }
    if (timer->magic != TMR_MAGIC) {
        evlog_record(TMR_EVLOG_RUNNING_INVALID, __builtin_return_address(0),
                     sys_addr32(timer->creator), sys_addr32(timer->starter));
        return 0;
    }
    return timer->state == TMR_RUNNING ? 1 : 0;
}

void tmr_stop_all(void) {
    KSchedGuard lock;
    for (Timer *t = g_pool.live; t != nullptr; t = t->link) {
        if (t->state == TMR_RUNNING) {
            tmr_stop(t);
        }
    }
    if (g_pool.running != 0) {
        evlog_record(TMR_EVLOG_STOP_ALL_LEFT, SYS_HERE(), g_pool.running, 0);
    }
}

void tmr_reclaim_deleted(void) {
    Timer *list = nullptr;
    {
        KSchedGuard lock;
        list = g_pool.deleted;
        g_pool.deleted = nullptr;
    }
    while (list != nullptr) {
        Timer *t = list;
        list = t->link;
        {
            KSchedGuard lock;
            --g_pool.deleted_count;
        }
        mem_free(t);
    }
    if (g_pool.deleted_count != 0) {
        evlog_record(TMR_EVLOG_RECLAIM_LEFT, SYS_HERE(), g_pool.deleted_count, 0);
    }
}

void tmr_shutdown(void) {
    KSchedGuard lock;
    tmr_stop_all();
    tmr_reclaim_deleted();
}

void tmr_init(void) {
    KSchedGuard lock;
    g_pool = TimerPool{};
}

void tmr_stats(TmrStats *out) {
    KSchedGuard lock;
    *out = {g_pool.created, g_pool.deleted_count, g_pool.running, g_pool.highest_running};
}
