// tests/platform/kernel/kernel_trap_test.cpp: host faults in kernel threads enter the handler of
// their exception vector with the trap type and the registers.
#include "tests/platform/kernel/kernel_fixture.h"

#include <csignal>

// Faults must reach the kernel's handlers, not the sanitizer's.
extern "C" const char *__asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}

namespace {

#define KTEST_NO_SANITIZE __attribute__((noinline, no_sanitize_address, no_sanitize_undefined))

KTEST_NO_SANITIZE void null_write() {
    volatile int *volatile p = nullptr;
    *p = 1;
}

KTEST_NO_SANITIZE void jump_to_nowhere() {
    void (*volatile f)() = reinterpret_cast<void (*)()>(0x10);
    f();
}

KTEST_NO_SANITIZE void divide_by_zero() {
    volatile int zero = 0;
    volatile int x = 7 / zero;
    (void)x;
}

KTEST_NO_SANITIZE void illegal_instruction() { __builtin_trap(); }

void bus_error() { raise(SIGBUS); }

struct TrapCase {
    const char *name;
    void (*fault)();
    int signal;
    u32 vector;
    u32 trap_type;
};

const TrapCase kTrapCases[] = {
    {"null_write", null_write, SIGSEGV, 16 + KTRAP_DATA_ACCESS, KTRAP_DATA_ACCESS},
    {"jump_to_nowhere", jump_to_nowhere, SIGSEGV, 16 + KTRAP_INSTRUCTION_ACCESS,
     KTRAP_INSTRUCTION_ACCESS},
    {"divide_by_zero", divide_by_zero, SIGFPE, 16 + KTRAP_FP_EXCEPTION, KTRAP_DIVISION_BY_ZERO},
    {"illegal_instruction", illegal_instruction, SIGILL, 16 + KTRAP_ILLEGAL_INSTRUCTION,
     KTRAP_ILLEGAL_INSTRUCTION},
    {"bus_error", bus_error, SIGBUS, 16 + KTRAP_MEM_ADDRESS_NOT_ALIGNED,
     KTRAP_MEM_ADDRESS_NOT_ALIGNED},
};

struct Seen {
    u32 vector;
    KTrapInfo info;
    KThread *thread;
    int calls;
};

// Records the trap and ends the thread that took it, as the crash recorder ends a boot.
void record_and_end(uintptr_t data, u32 vector, const KTrapInfo *info) {
    auto *seen = reinterpret_cast<Seen *>(data);
    seen->vector = vector;
    seen->info = *info;
    seen->thread = kthread_self();
    ++seen->calls;
    kthread_exit();
}

class Trap : public KernelTest, public testing::WithParamInterface<TrapCase> {};

TEST_P(Trap, EntersTheHandlerOfItsVector) {
    const TrapCase &c = GetParam();
    Seen seen{};
    for (u32 v = KEXC_VECTOR_FIRST; v <= KEXC_VECTOR_LAST; ++v) {
        kexc_set_handler(v, record_and_end, reinterpret_cast<uintptr_t>(&seen));
    }
    KThread *t = spawn("faulty", 5, [&] {
        note("before");
        c.fault();
        note("after");
    });
    kernel_run_until_blocked();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.vector, c.vector);
    EXPECT_EQ(seen.info.trap_type, c.trap_type);
    EXPECT_EQ(seen.info.host_signal, c.signal);
    EXPECT_EQ(seen.thread, t);
    KThreadInfo ti{};
    ASSERT_TRUE(kthread_info(t, &ti));
    const auto lo = reinterpret_cast<uintptr_t>(ti.stack_base);
    const uintptr_t hi = lo + ti.stack_bytes;
    EXPECT_TRUE(seen.info.sp >= lo && seen.info.sp < hi) << "the faulting stack, not the signal's";
    EXPECT_TRUE(seen.info.fp >= lo && seen.info.fp < hi);
    EXPECT_EQ(seen.info.regs[4], seen.info.sp) << "rsp is register 4";
    EXPECT_NE(seen.info.pc, 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"before"}));
    EXPECT_EQ(ti.state, KThreadState::ENDED);

    // The kernel goes on after the trap.
    spawn("next", 5, [&] { note("next"); });
    kernel_run_until_blocked();
    EXPECT_EQ(log.back(), "next");
}

INSTANTIATE_TEST_SUITE_P(Kernel, Trap, testing::ValuesIn(kTrapCases),
                         [](const auto &p) { return std::string(p.param.name); });

// Traps in two threads one after the other, while a third waits in the middle of its work: each
// handler sees the registers of the thread that trapped, and the waiting thread goes on.
TEST_F(KernelTest, TrapsInTurnReportTheirOwnThreadAndSpareTheOthers) {
    struct Record {
        KThread *thread;
        uintptr_t sp;
    };
    static std::vector<Record> records;
    records.clear();
    for (u32 v = KEXC_VECTOR_FIRST; v <= KEXC_VECTOR_LAST; ++v) {
        kexc_set_handler(v, [](uintptr_t, u32, const KTrapInfo *info) {
            records.push_back({kthread_self(), info->sp});
            kthread_exit();
        }, 0);
    }
    KSem go;
    ksem_init(&go, 0);
    int waiter_sum = 0;
    spawn("waiter", 4, [&] {
        volatile int partial = 40;
        ksem_wait(&go);
        waiter_sum = partial + 2;
    });
    KThread *first = spawn("first", 5, [] { null_write(); });
    KThread *second = spawn("second", 6, [] { divide_by_zero(); });
    kernel_run_until_blocked();
    ASSERT_EQ(records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        KThread *t = i == 0 ? first : second;
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].thread, t);
        KThreadInfo ti{};
        ASSERT_TRUE(kthread_info(t, &ti));
        const auto lo = reinterpret_cast<uintptr_t>(ti.stack_base);
        EXPECT_TRUE(records[i].sp >= lo && records[i].sp < lo + ti.stack_bytes);
        EXPECT_EQ(ti.state, KThreadState::ENDED);
    }
    ksem_post(&go);
    kernel_run_until_blocked();
    EXPECT_EQ(waiter_sum, 42);
}

TEST_F(KernelTest, FaultAddressOfADataAccessIsTheAddressTouched) {
    Seen seen{};
    kexc_set_handler(16 + KTRAP_DATA_ACCESS, record_and_end, reinterpret_cast<uintptr_t>(&seen));
    spawn("faulty", 5, [] { null_write(); });
    kernel_run_until_blocked();
    EXPECT_EQ(seen.info.fault_address, 0u);
    EXPECT_NE(seen.info.pc, seen.info.fault_address);
}

using KernelDeathTest = KernelTest;

TEST_F(KernelDeathTest, TrapWithoutHandlerAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    spawn("faulty", 5, [] { divide_by_zero(); });
    EXPECT_DEATH(kernel_run_until_blocked(), "kernel: trap 0x2a .* in faulty .* vector 24");
}

TEST_F(KernelDeathTest, HandlerThatEndsTheBootLeavesWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kexc_set_handler(16 + KTRAP_DATA_ACCESS,
                     [](uintptr_t, u32 vector, const KTrapInfo *) { _exit(static_cast<int>(vector)); },
                     0);
    spawn("faulty", 5, [] { null_write(); });
    EXPECT_EXIT(kernel_run_until_blocked(), testing::ExitedWithCode(16 + KTRAP_DATA_ACCESS), "");
}

}  // namespace
