// platform/kernel/kernel_sched.cpp: threads, the scheduler and its lock, switching, and the
// controller's run loops.
#include "platform/kernel/kernel_internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>

#if KERNEL_ASAN
#include <sanitizer/asan_interface.h>
#define KSTACK_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
#define KSTACK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

KernelState g_k;

namespace {

enum class RunMode : u8 { UNTIL_BLOCKED, UNTIL_TIME, FOREVER };

void trace_switch(const KThreadImpl *next) {
    if (g_k.cfg.trace) {
        g_k.trace.push_back({g_k.now_ns, next != nullptr ? next->name : "idle"});
    }
}

// --- the ready queue: one FIFO per priority; the running thread stays at the head of its own.
void rq_append(KThreadImpl *t) {
    const u32 p = t->priority;
    t->rq_next = nullptr;
    t->rq_prev = g_k.rq_tail[p];
    if (g_k.rq_tail[p] != nullptr) {
        g_k.rq_tail[p]->rq_next = t;
    } else {
        g_k.rq_head[p] = t;
    }
    g_k.rq_tail[p] = t;
    g_k.rq_bits |= 1u << p;
    t->queued = true;
}

void rq_remove(KThreadImpl *t) {
    const u32 p = t->priority;
    if (t->rq_prev != nullptr) {
        t->rq_prev->rq_next = t->rq_next;
    } else {
        g_k.rq_head[p] = t->rq_next;
    }
    if (t->rq_next != nullptr) {
        t->rq_next->rq_prev = t->rq_prev;
    } else {
        g_k.rq_tail[p] = t->rq_prev;
    }
    if (g_k.rq_head[p] == nullptr) {
        g_k.rq_bits &= ~(1u << p);
    }
    t->rq_prev = t->rq_next = nullptr;
    t->queued = false;
}

KThreadImpl *rq_best() {
    return g_k.rq_bits != 0 ? g_k.rq_head[__builtin_ctz(g_k.rq_bits)] : nullptr;
}

// Hands the processor to next (null: the controller) and waits until this context runs again.
void switch_to(KThreadImpl *next) {
    KThreadImpl *me = g_k.current;
    if (next == me) {
        return;
    }
    if (me != nullptr) {
        me->saved_lock = g_k.lock;
        me->saved_level = g_k.level;
    } else {
        g_k.ctl_lock = g_k.lock;
        g_k.ctl_level = g_k.level;
    }
    g_k.current = next;
    g_k.lock = next != nullptr ? next->saved_lock : g_k.ctl_lock;
    g_k.level = next != nullptr ? next->saved_level : g_k.ctl_level;
    trace_switch(next);
    kctx_switch(me, next);
    if (me != nullptr && me->kill_pending) {
        siglongjmp(me->exit_jmp, 1);
    }
}

void timer_insert(KThreadImpl *t, u64 deadline) {
    t->timed = true;
    t->deadline = deadline;
    KThreadImpl **pp = &g_k.timers;
    while (*pp != nullptr && (*pp)->deadline <= deadline) {
        pp = &(*pp)->tm_next;
    }
    t->tm_next = *pp;
    *pp = t;
}

// Takes a thread off every queue it is on; it will not run again unless readied.
void detach_thread(KThreadImpl *t) {
    if (g_k.masked_consumer == t) {
        g_k.masked_consumer = nullptr;
    }
    if (t->queued) {
        rq_remove(t);
    }
    if (t->waitq != nullptr) {
        kwq_remove(t->waitq, t);
    }
    if (t->timed) {
        ktimer_remove(t);
    }
}

// The end of a thread, in its own context: the next context runs.
void thread_end(KThreadImpl *me) {
    detach_thread(me);
    me->ended = true;
    me->kill_pending = false;
    me->blocked = false;
    if (me->side_trip) {
        KThreadImpl *back = g_k.side_return;
        g_k.current = back;
        kctx_end(me, back);
        return;
    }
    // A thread may end inside a handler (a trap handler calling kthread_exit): that handler is
    // over with it.
    g_k.isr_depth = g_k.dsr_depth = g_k.event_depth = 0;
    KThreadImpl *next = rq_best();
    g_k.current = next;
    g_k.lock = next != nullptr ? next->saved_lock : g_k.ctl_lock;
    g_k.level = next != nullptr ? next->saved_level : g_k.ctl_level;
    trace_switch(next);
    kctx_end(me, next);
}

// The part of the trampoline that owns the jump buffer: nothing in this frame changes between
// sigsetjmp and the jump back.
void thread_body(KThreadImpl *me) {
    if (sigsetjmp(me->exit_jmp, 1) == 0 && !me->kill_pending) {
        kpoint();
        me->entry(me->arg);
    }
}

// Ends a thread that is not running: it runs once more, on a side trip that does not count as
// a switch, to unwind its stack; this context waits for it.
void kill_other(KThreadImpl *t) {
    detach_thread(t);
    t->blocked = true;
    t->kill_pending = true;
    t->side_trip = true;
    KThreadImpl *me = g_k.current;
    g_k.side_return = me;
    g_k.current = t;
    kctx_switch(me, t);
    t->side_trip = false;
}

__attribute__((no_sanitize_address)) size_t stack_used_bytes(const KThreadImpl *t) {
    const volatile u8 *p = static_cast<const volatile u8 *>(t->stack_base);
    size_t unused = 0;
    while (unused < t->stack_bytes && p[unused] == KSTACK_FILL) {
        ++unused;
    }
    return t->stack_bytes - unused;
}

// Stacks kstack_prepare filled that no thread has used since. Kept apart from the kernel's state:
// they are prepared before kernel_init, in the process that forks the boots.
struct PreparedStack {
    void *base;
    size_t bytes;
};
PreparedStack g_prepared[KSTACK_PREPARED_MAX];

// True when [base, base + bytes) is a prepared stack, which is then no longer one.
bool stack_take_prepared(void *base, size_t bytes) {
    for (PreparedStack &p : g_prepared) {
        if (p.base == base && p.bytes == bytes) {
            p = PreparedStack{};
            return true;
        }
    }
    return false;
}

void free_impl(KThreadImpl *t) {
    kctx_free(t);
    KSTACK_UNPOISON(t->stack_base, t->stack_bytes);
    t->magic = KTHREAD_DEAD;
    delete t;
}

void controller_check(const char *what) {
    kinit_check(what);
    if (g_k.current != nullptr || kin_handler()) {
        kfail("%s outside the controller context", what);
    }
}

void controller_run(RunMode mode, u64 limit_ns) {
    controller_check("kernel_run");
    if (g_k.in_run) {
        kfail("kernel_run: already running");
    }
    g_k.in_run = true;
    g_k.run_limit = mode == RunMode::UNTIL_BLOCKED ? g_k.now_ns
                    : mode == RunMode::UNTIL_TIME  ? limit_ns
                                                   : UINT64_MAX;
    for (;;) {
        kservice();
        if (g_k.stop) {
            g_k.stop = false;
            break;
        }
        KThreadImpl *best = g_k.masked_consumer;
        g_k.masked_consumer = nullptr;
        if (best == nullptr || !kready(best)) {
            best = rq_best();
        }
        if (best != nullptr) {
            g_k.limit_hit = false;
            switch_to(best);
            if (g_k.limit_hit) {  // a thread burns CPU past the limit; it goes on next run
                g_k.limit_hit = false;
                break;
            }
            continue;
        }
        if (mode == RunMode::UNTIL_BLOCKED) {
            break;
        }
        const u64 next = khw_next_event_ns();
        if (g_k.cfg.mode == KClockMode::SIMULATED) {
            if (kposts_waiting()) {
                continue;
            }
            if (next == UINT64_MAX && mode == RunMode::FOREVER) {
                break;
            }
            if (next > g_k.run_limit) {
                g_k.now_ns = std::max(g_k.now_ns, g_k.run_limit);
                break;
            }
            g_k.now_ns = std::max(g_k.now_ns, next);
            continue;
        }
        const u64 target = std::min(next, g_k.run_limit);
        if (krt_wait_until(target)) {
            g_k.now_ns = std::max(g_k.now_ns, target);
            if (next > g_k.run_limit) {
                break;
            }
        }
    }
    g_k.in_run = false;
}

}  // namespace

void kthread_main(KThreadImpl *me) {
    thread_body(me);
    thread_end(me);
}

// --- shared with the other kernel files ---------------------------------------------------------

void kfail(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    kernel_fail(buf);
}

void kernel_fail(const char *what) {
    std::fprintf(stderr, "kernel: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void kinit_check(const char *what) {
    if (!g_k.inited) {
        kfail("%s before kernel_init", what);
    }
}

KThreadImpl *kthread_impl(const KThread *t, const char *what) {
    kinit_check(what);
    if (t == nullptr || t->impl == nullptr || t->impl->magic != KTHREAD_MAGIC) {
        kfail("%s: not a live thread object", what);
    }
    return t->impl;
}

bool kin_handler(void) { return g_k.isr_depth != 0 || g_k.dsr_depth != 0 || g_k.event_depth != 0; }

KThreadImpl *kblocking_caller(const char *what) {
    kinit_check(what);
    if (g_k.isr_depth != 0) {
        kfail("%s from an ISR", what);
    }
    if (g_k.dsr_depth != 0) {
        kfail("%s from a DSR or an alarm function", what);
    }
    if (g_k.event_depth != 0) {
        kfail("%s from a hardware event or host input", what);
    }
    return g_k.current;
}

bool kready(const KThreadImpl *t) { return !t->ended && !t->blocked && t->suspend_count == 0; }

void kready_update(KThreadImpl *t) {
    const bool ready = kready(t);
    if (ready && !t->queued) {
        rq_append(t);
    } else if (!ready && t->queued) {
        rq_remove(t);
    }
}

namespace {

// A preemption point. may_preempt false: the running thread keeps the processor unless it
// cannot run on or the run ends (a consumer with interrupts masked: on a processor nothing could
// ready another thread meanwhile).
void kpoint_at(bool may_preempt) {
    if (!g_k.inited || kin_handler()) {
        return;
    }
    for (;;) {
        kservice();
        KThreadImpl *me = g_k.current;
        if (me == nullptr) {
            return;  // the controller schedules in its run loop
        }
        if (me->kill_pending) {
            siglongjmp(me->exit_jmp, 1);
        }
        if (!kready(me)) {
            switch_to(rq_best());
            continue;
        }
        if (g_k.lock != 0) {
            return;  // preemption waits for the unlock
        }
        if ((g_k.stop || g_k.limit_hit) && g_k.in_run) {
            switch_to(nullptr);
            continue;
        }
        if (!may_preempt) {
            return;
        }
        KThreadImpl *best = rq_best();
        if (best != me) {
            switch_to(best);
            continue;
        }
        return;
    }
}

}  // namespace

void kpoint(void) { kpoint_at(true); }

KWake kblock_current(KWaitQueue *q, u64 deadline_tick) {
    KThreadImpl *me = g_k.current;
    me->wake = KWake::NONE;
    me->blocked = true;
    if (me->queued) {
        rq_remove(me);
    }
    if (q != nullptr) {
        kwq_insert(q, me);
    }
    if (deadline_tick != KNO_DEADLINE) {
        timer_insert(me, deadline_tick);
    }
    kpoint();
    return me->wake;
}

void kwake(KThreadImpl *t, KWake reason) {
    if (!t->blocked || t->ended) {
        return;
    }
    if (t->waitq != nullptr) {
        kwq_remove(t->waitq, t);
    }
    if (t->timed) {
        ktimer_remove(t);
    }
    t->blocked = false;
    t->wake = reason;
    kready_update(t);
}

void kwq_insert(KWaitQueue *q, KThreadImpl *t) {
    KThreadImpl **pp = &q->head;
    while (*pp != nullptr && (*pp)->priority <= t->priority) {
        pp = &(*pp)->wq_next;
    }
    t->wq_next = *pp;
    *pp = t;
    t->waitq = q;
}

void kwq_remove(KWaitQueue *q, KThreadImpl *t) {
    for (KThreadImpl **pp = &q->head; *pp != nullptr; pp = &(*pp)->wq_next) {
        if (*pp == t) {
            *pp = t->wq_next;
            break;
        }
    }
    t->wq_next = nullptr;
    t->waitq = nullptr;
}

void ktimer_remove(KThreadImpl *t) {
    for (KThreadImpl **pp = &g_k.timers; *pp != nullptr; pp = &(*pp)->tm_next) {
        if (*pp == t) {
            *pp = t->tm_next;
            break;
        }
    }
    t->tm_next = nullptr;
    t->timed = false;
}

// --- threads -------------------------------------------------------------------------------------

void kthread_create(KThread *t, u32 priority, KThreadEntry entry, uintptr_t arg, const char *name,
                    void *stack_base, size_t stack_bytes) {
    kinit_check("kthread_create");
    if (t == nullptr || entry == nullptr || stack_base == nullptr) {
        kfail("kthread_create: null thread, entry or stack");
    }
    if (priority > KTHREAD_PRIO_LOWEST) {
        kfail("kthread_create: priority %u out of range", priority);
    }
    if (stack_bytes < static_cast<size_t>(PTHREAD_STACK_MIN)) {
        kfail("kthread_create: %zu stack bytes are fewer than the host's minimum %zu",
              stack_bytes, static_cast<size_t>(PTHREAD_STACK_MIN));
    }
    KSTACK_UNPOISON(stack_base, stack_bytes);
    if (!stack_take_prepared(stack_base, stack_bytes)) {
        std::memset(stack_base, KSTACK_FILL, stack_bytes);
    }

    auto *impl = new KThreadImpl{};
    impl->magic = KTHREAD_MAGIC;
    impl->obj = t;
    impl->name = name != nullptr ? name : "";
    impl->priority = priority;
    impl->suspend_count = 1;
    impl->entry = entry;
    impl->arg = arg;
    impl->stack_base = stack_base;
    impl->stack_bytes = stack_bytes;
    kctx_create(impl);

    // The thread id: the lowest one no living thread holds, so ids stay small and a thread keeps
    // its id while others come and go.
    for (bool taken = true; taken;) {
        taken = false;
        for (const KThreadImpl *o = g_k.all_head; o != nullptr; o = o->all_next) {
            if (o->id == impl->id) {
                ++impl->id;
                taken = true;
                break;
            }
        }
    }
    if (g_k.all_tail != nullptr) {
        g_k.all_tail->all_next = impl;
    } else {
        g_k.all_head = impl;
    }
    g_k.all_tail = impl;
    t->impl = impl;
}

void kstack_prepare(void *stack_base, size_t stack_bytes) {
    if (stack_base == nullptr || stack_bytes == 0) {
        kfail("kstack_prepare: null or empty stack");
    }
    PreparedStack *free_slot = nullptr;
    for (PreparedStack &p : g_prepared) {
        if (p.base == stack_base && p.bytes == stack_bytes) {
            return;  // no thread has run on it since
        }
        if (p.base == stack_base) {
            std::memset(stack_base, KSTACK_FILL, stack_bytes);
            p.bytes = stack_bytes;
            return;
        }
        if (p.base == nullptr && free_slot == nullptr) {
            free_slot = &p;
        }
    }
    std::memset(stack_base, KSTACK_FILL, stack_bytes);
    if (free_slot != nullptr) {
        *free_slot = {stack_base, stack_bytes};
    }
}

void kthread_resume(KThread *t) {
    KThreadImpl *impl = kthread_impl(t, "kthread_resume");
    if (impl->ended || impl->suspend_count == 0) {
        return;
    }
    --impl->suspend_count;
    kready_update(impl);
    kpoint();
}

void kthread_suspend(KThread *t) {
    KThreadImpl *impl = kthread_impl(t, "kthread_suspend");
    if (impl->ended) {
        return;
    }
    ++impl->suspend_count;
    kready_update(impl);
    kpoint();
}

void kthread_delay(u32 ticks) {
    KThreadImpl *me = kblocking_caller("kthread_delay");
    if (me == nullptr) {
        kfail("kthread_delay in the controller context");
    }
    if (ticks == 0) {
        kthread_yield();
        return;
    }
    kpoint();
    kblock_current(nullptr, g_k.ticks + ticks);
}

void kthread_yield(void) {
    kinit_check("kthread_yield");
    KThreadImpl *me = g_k.current;
    if (me == nullptr || kin_handler()) {
        return;
    }
    if (me->queued) {
        rq_remove(me);
        rq_append(me);
    }
    kpoint();
}

void kthread_exit(void) {
    kinit_check("kthread_exit");
    if (g_k.current == nullptr) {
        kfail("kthread_exit outside a kernel thread");
    }
    siglongjmp(g_k.current->exit_jmp, 1);
}

void kthread_kill(KThread *t) {
    KThreadImpl *impl = kthread_impl(t, "kthread_kill");
    if (impl->ended) {
        return;
    }
    if (impl == g_k.current) {
        if (kin_handler()) {  // the interrupted thread: it ends when the handler is done
            impl->kill_pending = true;
            return;
        }
        kthread_exit();
    }
    kill_other(impl);
    kpoint();
}

bool kthread_delete(KThread *t) {
    KThreadImpl *impl = kthread_impl(t, "kthread_delete");
    if (!impl->ended) {
        return false;
    }
    KThreadImpl **pp = &g_k.all_head;
    KThreadImpl *prev = nullptr;
    while (*pp != impl) {
        prev = *pp;
        pp = &(*pp)->all_next;
    }
    *pp = impl->all_next;
    if (g_k.all_tail == impl) {
        g_k.all_tail = prev;
    }
    free_impl(impl);
    t->impl = nullptr;
    return true;
}

void kthread_release(KThread *t) {
    KThreadImpl *impl = kthread_impl(t, "kthread_release");
    kwake(impl, KWake::BROKEN);
    kpoint();
}

KThread *kthread_self(void) {
    if (!g_k.inited || g_k.event_depth != 0 || g_k.current == nullptr) {
        return nullptr;
    }
    return g_k.current->obj;
}

uintptr_t kthread_entry_data(const KThread *t) { return kthread_impl(t, "kthread_entry_data")->arg; }

u32 kthread_priority(const KThread *t) { return kthread_impl(t, "kthread_priority")->priority; }

void kthread_set_priority(KThread *t, u32 priority) {
    KThreadImpl *impl = kthread_impl(t, "kthread_set_priority");
    if (priority > KTHREAD_PRIO_LOWEST) {
        kfail("kthread_set_priority: priority %u out of range", priority);
    }
    if (impl->priority == priority) {
        return;
    }
    const bool queued = impl->queued;
    if (queued) {
        rq_remove(impl);
    }
    impl->priority = priority;
    if (queued) {
        rq_append(impl);
    }
    if (KWaitQueue *q = impl->waitq; q != nullptr) {
        kwq_remove(q, impl);
        kwq_insert(q, impl);
    }
    kpoint();
}

KThread *kthread_next(KThread *prev) {
    kinit_check("kthread_next");
    KThreadImpl *next = prev == nullptr ? g_k.all_head : kthread_impl(prev, "kthread_next")->all_next;
    return next != nullptr ? next->obj : nullptr;
}

bool kthread_info(const KThread *t, KThreadInfo *out) {
    if (!g_k.inited || t == nullptr || t->impl == nullptr || t->impl->magic != KTHREAD_MAGIC ||
        out == nullptr) {
        return false;
    }
    const KThreadImpl *impl = t->impl;
    out->name = impl->name;
    out->priority = impl->priority;
    out->state = impl->ended                ? KThreadState::ENDED
                 : impl->blocked            ? KThreadState::SLEEPING
                 : impl->suspend_count != 0 ? KThreadState::SUSPENDED
                 : impl == g_k.current      ? KThreadState::RUNNING
                                            : KThreadState::READY;
    out->suspend_count = impl->suspend_count;
    out->stack_base = impl->stack_base;
    out->stack_bytes = impl->stack_bytes;
    out->stack_used_bytes = stack_used_bytes(impl);
    out->entry_data = impl->arg;
    out->id = impl->id;
    return true;
}

// --- the scheduler lock --------------------------------------------------------------------------

void ksched_lock(void) {
    kinit_check("ksched_lock");
    ++g_k.lock;
}

void ksched_unlock(void) {
    kinit_check("ksched_unlock");
    if (g_k.lock == 0) {
        kfail("ksched_unlock without ksched_lock");
    }
    if (--g_k.lock == 0) {
        kpoint();
    }
}

u32 ksched_lock_count(void) { return g_k.inited ? g_k.lock : 0; }

// --- consuming CPU time ----------------------------------------------------------------------------

void kcpu_consume_until_ns(u64 target_ns) {
    kinit_check("kcpu_consume_until_ns");
    if (kin_handler()) {
        // A handler spends time: the hardware moves on under it, nothing else runs.
        while (g_k.events != nullptr && g_k.events->due_ns <= target_ns) {
            kfire_event();
        }
        g_k.now_ns = std::max(g_k.now_ns, target_ns);
        return;
    }
    const bool rt = g_k.cfg.mode == KClockMode::REAL_TIME;
    for (;;) {
        // May hand the processor to a thread an interrupt readied; with interrupts masked none
        // was, and the consumer keeps it.
        kpoint_at(g_k.level < KINTR_LEVEL_MAX);
        if (g_k.now_ns >= target_ns) {
            return;
        }
        u64 limit = target_ns;
        if (g_k.current != nullptr && g_k.lock == 0 && g_k.in_run) {
            limit = std::min(limit, g_k.run_limit);
        }
        if (g_k.now_ns >= limit) {  // the run ends here; this thread stays ready
            g_k.limit_hit = true;
            if (g_k.level >= KINTR_LEVEL_MAX) {
                g_k.masked_consumer = g_k.current;  // and goes on first, before any other
            }
            continue;
        }
        const u64 next = std::min(khw_next_event_ns(), limit);
        if (rt && !krt_wait_until(next)) {
            continue;  // host input first
        }
        g_k.now_ns = std::max(g_k.now_ns, next);
    }
}

void kcpu_consume_ns(u64 ns) { kcpu_consume_until_ns(khw_now_ns() + ns); }

// --- running -------------------------------------------------------------------------------------

bool kernel_inited(void) { return g_k.inited; }

void kernel_init(const KConfig &cfg) {
    if (g_k.inited) {
        kfail("kernel_init: already initialised");
    }
    g_k = KernelState{};
    g_k.cfg = cfg;
    kreset_posts();
    g_k.inited = true;
    kclock_init();
    ktrap_install();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    g_k.rt_wall_base = static_cast<u64>(ts.tv_sec) * 1'000'000'000u + static_cast<u64>(ts.tv_nsec);
    g_k.rt_virt_base = 0;
    kctx_init();
}

void kernel_shutdown(void) {
    controller_check("kernel_shutdown");
    for (KThreadImpl *t = g_k.all_head; t != nullptr; t = t->all_next) {
        if (!t->ended) {
            kill_other(t);
        }
    }
    while (KThreadImpl *t = g_k.all_head) {
        g_k.all_head = t->all_next;
        free_impl(t);
    }
    g_k.all_tail = nullptr;
    ktrap_remove();
    kreset_posts();
    kctx_shutdown();
    g_k.inited = false;
}

void kernel_run(void) { controller_run(RunMode::FOREVER, UINT64_MAX); }

void kernel_stop(void) {
    kinit_check("kernel_stop");
    g_k.stop = true;
    kpoint();
}

void kernel_run_until_blocked(void) { controller_run(RunMode::UNTIL_BLOCKED, 0); }

void kernel_advance_ns(u64 ns) {
    kinit_check("kernel_advance_ns");
    controller_run(RunMode::UNTIL_TIME, g_k.now_ns + ns);
}

void kernel_advance_ms(u64 ms) { kernel_advance_ns(ms * 1'000'000u); }

size_t kernel_trace_size(void) { return g_k.trace.size(); }

const KTraceEntry *kernel_trace(void) { return g_k.trace.data(); }

void kernel_trace_clear(void) { g_k.trace.clear(); }
