// platform/kernel/kernel.h: the real-time kernel the firmware runs on. One simulated processor:
// exactly one kernel thread runs at a time, the ready thread with the lowest priority number
// (first come, first served among equals), and switches happen only inside kernel calls.
//
// Time is virtual. The board's timer 1 raises interrupt 8 every 10 ms; the kernel's tick
// processing (the deferred part of that interrupt) advances the real-time clock counter by one
// tick and runs the alarms that are due. In simulated mode the clock does not move while code
// runs: when every thread is blocked it jumps to the next hardware event, so 30 s of radio time
// pass in milliseconds and the same inputs give the same schedule every run. In real-time mode
// the idle loop sleeps on the host until the next hardware event or host input.
//
// Interrupts raised by device models and host input are queued and taken at kernel calls: the
// ISR as soon as the processor interrupt level allows, its DSR (deferred part) when the
// scheduler is unlocked. Alarm functions run like DSRs, with the scheduler locked.
//
// Calls: threads, DSRs and alarm functions may post, signal and set; only threads may block
// (a blocking call from an ISR, a DSR, an alarm function or a hardware event is a test failure,
// even when it would not have to wait). Objects (KThread, KMutex, KSem, KFlag, KCond, KAlarm,
// KInterrupt) are caller-owned storage: create or init before use, delete or destroy before the
// storage is reused; a call on a destroyed or never initialised object fails the test.
//
// The controller: the host thread that calls kernel_init, kernel_run and the test API is the
// idle context, below every thread (kthread_self() is null there). It may create threads, post,
// set, signal and take what is free (a free mutex, a counted semaphore); a call that would wait
// there fails the test. Posting from it never switches: the readied thread runs at the next
// kernel_run or kernel_advance. Only one kernel thread or the controller runs at a time: on
// x86-64 the threads are fibers on the controller's host thread (scripts/gdb/kernel.py lists
// them in gdb), elsewhere each is a host thread.
#pragma once
#include "platform/types.h"

// ---------------------------------------------------------------------------------------------
// Figures of the board's clock.
constexpr u32 KCLOCK_TICK_MS = 10;                // one kernel tick
constexpr u32 KCLOCK_TICKS_PER_S = 100;
constexpr u64 KCLOCK_RAW_PER_S = 1'024'000;       // hardware timer counts per second
constexpr u64 KCLOCK_NS_PER_TICK = 10'000'000;

// Thread priorities: 0 runs first, 31 last.
constexpr u32 KTHREAD_PRIO_HIGHEST = 0;
constexpr u32 KTHREAD_PRIO_LOWEST = 31;

// The board's stack figures are far too small for host code and the host C library; every stack
// is reserved with its board size times this factor (KSTACK_BYTES), and the stack monitor still
// measures the real use.
// KERNEL_ASAN: built with AddressSanitizer (g++ says so with __SANITIZE_ADDRESS__, clang only
// through __has_feature): the fibers' stacks then need the sanitizer's switch annotations.
#if defined(__SANITIZE_ADDRESS__)
#define KERNEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERNEL_ASAN 1
#endif
#endif
#ifndef KERNEL_ASAN
#define KERNEL_ASAN 0
#endif
#if KERNEL_ASAN
constexpr size_t KSTACK_HOST_FACTOR = 32;
#else
constexpr size_t KSTACK_HOST_FACTOR = 16;
#endif
constexpr size_t KSTACK_BYTES(size_t board_bytes) { return board_bytes * KSTACK_HOST_FACTOR; }
constexpr u8 KSTACK_FILL = 0xA5;  // unused stack bytes keep this pattern

// ---------------------------------------------------------------------------------------------
// Threads.
using KThreadEntry = void (*)(uintptr_t arg);
struct KThreadImpl;  // host side, owned by the kernel

enum class KThreadState : u8 { SUSPENDED, READY, RUNNING, SLEEPING, ENDED };

struct KThread {  // caller-owned object the thread is created on
    KThreadImpl *impl;
};

struct KThreadInfo {
    const char *name;
    u32 priority;
    KThreadState state;
    u32 suspend_count;
    void *stack_base;
    size_t stack_bytes;
    size_t stack_used_bytes;  // deepest use seen so far (pattern scan)
    uintptr_t entry_data;
    u32 id;  // the thread id: the lowest id no other living thread held at its creation
};

// Creates the thread suspended (suspend count 1). The stack is [stack_base, stack_base +
// stack_bytes), filled with KSTACK_FILL here (unless kstack_prepare did), at least 16 KiB; it must
// stay allocated until kthread_delete or kernel_shutdown. The name is kept, not copied.
void kthread_create(KThread *t, u32 priority, KThreadEntry entry, uintptr_t arg, const char *name,
                    void *stack_base, size_t stack_bytes);
// Fills a stack with KSTACK_FILL ahead of its first kthread_create, which then leaves it as it
// is: the supervisor prepares the firmware's stacks once before it forks its boots, so a boot
// touches only the stack pages its threads use. Callable before kernel_init; a stack a thread
// has been created on is filled again by the next kthread_create on it. Up to
// KSTACK_PREPARED_MAX stacks are remembered (more are filled at creation as usual).
constexpr size_t KSTACK_PREPARED_MAX = 32;
void kstack_prepare(void *stack_base, size_t stack_bytes);
void kthread_resume(KThread *t);   // undoes one suspension; no effect on an ended thread
void kthread_suspend(KThread *t);  // adds one suspension
void kthread_delay(u32 ticks);     // the calling thread sleeps; 0 yields
void kthread_yield(void);
[[noreturn]] void kthread_exit(void);  // also what returning from the entry does
// Ends another thread (or the caller: as exit). The thread unwinds without running destructors
// of its frames; objects it holds (a locked mutex) stay as they are.
void kthread_kill(KThread *t);
// Frees the kernel's part of an ended thread; false if alive. On return nothing runs on the
// stack any more, so the caller may reuse it.
bool kthread_delete(KThread *t);
void kthread_release(KThread *t);      // breaks the thread's wait: the wait returns false
KThread *kthread_self(void);           // null outside kernel threads (the idle/controller context)
uintptr_t kthread_entry_data(const KThread *t);
u32 kthread_priority(const KThread *t);
void kthread_set_priority(KThread *t, u32 priority);
KThread *kthread_next(KThread *prev);  // iteration in creation order; null starts, null ends
bool kthread_info(const KThread *t, KThreadInfo *out);

// ---------------------------------------------------------------------------------------------
// The scheduler lock: the system's short critical section. While it is held no other thread
// runs, and no DSR and no alarm function runs. It nests. A thread that blocks while holding it
// gives it up until it runs again, and gets its count back then. The processor interrupt level
// is kept per thread the same way.
void ksched_lock(void);
void ksched_unlock(void);
u32 ksched_lock_count(void);

struct KSchedGuard {
    KSchedGuard() { ksched_lock(); }
    ~KSchedGuard() { ksched_unlock(); }
    KSchedGuard(const KSchedGuard &) = delete;
    KSchedGuard &operator=(const KSchedGuard &) = delete;
};

// ---------------------------------------------------------------------------------------------
// Synchronisation. Timed waits take an absolute deadline in kernel ticks (kclock_ticks()).
struct KWaitQueue {  // threads blocked on an object, in priority order
    KThreadImpl *head;
};

struct KMutex {
    KThread *owner;  // null while the controller context holds it
    u32 locked;
    KWaitQueue waiters;
    u32 magic;       // set by init, changed by destroy: a use of a dead mutex fails the test
};
void kmutex_init(KMutex *m);
void kmutex_destroy(KMutex *m);
bool kmutex_lock(KMutex *m);     // false only when the wait was broken (thread killed)
bool kmutex_trylock(KMutex *m);
void kmutex_unlock(KMutex *m);   // by the owner only; anything else fails the test
KThread *kmutex_owner(const KMutex *m);

struct KMutexGuard {
    explicit KMutexGuard(KMutex &m) : m_(m) { kmutex_lock(&m_); }
    ~KMutexGuard() { kmutex_unlock(&m_); }
    KMutexGuard(const KMutexGuard &) = delete;
    KMutexGuard &operator=(const KMutexGuard &) = delete;
  private:
    KMutex &m_;
};

struct KSem {
    u32 count;
    KWaitQueue waiters;
    u32 magic;
};
void ksem_init(KSem *s, u32 count);
void ksem_destroy(KSem *s);
void ksem_post(KSem *s);
bool ksem_wait(KSem *s);
bool ksem_timed_wait(KSem *s, u64 abs_tick);  // false at the deadline
bool ksem_trywait(KSem *s);
u32 ksem_peek(const KSem *s);

enum : u8 {
    KFLAG_WAIT_AND = 0,  // all bits of the pattern
    KFLAG_WAIT_OR = 1,   // any bit of the pattern
    KFLAG_WAIT_CLR = 2,  // or'ed in: clear the pattern's bits on success
};
struct KFlag {
    u32 value;
    KWaitQueue waiters;
    u32 magic;
};
void kflag_init(KFlag *f);
void kflag_destroy(KFlag *f);
void kflag_setbits(KFlag *f, u32 bits);
void kflag_maskbits(KFlag *f, u32 keep);  // value &= keep
u32 kflag_wait(KFlag *f, u32 pattern, u8 mode);   // the value that satisfied it, 0 if broken
u32 kflag_timed_wait(KFlag *f, u32 pattern, u8 mode, u64 abs_tick);  // 0 at the deadline
u32 kflag_poll(KFlag *f, u32 pattern, u8 mode);   // without waiting; 0 when not satisfied
u32 kflag_peek(const KFlag *f);

struct KCond {
    KMutex *mutex;
    KWaitQueue waiters;
    u32 magic;
};
void kcond_init(KCond *c, KMutex *m);
void kcond_destroy(KCond *c);
bool kcond_wait(KCond *c);                    // mutex held on entry and on return
bool kcond_timed_wait(KCond *c, u64 abs_tick);
void kcond_signal(KCond *c);
void kcond_broadcast(KCond *c);

// ---------------------------------------------------------------------------------------------
// The real-time clock counter and its alarms. Alarm functions run in the tick's deferred
// processing with the scheduler locked, in trigger order (creation order among equals).
struct KAlarm;
using KAlarmFn = void (*)(KAlarm *alarm, uintptr_t data);
struct KAlarm {
    KAlarmFn fn;
    uintptr_t data;
    u64 trigger;   // tick of the next expiry
    u64 interval;  // 0 one-shot
    bool enabled;
    KAlarm *next;  // the counter's list, by trigger
    u32 magic;
    u64 seq;       // creation order: breaks ties between equal triggers
};
u64 kclock_ticks(void);  // the real-time clock counter
void kalarm_create(KAlarm *a, KAlarmFn fn, uintptr_t data);
void kalarm_initialize(KAlarm *a, u64 trigger_tick, u64 interval_ticks);  // sets and enables
void kalarm_enable(KAlarm *a);
void kalarm_disable(KAlarm *a);
void kalarm_delete(KAlarm *a);
u64 kalarm_trigger(const KAlarm *a);

// ---------------------------------------------------------------------------------------------
// Interrupts. Vectors 1 to 15 are the processor's interrupt lines (timer 1 on 8, timer 2 on 9,
// the secondary controller on 12). An interrupt v is taken while v > the processor interrupt
// level, it is unmasked, and it is pending; the highest such vector first. Its ISR runs at once
// at the processor level v, in whatever context the kernel call was made. An ISR must
// acknowledge its line (or mask it) before it returns, else the test fails: the line would
// interrupt again for ever. A pending line with no object attached is dropped.
// Alarms: an alarm whose trigger has passed fires at the next tick; a periodic alarm keeps its
// phase (trigger + n * interval) and skips expiries already past.
enum : u32 {
    KINTR_HANDLED = 1,
    KINTR_CALL_DSR = 2,
};
constexpr u32 KINTR_VECTORS = 16;
using KIsr = u32 (*)(u32 vector, uintptr_t data);
using KDsr = void (*)(u32 vector, u32 count, uintptr_t data);
struct KInterrupt {
    u32 vector;
    u32 priority;
    uintptr_t data;
    KIsr isr;
    KDsr dsr;
    u32 dsr_count;  // ISR requests not yet served by the DSR
    bool dsr_queued;
    bool attached;
    KInterrupt *dsr_next;
    u32 magic;
};
void kintr_create(u32 vector, u32 priority, uintptr_t data, KIsr isr, KDsr dsr, KInterrupt *obj);
void kintr_delete(KInterrupt *obj);  // detaches when attached
void kintr_attach(KInterrupt *obj);  // one object per vector: detach the old one first
void kintr_detach(KInterrupt *obj);
KInterrupt *kintr_attached(u32 vector);  // null when none
void kintr_mask(u32 vector);
void kintr_unmask(u32 vector);
void kintr_acknowledge(u32 vector);  // clears the pending bit
void kintr_configure(u32 vector, bool level, bool up);
u32 kintr_disable(void);         // sets level 15 and returns the previous level
void kintr_restore(u32 level);   // may take pending interrupts
void kintr_set_level(u32 level);
u32 kintr_level(void);           // the processor interrupt level, 0 to 15
bool kintr_in_isr(void);         // inside an ISR
bool kintr_in_dsr(void);         // inside a DSR or an alarm function

struct KIntrGuard {  // masks interrupts for a scope
    KIntrGuard() : old_(kintr_disable()) {}
    ~KIntrGuard() { kintr_restore(old_); }
    KIntrGuard(const KIntrGuard &) = delete;
    KIntrGuard &operator=(const KIntrGuard &) = delete;
  private:
    u32 old_;
};

// The kernel's own tick interrupt on vector 8: its ISR acknowledges and asks for the DSR, whose
// tick processing advances the counter and runs alarms. Firmware that replaces the ISR attaches
// its own object on vector 8 with kclock_dsr as the DSR (after kintr_detach(kclock_interrupt())).
KInterrupt *kclock_interrupt(void);
void kclock_dsr(u32 vector, u32 count, uintptr_t data);

// ---------------------------------------------------------------------------------------------
// Processor traps. A host SIGSEGV, SIGBUS, SIGILL or SIGFPE in a kernel thread enters the
// handler of exception vector 16 + trap type, as a processor trap would.
enum : u32 {
    KTRAP_INSTRUCTION_ACCESS = 0x01,
    KTRAP_ILLEGAL_INSTRUCTION = 0x02,
    KTRAP_PRIVILEGED_INSTRUCTION = 0x03,
    KTRAP_FP_DISABLED = 0x04,
    KTRAP_WINDOW_OVERFLOW = 0x05,
    KTRAP_WINDOW_UNDERFLOW = 0x06,
    KTRAP_MEM_ADDRESS_NOT_ALIGNED = 0x07,
    KTRAP_FP_EXCEPTION = 0x08,
    KTRAP_DATA_ACCESS = 0x09,
    KTRAP_TAG_OVERFLOW = 0x0A,
    KTRAP_DIVISION_BY_ZERO = 0x2A,  // delivered on vector 16 + KTRAP_FP_EXCEPTION
};
constexpr u32 KEXC_VECTOR_FIRST = 16;
constexpr u32 KEXC_VECTOR_LAST = 26;
// The handler runs on the faulting context's alternate signal stack and should not return: it
// ends the thread (kthread_exit) or the boot; a handler that returns fails the test. With no
// handler the trap is printed and the process aborts.
struct KTrapInfo {
    u32 trap_type;        // KTRAP_...
    int host_signal;      // SIGSEGV, ...
    uintptr_t pc;         // instruction address
    uintptr_t sp;         // stack pointer
    uintptr_t fp;         // frame pointer: start of the back-trace walk
    uintptr_t fault_address;
    uintptr_t regs[16];   // the host's general registers in its own numbering: rax rcx rdx rbx
                          // rsp rbp rsi rdi r8 .. r15
};
using KExcHandler = void (*)(uintptr_t data, u32 vector, const KTrapInfo *info);
void kexc_set_handler(u32 vector, KExcHandler fn, uintptr_t data);  // vector 16..26
KExcHandler kexc_handler(u32 vector);

// ---------------------------------------------------------------------------------------------
// The seam below the firmware: what device models and the host side use.

// The hardware clock in virtual nanoseconds since power-on.
u64 khw_now_ns(void);

// A hardware event: fn(data) runs at the given virtual time, in the controller's context with
// interrupts taken afterwards. Device models use these for busy times, timers and pacing.
struct KHwEvent {
    void (*fn)(uintptr_t data);
    uintptr_t data;
    u64 due_ns;
    u64 seq;
    bool armed;
    KHwEvent *next;
    const char *name;
};
void khw_event_init(KHwEvent *e, const char *name, void (*fn)(uintptr_t), uintptr_t data);
void khw_event_at(KHwEvent *e, u64 due_ns);  // re-arms when already armed
void khw_event_cancel(KHwEvent *e);
bool khw_event_armed(const KHwEvent *e);
u64 khw_next_event_ns(void);  // due time of the earliest armed event; UINT64_MAX when none

// Interrupt lines: a device model raises and lowers its line; the pending bit stays until
// acknowledged. The LEON2 interrupt controller's registers read and write this state.
void kirq_raise(u32 vector);
bool kirq_pending(u32 vector);
u32 kirq_pending_word(void);   // bit v set: vector v pending
u32 kirq_mask_word(void);      // bit v set: vector v unmasked
void kirq_set_mask_word(u32 mask);
void kirq_set_pending_word(u32 pending);

// A running thread spends CPU time without a kernel object to wait on (a busy-wait on a device
// or on the hardware counter): virtual time moves to the target, hardware events due on the way
// fire, and interrupts are taken as the interrupt level allows (which may switch threads: the
// consumer stays ready and goes on consuming when it runs again). A consumption that reaches the
// end of a kernel_advance (or any consumption in kernel_run_until_blocked) hands back to the
// controller and goes on at the next run. In real-time mode it also waits for the wall clock.
// From an ISR, DSR or hardware event it only moves time and fires events.
void kcpu_consume_until_ns(u64 target_ns);
void kcpu_consume_ns(u64 ns);

// Host input (a UART's pseudo-terminal, a socket): a host thread hands a function to the
// kernel, which runs it in the controller's context at its next opportunity (the idle loop, or
// the running thread's next kernel call), like a hardware event due now: kthread_self() is null
// there and it may post, set and raise, never wait. Safe to call from any host thread; in
// real-time mode it wakes the idle loop.
void khost_post(void (*fn)(uintptr_t data), uintptr_t data);

// ---------------------------------------------------------------------------------------------
// Running the kernel (the board's start-up and the tests).
enum class KClockMode : u8 { SIMULATED, REAL_TIME };
struct KConfig {
    KClockMode mode = KClockMode::SIMULATED;
    bool trace = false;            // record the switch trace
    bool builtin_tick = true;      // the kernel raises vector 8 every 10 ms itself; the board
                                   // bring-up clears it and its timer-1 model does it instead
    bool one_host_cpu = true;      // host-thread switching only: kernel threads and the
                                   // controller share the host CPU that kernel_init runs on, so
                                   // a switch is one host context switch, not a wake-up on
                                   // another CPU (about 4x faster); fibers share one anyway
};
// kernel_init: before anything else; resets every kernel object list, installs the trap
// handlers and attaches the clock's interrupt object on vector 8 (unmasked; every other line
// starts masked). kernel_shutdown, from the controller: ends every thread (as kthread_kill),
// restores the signal handlers; the process may init again, and thread objects of the old
// kernel are dead.
void kernel_init(const KConfig &cfg);
void kernel_shutdown(void);
// true between kernel_init and kernel_shutdown (a host tool inits only a kernel not yet up).
bool kernel_inited(void);

// The start of the scheduler: runs until kernel_stop() is called (by any thread, DSR or host
// post). In simulated mode with nothing left to do (no ready thread and no hardware event) it
// returns too.
void kernel_run(void);
void kernel_stop(void);

// Test API: run ready threads until every thread is blocked or consuming CPU (time does not
// move); run for ms of virtual time (threads, events and interrupts as they come due, up to and
// including the end: threads an event at the end readies run before the call returns). A
// kernel_stop ends either early.
void kernel_run_until_blocked(void);
void kernel_advance_ms(u64 ms);
void kernel_advance_ns(u64 ns);

// The switch trace: one entry each time a different thread (or the controller, named "idle")
// starts running. Kept only with KConfig::trace.
struct KTraceEntry {
    u64 time_ns;
    const char *name;  // thread name, "idle" for the controller
};
size_t kernel_trace_size(void);
const KTraceEntry *kernel_trace(void);
void kernel_trace_clear(void);

// A test failure of the stand-in (a blocking call from a DSR, an unlock by a non-owner, a
// deleted object in use): reported on stderr and the process aborts, so tests see it loudly.
[[noreturn]] void kernel_fail(const char *what);
