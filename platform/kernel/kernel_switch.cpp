// platform/kernel/kernel_switch.cpp: the host side of a context switch. Two ways behind one
// interface (kernel_internal.h, "Host contexts"):
//
//   fibers (x86-64): every kernel thread runs on the host thread that called kernel_init; a switch
//     saves the callee-saved registers and the floating-point control words on the running stack,
//     stores the stack pointer and loads the next context's (about 20 ns a round trip);
//   thread handoff (any other host, or RADIO_KERNEL_THREAD_HANDOFF=ON): every kernel thread is a
//     host thread on its own stack, and a switch posts the next context's host semaphore and waits
//     on its own (about 2.5 us a round trip).
//
// Either way exactly one context runs at a time, so the kernel's state needs no lock.
#include "platform/kernel/kernel_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>

#if KERNEL_ASAN
#include <sanitizer/common_interface_defs.h>
#define KCTX_ASAN 1
#else
#define KCTX_ASAN 0
#endif

#if KERNEL_FIBERS

// kctx_swap(save, load): pushes rbp, rbx, r12-r15 and the MXCSR and x87 control words on the
// running stack, stores rsp in *save, loads load into rsp and pops the same from there.
// kctx_start: where a new context's first swap returns to: r12 holds the thread, r13 the entry.
extern "C" void kctx_swap(void **save, void *load);
extern "C" void kctx_start(void);

asm(R"(
    .text
    .globl kctx_swap
    .type kctx_swap, @function
    .p2align 4
kctx_swap:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    pushq %r12
    .cfi_adjust_cfa_offset 8
    pushq %r13
    .cfi_adjust_cfa_offset 8
    pushq %r14
    .cfi_adjust_cfa_offset 8
    pushq %r15
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size kctx_swap, .-kctx_swap

    .globl kctx_start
    .type kctx_start, @function
    .p2align 4
kctx_start:
    .cfi_startproc
    .cfi_undefined rip
    xorl %ebp, %ebp
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size kctx_start, .-kctx_start
)");

namespace {

// The saved frame kctx_swap leaves on a stack, lowest address first.
struct SwapFrame {
    u32 mxcsr;
    u16 fpu_cw;
    u16 pad;
    uintptr_t r15, r14, r13, r12, rbx, rbp, rip;
};
static_assert(sizeof(SwapFrame) == 64);

void *g_ctl_sp;  // the controller's stack pointer while a kernel thread runs
#if KCTX_ASAN
const void *g_ctl_stack_bottom;  // learnt at the controller's first switch away
size_t g_ctl_stack_size;
#endif

void **sp_slot(KThreadImpl *t) { return t != nullptr ? &t->fiber_sp : &g_ctl_sp; }

#if KCTX_ASAN
void stack_bounds(const KThreadImpl *t, const void **bottom, size_t *size) {
    if (t != nullptr) {
        *bottom = t->stack_base;
        *size = t->stack_bytes;
    } else {
        *bottom = g_ctl_stack_bottom;
        *size = g_ctl_stack_size;
    }
}

// The first half of a switch under AddressSanitizer: it learns where the next stack is.
void asan_leave(void **fake_stack, const KThreadImpl *to) {
    const void *bottom = nullptr;
    size_t size = 0;
    stack_bounds(to, &bottom, &size);
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
}

// The second half, on the new stack; from is the context left. The controller's stack bounds
// are whatever AddressSanitizer knew when it first left it.
void asan_arrive(void *fake_stack, const KThreadImpl *from) {
    const void *old_bottom = nullptr;
    size_t old_size = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &old_bottom, &old_size);
    if (from == nullptr && g_ctl_stack_bottom == nullptr) {
        g_ctl_stack_bottom = old_bottom;
        g_ctl_stack_size = old_size;
    }
}
#endif

KThreadImpl *g_from;  // the context that switched last, for the arriving side

// A new context's first code, on its own stack.
void fiber_main(KThreadImpl *me) {
#if KCTX_ASAN
    asan_arrive(nullptr, g_from);
#endif
    kthread_main(me);
    kernel_fail("a thread's host context ran past its end");
}

}  // namespace

void kctx_init(void) {
    g_ctl_sp = nullptr;
#if KCTX_ASAN
    g_ctl_stack_bottom = nullptr;
    g_ctl_stack_size = 0;
#endif
}

void kctx_shutdown(void) {}

void kctx_create(KThreadImpl *t) {
    auto top = reinterpret_cast<uintptr_t>(t->stack_base) + t->stack_bytes;
    top &= ~static_cast<uintptr_t>(15);
    // kctx_start is entered with rsp 16-aligned, as its call to fiber_main wants.
    auto *f = reinterpret_cast<SwapFrame *>(top - 16 - sizeof(SwapFrame));
    *f = SwapFrame{};
    f->mxcsr = __builtin_ia32_stmxcsr();
    u16 cw = 0;
    asm volatile("fnstcw %0" : "=m"(cw));
    f->fpu_cw = cw;
    f->r12 = reinterpret_cast<uintptr_t>(t);
    f->r13 = reinterpret_cast<uintptr_t>(&fiber_main);
    f->rip = reinterpret_cast<uintptr_t>(&kctx_start);
    t->fiber_sp = f;
}

void kctx_switch(KThreadImpl *from, KThreadImpl *to) {
    g_from = from;
#if KCTX_ASAN
    void *fake_stack = nullptr;
    asan_leave(&fake_stack, to);
    kctx_swap(sp_slot(from), *sp_slot(to));
    asan_arrive(fake_stack, g_from);
#else
    kctx_swap(sp_slot(from), *sp_slot(to));
#endif
}

void kctx_end(KThreadImpl *me, KThreadImpl *to) {
    g_from = me;
#if KCTX_ASAN
    asan_leave(nullptr, to);  // null: this stack is done with
#endif
    void *dead_sp = nullptr;
    kctx_swap(&dead_sp, *sp_slot(to));
    kernel_fail("an ended thread ran again");
}

void kctx_free(KThreadImpl *t) { t->fiber_sp = nullptr; }

bool kctx_one_host_thread(void) { return true; }

#else  // the thread handoff

namespace {

sem_t g_ctl_baton;

sem_t *baton_of(KThreadImpl *t) { return t != nullptr ? &t->baton : &g_ctl_baton; }

void baton_wait(KThreadImpl *t) {
    while (sem_wait(baton_of(t)) != 0) {
        if (errno != EINTR) {
            kfail("baton wait failed: %s", std::strerror(errno));
        }
    }
}

void baton_post(KThreadImpl *t) { sem_post(baton_of(t)); }

// A thread that ended and handed over: its host thread is still on its way out, on the stack the
// thread's owner may free or reuse as soon as the kernel says the thread ended. So whichever
// context runs next waits for that exit before it does anything else.
KThreadImpl *g_exiting;

void reap_exited(void) {
    if (KThreadImpl *t = g_exiting) {
        g_exiting = nullptr;
        pthread_join(t->host, nullptr);
        t->host_joined = true;
    }
}

void *thread_trampoline(void *arg) {
    auto *me = static_cast<KThreadImpl *>(arg);
    stack_t ss{};
    ss.ss_sp = me->altstack;
    ss.ss_size = kaltstack_bytes();
    sigaltstack(&ss, nullptr);
    baton_wait(me);
    reap_exited();
    kthread_main(me);
    return nullptr;
}

}  // namespace

void kctx_init(void) {
    sem_init(&g_ctl_baton, 0, 0);
    if (g_k.cfg.one_host_cpu) {
        const int cpu = sched_getcpu();
        CPU_ZERO(&g_k.host_cpu);
        CPU_SET(cpu >= 0 ? cpu : 0, &g_k.host_cpu);
        g_k.pinned =
            pthread_getaffinity_np(pthread_self(), sizeof g_k.ctl_old_affinity,
                                   &g_k.ctl_old_affinity) == 0 &&
            pthread_setaffinity_np(pthread_self(), sizeof g_k.host_cpu, &g_k.host_cpu) == 0;
    }
}

void kctx_shutdown(void) {
    if (g_k.pinned) {
        pthread_setaffinity_np(pthread_self(), sizeof g_k.ctl_old_affinity, &g_k.ctl_old_affinity);
    }
    sem_destroy(&g_ctl_baton);
}

void kctx_create(KThreadImpl *t) {
    t->altstack = kaltstack_new();
    t->host_joined = false;
    sem_init(&t->baton, 0, 0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, t->stack_base, t->stack_bytes);
    if (g_k.pinned) {
        pthread_attr_setaffinity_np(&attr, sizeof g_k.host_cpu, &g_k.host_cpu);
    }
    const int rc = pthread_create(&t->host, &attr, thread_trampoline, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        kfail("kthread_create %s: pthread_create: %s", t->name, std::strerror(rc));
    }
    char host_name[16];
    std::snprintf(host_name, sizeof host_name, "%s", t->name);
    pthread_setname_np(t->host, host_name);
}

void kctx_switch(KThreadImpl *from, KThreadImpl *to) {
    baton_post(to);
    baton_wait(from);
    reap_exited();
}

void kctx_end(KThreadImpl *me, KThreadImpl *to) {
    (void)me;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    g_exiting = me;
    baton_post(to);
    // the host thread returns from its trampoline; the next context joins it
}

void kctx_free(KThreadImpl *t) {
    if (!t->host_joined) {
        pthread_join(t->host, nullptr);
    }
    sem_destroy(&t->baton);
    std::free(t->altstack);
    t->altstack = nullptr;
}

bool kctx_one_host_thread(void) { return false; }

#endif
