// platform/kernel/kernel_trap.cpp: host signals as processor traps. A SIGSEGV, SIGBUS, SIGILL or
// SIGFPE enters the handler of exception vector 16 + trap type on the alternate signal stack of
// the context it hit, with the registers the host saved.
#include "platform/kernel/kernel_internal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int KTRAP_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t KALTSTACK_BYTES = 64 * 1024;

struct sigaction g_old_actions[sizeof KTRAP_SIGNALS / sizeof KTRAP_SIGNALS[0]];
void *g_ctl_altstack;
stack_t g_ctl_old_altstack;

u32 trap_type_of(int sig, const siginfo_t *si, uintptr_t pc) {
    switch (sig) {
    case SIGSEGV:
        return reinterpret_cast<uintptr_t>(si->si_addr) == pc ? KTRAP_INSTRUCTION_ACCESS
                                                              : KTRAP_DATA_ACCESS;
    case SIGBUS:
        return KTRAP_MEM_ADDRESS_NOT_ALIGNED;
    case SIGILL:
        return si->si_code == ILL_PRVOPC ? KTRAP_PRIVILEGED_INSTRUCTION
                                         : KTRAP_ILLEGAL_INSTRUCTION;
    default:  // SIGFPE
        return si->si_code == FPE_INTDIV ? KTRAP_DIVISION_BY_ZERO : KTRAP_FP_EXCEPTION;
    }
}

void write_str(const char *s) {
    ssize_t rc = write(STDERR_FILENO, s, std::strlen(s));
    (void)rc;
}

void trap_signal(int sig, siginfo_t *si, void *ctx) {
    const auto *uc = static_cast<const ucontext_t *>(ctx);
    const greg_t *r = uc->uc_mcontext.gregs;
    KTrapInfo info{};
    info.host_signal = sig;
    info.pc = static_cast<uintptr_t>(r[REG_RIP]);
    info.sp = static_cast<uintptr_t>(r[REG_RSP]);
    info.fp = static_cast<uintptr_t>(r[REG_RBP]);
    info.fault_address = reinterpret_cast<uintptr_t>(si->si_addr);
    // The processor's own register numbering: rax rcx rdx rbx rsp rbp rsi rdi r8 .. r15.
    constexpr int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                               REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                               REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 16; ++i) {
        info.regs[i] = static_cast<uintptr_t>(r[order[i]]);
    }
    info.trap_type = trap_type_of(sig, si, info.pc);
    const u32 vector = KEXC_VECTOR_FIRST + (info.trap_type == KTRAP_DIVISION_BY_ZERO
                                                ? KTRAP_FP_EXCEPTION
                                                : info.trap_type);
    const KExcSlot slot = g_k.exc[vector - KEXC_VECTOR_FIRST];
    if (slot.fn == nullptr) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "kernel: trap 0x%02x (host signal %d) in %s at pc 0x%lx, address 0x%lx, "
                      "and no handler on vector %u\n",
                      info.trap_type, sig, g_k.current != nullptr ? g_k.current->name : "idle",
                      static_cast<unsigned long>(info.pc),
                      static_cast<unsigned long>(info.fault_address), vector);
        write_str(line);
        std::abort();
    }
    slot.fn(slot.data, vector, &info);
    kernel_fail("a trap handler returned; it must end the thread or the boot");
}

}  // namespace

size_t kaltstack_bytes(void) { return KALTSTACK_BYTES; }

void *kaltstack_new(void) {
    void *p = std::malloc(KALTSTACK_BYTES);
    if (p == nullptr) {
        kfail("no memory for an alternate signal stack");
    }
    return p;
}

void ktrap_install(void) {
    struct sigaction sa {};
    sa.sa_sigaction = trap_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof KTRAP_SIGNALS / sizeof KTRAP_SIGNALS[0]; ++i) {
        sigaction(KTRAP_SIGNALS[i], &sa, &g_old_actions[i]);
    }
    g_ctl_altstack = kaltstack_new();
    stack_t ss{};
    ss.ss_sp = g_ctl_altstack;
    ss.ss_size = KALTSTACK_BYTES;
    sigaltstack(&ss, &g_ctl_old_altstack);
}

void ktrap_remove(void) {
    for (size_t i = 0; i < sizeof KTRAP_SIGNALS / sizeof KTRAP_SIGNALS[0]; ++i) {
        sigaction(KTRAP_SIGNALS[i], &g_old_actions[i], nullptr);
    }
    if ((g_ctl_old_altstack.ss_flags & SS_DISABLE) != 0 || g_ctl_old_altstack.ss_sp == nullptr) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    } else {
        sigaltstack(&g_ctl_old_altstack, nullptr);
    }
    std::free(g_ctl_altstack);
    g_ctl_altstack = nullptr;
}

void kexc_set_handler(u32 vector, KExcHandler fn, uintptr_t data) {
    kinit_check("kexc_set_handler");
    if (vector < KEXC_VECTOR_FIRST || vector > KEXC_VECTOR_LAST) {
        kfail("kexc_set_handler: vector %u is not an exception vector (16 to 26)", vector);
    }
    g_k.exc[vector - KEXC_VECTOR_FIRST] = {fn, data};
}

KExcHandler kexc_handler(u32 vector) {
    kinit_check("kexc_handler");
    if (vector < KEXC_VECTOR_FIRST || vector > KEXC_VECTOR_LAST) {
        return nullptr;
    }
    return g_k.exc[vector - KEXC_VECTOR_FIRST].fn;
}
