// platform/kernel/kernel_internal.h: the kernel's own state, shared by its source files and by
// nothing else.
//
// Only one context runs at a time: a kernel thread, or the controller (the host thread that
// calls kernel_run and the test API), which is the idle context. A switch hands the processor
// over in kernel_switch.cpp: on x86-64 the threads are fibers on the controller's host thread,
// elsewhere (or with RADIO_KERNEL_THREAD_HANDOFF) each is a host thread handed a baton. So all
// state below is touched by one context at a time and needs no lock, except the host-input
// queue, which foreign host threads fill.
#pragma once
#include "platform/kernel/kernel.h"

#include <csetjmp>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <vector>

// 1: kernel threads are fibers switched by kernel_switch.cpp's register and stack switch.
#if defined(__x86_64__) && !defined(RADIO_KERNEL_THREAD_HANDOFF)
#define KERNEL_FIBERS 1
#else
#define KERNEL_FIBERS 0
#endif

constexpr u32 KTHREAD_MAGIC = 0x4B544852;  // "KTHR"
constexpr u32 KTHREAD_DEAD = 0x4B544844;   // "KTHD"
constexpr u64 KNO_DEADLINE = UINT64_MAX;
constexpr u32 KINTR_LEVEL_MAX = 15;  // every interrupt masked (kintr_disable)

enum class KWake : u8 { NONE, SIGNALLED, TIMEOUT, BROKEN };

struct KThreadImpl {
    u32 magic;
    KThread *obj;
    const char *name;
    u32 priority;
    u32 suspend_count;
    bool blocked;       // on a wait queue or in a delay
    bool ended;
    bool kill_pending;  // ends at its next chance to run
    bool side_trip;     // ends inside another context's kthread_kill, which waits for it
    bool queued;        // on the ready queue (the running thread stays on it)
    KWake wake;
    // the wait queue it is on, in priority order
    KWaitQueue *waitq;
    KThreadImpl *wq_next;
    // the ready queue of its priority
    KThreadImpl *rq_prev;
    KThreadImpl *rq_next;
    // the timeout list, by deadline tick
    bool timed;
    u64 deadline;
    KThreadImpl *tm_next;
    // an event flag wait
    u32 flag_pattern;
    u8 flag_mode;
    u32 flag_result;
    // processor state kept across switches
    u32 saved_lock;
    u32 saved_level;
    // the host side
    KThreadEntry entry;
    uintptr_t arg;
    void *stack_base;
    size_t stack_bytes;
#if KERNEL_FIBERS
    void *fiber_sp;  // the saved stack pointer while it does not run (kernel_switch.cpp)
#else
    void *altstack;
    pthread_t host;
    bool host_joined;  // its host thread has exited: the stack is the owner's again
    sem_t baton;
#endif
    sigjmp_buf exit_jmp;
    KThreadImpl *all_next;  // creation order
    u32 id;                 // the lowest id free when it was created
};

struct KExcSlot {
    KExcHandler fn;
    uintptr_t data;
};

struct KernelState {
    bool inited;
    KConfig cfg;
    // the running context: a thread, or null for the controller
    KThreadImpl *current;
    u32 lock;   // scheduler lock of the running context
    u32 level;  // processor interrupt level of the running context
    u32 ctl_lock;
    u32 ctl_level;
    KThreadImpl *side_return;  // the context a side trip hands the baton back to
    u32 isr_depth;
    u32 dsr_depth;    // DSRs and alarm functions
    u32 event_depth;  // hardware events and host input
    // threads
    KThreadImpl *rq_head[KTHREAD_PRIO_LOWEST + 1];
    KThreadImpl *rq_tail[KTHREAD_PRIO_LOWEST + 1];
    u32 rq_bits;
    KThreadImpl *all_head;
    KThreadImpl *all_tail;
    // virtual time
    u64 now_ns;
    KHwEvent *events;
    u64 event_seq;
    // interrupts
    u32 pending;
    u32 mask;   // bit set: unmasked
    u32 acked;  // acknowledged while its ISR ran
    u32 spurious;
    KInterrupt *vec[KINTR_VECTORS];
    KInterrupt *dsr_head;
    KInterrupt *dsr_tail;
    // the clock
    u64 ticks;
    KAlarm *alarms;
    u64 alarm_seq;
    KThreadImpl *timers;
    KInterrupt clock_intr;
    KHwEvent tick_event;
    // traps
    KExcSlot exc[KEXC_VECTOR_LAST - KEXC_VECTOR_FIRST + 1];
    // running
    bool in_run;
    bool stop;
    bool limit_hit;  // a consuming thread reached the run's time limit
    u64 run_limit;
    // A thread that reached the limit while consuming with interrupts masked: on a processor
    // nothing else runs until it opens them, so the next run goes on with it before any other.
    KThreadImpl *masked_consumer;
    // real-time mode: virtual time = rt_virt_base + (host monotonic - rt_wall_base)
    u64 rt_wall_base;
    u64 rt_virt_base;
    std::vector<KTraceEntry> trace;
    // KConfig::one_host_cpu (thread handoff only): the CPU, and the controller's affinity before
    // kernel_init
    bool pinned;
    cpu_set_t host_cpu;
    cpu_set_t ctl_old_affinity;
};

extern KernelState g_k;

[[noreturn]] void kfail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
KThreadImpl *kthread_impl(const KThread *t, const char *what);  // checked
void kinit_check(const char *what);

// Scheduling (kernel_sched.cpp).
bool kready(const KThreadImpl *t);
void kready_update(KThreadImpl *t);
void kpoint(void);  // takes interrupts and due work; switches when the running thread must
KWake kblock_current(KWaitQueue *q, u64 deadline_tick);
void kwake(KThreadImpl *t, KWake reason);
void kwq_insert(KWaitQueue *q, KThreadImpl *t);
void kwq_remove(KWaitQueue *q, KThreadImpl *t);
void ktimer_remove(KThreadImpl *t);
// The running thread of a call that may block; fails in an ISR, DSR, alarm or hardware event.
// Null in the controller context, which may only take what is free.
KThreadImpl *kblocking_caller(const char *what);
bool kin_handler(void);  // in an ISR, DSR, alarm function or hardware event

// Host contexts (kernel_switch.cpp). A context is a kernel thread or, null, the controller.
void kctx_init(void);      // in kernel_init
void kctx_shutdown(void);  // in kernel_shutdown, after every thread has ended
void kctx_create(KThreadImpl *t);  // t starts in kthread_main(t) at its first switch
void kctx_switch(KThreadImpl *from, KThreadImpl *to);  // returns when from runs again
// The ended thread me hands over to to: with fibers it never returns, with host threads it
// returns and the host thread ends.
void kctx_end(KThreadImpl *me, KThreadImpl *to);
void kctx_free(KThreadImpl *t);  // after it ended
bool kctx_one_host_thread(void);
void kthread_main(KThreadImpl *me);  // kernel_sched.cpp: a thread's body and end

// Interrupts and time (kernel_intr.cpp).
void kservice(void);  // ISRs, DSRs (scheduler unlocked), host input, events due now
bool ktake_one_isr(void);
void kfire_event(void);
bool kposts_waiting(void);
void kreset_posts(void);
bool krt_wait_until(u64 target_ns);  // false when host input came first
u64 krt_now(void);

// The clock (kernel_clock.cpp).
void kclock_init(void);
void ktick_once(void);

// Traps (kernel_trap.cpp).
void ktrap_install(void);
void ktrap_remove(void);
void *kaltstack_new(void);
size_t kaltstack_bytes(void);
