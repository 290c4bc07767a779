// tests/platform/kernel/kernel_sched_test.cpp: priorities, preemption, the scheduler lock,
// suspension, delays, CPU consumption, kill and delete, and a repeatable schedule.
#include "tests/platform/kernel/kernel_fixture.h"

#include <cfenv>

namespace {

using Lines = std::vector<std::string>;

// --- preemption at a post ------------------------------------------------------------------------

struct PostCase {
    const char *name;
    u32 poster_prio;
    u32 waiter_prio;
    Lines expected;
};

class PreemptAtPost : public KernelTest, public testing::WithParamInterface<PostCase> {};

TEST_P(PreemptAtPost, WaiterRunsAtOnceOnlyWhenHigher) {
    const PostCase &c = GetParam();
    KSem s;
    ksem_init(&s, 0);
    spawn("waiter", c.waiter_prio, [&] {
        ksem_wait(&s);
        note("woken");
    });
    kernel_run_until_blocked();
    spawn("poster", c.poster_prio, [&] {
        note("post");
        ksem_post(&s);
        note("after post");
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, c.expected);
}

const PostCase kPostCases[] = {
    {"higher_waiter", 10, 5, {"post", "woken", "after post"}},
    {"lower_waiter", 10, 15, {"post", "after post", "woken"}},
    {"equal_waiter", 10, 10, {"post", "after post", "woken"}},
};
INSTANTIATE_TEST_SUITE_P(Kernel, PreemptAtPost, testing::ValuesIn(kPostCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(KernelTest, EqualPrioritiesTakeTurnsInArrivalOrderOnYield) {
    for (const char *name : {"a", "b", "c"}) {
        spawn(name, 10, [this, name] {
            for (int i = 0; i < 2; ++i) {
                note(std::string(name) + std::to_string(i));
                kthread_yield();
            }
        });
    }
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"a0", "b0", "c0", "a1", "b1", "c1"}));
}

TEST_F(KernelTest, PreemptedThreadResumesBeforeItsEquals) {
    KSem s;
    ksem_init(&s, 0);
    spawn("high", 1, [&] {
        ksem_wait(&s);
        note("high");
    });
    kernel_run_until_blocked();
    spawn("first", 10, [&] {
        note("first starts");
        ksem_post(&s);  // preempted here, stays first of its priority
        note("first ends");
    });
    spawn("second", 10, [&] { note("second"); });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"first starts", "high", "first ends", "second"}));
}

// --- the scheduler lock --------------------------------------------------------------------------

TEST_F(KernelTest, SchedLockDefersPreemptionAndDsrUntilUnlock) {
    KSem s;
    ksem_init(&s, 0);
    KInterrupt intr;
    struct Ctx {
        KernelTest *t;
    } ctx{this};
    kintr_create(
        5, 0, reinterpret_cast<uintptr_t>(&ctx),
        [](u32 v, uintptr_t d) -> u32 {
            reinterpret_cast<Ctx *>(d)->t->note("isr");
            kintr_acknowledge(v);
            return KINTR_HANDLED | KINTR_CALL_DSR;
        },
        [](u32, u32 count, uintptr_t d) {
            reinterpret_cast<Ctx *>(d)->t->note("dsr x" + std::to_string(count) + " lock " +
                                                std::to_string(ksched_lock_count()));
        },
        &intr);
    kintr_attach(&intr);
    kintr_unmask(5);
    spawn("high", 1, [&] {
        ksem_wait(&s);
        note("high");
    });
    kernel_run_until_blocked();
    spawn("low", 20, [&] {
        ksched_lock();
        ksem_post(&s);  // high is ready but must wait
        kirq_raise(5);
        kthread_yield();  // a kernel call: the ISR runs at once, the DSR waits
        note("still locked");
        ksched_unlock();
        note("unlocked");
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"isr", "still locked", "dsr x1 lock 1", "high", "unlocked"}));
}

TEST_F(KernelTest, ThreadBlockingWithLockHeldGetsItsCountBack) {
    KSem s;
    ksem_init(&s, 0);
    spawn("holder", 5, [&] {
        ksched_lock();
        ksched_lock();
        ksem_wait(&s);
        note("holder count " + std::to_string(ksched_lock_count()));
        ksched_unlock();
        ksched_unlock();
    });
    spawn("other", 10, [&] {
        note("other count " + std::to_string(ksched_lock_count()));
        ksem_post(&s);
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"other count 0", "holder count 2"}));
}

// --- suspension and priorities --------------------------------------------------------------------

TEST_F(KernelTest, SuspendCountsNest) {
    KThread *t = spawn("t", 5, [&] { note("ran"); }, false);
    EXPECT_EQ(state_of(t), KThreadState::SUSPENDED);
    kthread_suspend(t);
    kthread_resume(t);
    kernel_run_until_blocked();
    EXPECT_TRUE(log.empty()) << "one resume of two suspensions must not start it";
    kthread_resume(t);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"ran"}));
    EXPECT_EQ(state_of(t), KThreadState::ENDED);
}

TEST_F(KernelTest, RaisingAWaitersPriorityMovesItUpTheQueue) {
    KSem s;
    ksem_init(&s, 0);
    spawn("a", 10, [&] { ksem_wait(&s), note("a"); });
    KThread *b = spawn("b", 10, [&] { ksem_wait(&s), note("b"); });
    kernel_run_until_blocked();
    kthread_set_priority(b, 3);
    ksem_post(&s);
    ksem_post(&s);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"b", "a"}));
}

TEST_F(KernelTest, ThreadsIterateInCreationOrder) {
    spawn("one", 5, [] {}, false);
    spawn("two", 1, [] {}, false);
    Lines names;
    for (KThread *t = kthread_next(nullptr); t != nullptr; t = kthread_next(t)) {
        KThreadInfo info{};
        ASSERT_TRUE(kthread_info(t, &info));
        names.push_back(info.name);
    }
    EXPECT_EQ(names, (Lines{"one", "two"}));
}

TEST_F(KernelTest, SelfAndEntryDataNameTheRunningThread) {
    KThread *seen = nullptr;
    uintptr_t data = 0;
    KThread *t = spawn("me", 5, [&] {
        seen = kthread_self();
        data = kthread_entry_data(kthread_self());
    });
    EXPECT_EQ(kthread_self(), nullptr) << "the controller is no kernel thread";
    kernel_run_until_blocked();
    EXPECT_EQ(seen, t);
    EXPECT_EQ(data, kthread_entry_data(t));
}

// The floating-point rounding mode belongs to the thread that set it, as the processor's
// floating-point state register does; the callee-saved registers carry a value across a switch.
TEST_F(KernelTest, EachThreadKeepsItsRoundingModeAndRegistersAcrossSwitches) {
    KSem to_b, to_a;
    ksem_init(&to_b, 0);
    ksem_init(&to_a, 0);
    int a_mode = -1, b_mode = -1;
    double a_result = 0;
    spawn("a", 5, [&] {
        std::fesetround(FE_UPWARD);
        volatile double third = 1.0;
        ksem_post(&to_b);
        ksem_wait(&to_a);  // b runs meanwhile
        a_mode = std::fegetround();
        a_result = third / 3.0;
        std::fesetround(FE_TONEAREST);
    });
    spawn("b", 6, [&] {
        ksem_wait(&to_b);
        b_mode = std::fegetround();
        ksem_post(&to_a);
    });
    kernel_run_until_blocked();
    EXPECT_EQ(a_mode, FE_UPWARD);
    EXPECT_EQ(b_mode, FE_TONEAREST) << "b starts with the mode of its creation";
    EXPECT_GT(a_result, 1.0 / 3.0) << "rounded up";
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "the controller's own";
}

TEST_F(KernelTest, StackMonitorSeesDeepestUse) {
    size_t before = 0;
    KThread *t = spawn("deep", 5, [] {
        volatile u8 big[24 * 1024];
        for (size_t i = 0; i < sizeof big; i += 64) {
            big[i] = 1;
        }
    }, false);
    KThreadInfo info{};
    ASSERT_TRUE(kthread_info(t, &info));
    before = info.stack_used_bytes;
    kthread_resume(t);
    kernel_run_until_blocked();
    ASSERT_TRUE(kthread_info(t, &info));
    EXPECT_LT(before, 24u * 1024) << "the thread's start-up is all it used";
    EXPECT_GE(info.stack_used_bytes, 24u * 1024);
    EXPECT_LT(info.stack_used_bytes, info.stack_bytes);
}

// A prepared stack is taken as it is once; after a thread ran on it, the next creation fills it
// again, so the monitor never counts the last thread's use.
TEST_F(KernelTest, APreparedStackIsFilledAgainAfterAThreadUsedIt) {
    static std::vector<u8> stack(STACK_BYTES);
    kstack_prepare(stack.data(), stack.size());
    ASSERT_EQ(stack.front(), KSTACK_FILL);
    ASSERT_EQ(stack.back(), KSTACK_FILL);
    auto deep = [](uintptr_t) {
        volatile u8 big[24 * 1024];
        for (size_t i = 0; i < sizeof big; i += 64) {
            big[i] = 1;
        }
    };
    KThread t{};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kthread_create(&t, 5, deep, 0, "deep", stack.data(), stack.size());
        KThreadInfo info{};
        ASSERT_TRUE(kthread_info(&t, &info));
        EXPECT_LT(info.stack_used_bytes, 16u * 1024) << "nothing left over from the last thread";
        kthread_resume(&t);
        kernel_run_until_blocked();
        ASSERT_TRUE(kthread_info(&t, &info));
        EXPECT_GE(info.stack_used_bytes, 24u * 1024);
        ASSERT_TRUE(kthread_delete(&t));
    }
}

// --- delays and time -----------------------------------------------------------------------------

TEST_F(KernelTest, ThirtySecondDelayEndsAtItsTick) {
    u64 woke_at = 0;
    spawn("sleeper", 5, [&] {
        kthread_delay(3000);
        woke_at = kclock_ticks();
        kernel_stop();
    });
    kernel_run();
    EXPECT_EQ(woke_at, 3000u);
    EXPECT_EQ(khw_now_ns(), 30'000'000'000u);
}

TEST_F(KernelTest, DelaysOfDifferentLengthsWakeInTickOrder) {
    for (u32 d : {3u, 1u, 2u}) {
        spawn(("d" + std::to_string(d)).c_str(), 5, [this, d] {
            kthread_delay(d);
            note("d" + std::to_string(d) + "@" + std::to_string(kclock_ticks()));
        });
    }
    kernel_advance_ms(100);
    EXPECT_EQ(log, (Lines{"d1@1", "d2@2", "d3@3"}));
}

TEST_F(KernelTest, AdvanceRunsWhatTheLastTickWoke) {
    spawn("t", 5, [&] {
        kthread_delay(2);
        note("woke");
    });
    kernel_advance_ms(19);
    EXPECT_TRUE(log.empty());
    kernel_advance_ms(1);
    EXPECT_EQ(log, (Lines{"woke"}));
    EXPECT_EQ(khw_now_ns(), 20'000'000u);
}

TEST_F(KernelTest, ConsumingThreadIsPreemptedOnTickAndFinishesLater) {
    spawn("low", 20, [&] {
        kcpu_consume_ns(25'000'000);
        note("low done@" + std::to_string(khw_now_ns() / 1'000'000));
    });
    spawn("high", 5, [&] {
        for (int i = 0; i < 3; ++i) {
            kthread_delay(1);
            note("high@" + std::to_string(khw_now_ns() / 1'000'000));
        }
    });
    kernel_advance_ms(50);
    EXPECT_EQ(log, (Lines{"high@10", "high@20", "low done@25", "high@30"}));
    EXPECT_EQ(trace_lines(), (Lines{"high@0", "low@0", "high@10", "low@10", "high@20",
                                    "low@20", "idle@25", "high@30", "idle@30"}));
}

TEST_F(KernelTest, ConsumptionPastTheAdvanceGoesOnAtTheNextRun) {
    spawn("busy", 20, [&] {
        kcpu_consume_ns(15'000'000);
        note("done@" + std::to_string(khw_now_ns() / 1'000'000));
    });
    kernel_advance_ms(10);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(khw_now_ns(), 10'000'000u);
    kernel_advance_ms(10);
    EXPECT_EQ(log, (Lines{"done@15"}));
}

TEST_F(KernelTest, AThreadConsumingWithInterruptsMaskedGoesOnBeforeAnyOtherAtTheNextRun) {
    // A driver polling a device with interrupts masked stops at the end of a run; whatever the
    // test hands in meanwhile must not run inside that section at the next run.
    KSem go;
    ksem_init(&go, 0);
    bool in_section = false;
    spawn("high", 5, [&] {
        ksem_wait(&go);
        note(in_section ? "high inside the masked section" : "high after it");
    });
    spawn("masked", 20, [&] {
        const u32 level = kintr_disable();
        in_section = true;
        kcpu_consume_ns(1'000'000);
        in_section = false;
        kintr_restore(level);
        note("masked done@" + std::to_string(khw_now_ns() / 1'000'000));
    });
    kernel_run_until_blocked();
    ASSERT_TRUE(in_section);
    EXPECT_EQ(khw_now_ns(), 0u);
    ksem_post(&go);
    kernel_advance_ms(5);
    EXPECT_EQ(log, (Lines{"high after it", "masked done@1"}));  // high preempts at the restore
}

// --- kill, exit and delete ------------------------------------------------------------------------

struct Sentinel {
    bool *destroyed;
    ~Sentinel() { *destroyed = true; }
};

enum class VictimState { BLOCKED, DELAYED, SUSPENDED_NEW, PREEMPTED };
struct KillCase {
    const char *name;
    VictimState state;
};

class KillDelete : public KernelTest, public testing::WithParamInterface<KillCase> {};

TEST_P(KillDelete, KilledThreadEndsWithoutDestructorsAndItsStackIsReusable) {
    KSem s;
    ksem_init(&s, 0);
    bool destroyed = false;
    auto body = [&] {
        Sentinel guard{&destroyed};
        switch (GetParam().state) {
        case VictimState::BLOCKED:
            ksem_wait(&s);
            break;
        case VictimState::DELAYED:
            kthread_delay(100);
            break;
        case VictimState::SUSPENDED_NEW:
            break;
        case VictimState::PREEMPTED:
            kcpu_consume_ns(1'000'000'000);
            break;
        }
        note("victim went on");
    };
    std::vector<u8> stack(STACK_BYTES);
    KThread victim{};
    struct Holder {
        decltype(body) *fn;
    } holder{&body};
    kthread_create(&victim, 10, [](uintptr_t a) { (*reinterpret_cast<Holder *>(a)->fn)(); },
                   reinterpret_cast<uintptr_t>(&holder), "victim", stack.data(), stack.size());
    if (GetParam().state != VictimState::SUSPENDED_NEW) {
        kthread_resume(&victim);
    }
    kernel_advance_ms(5);
    EXPECT_FALSE(kthread_delete(&victim)) << "alive";
    kthread_kill(&victim);
    EXPECT_EQ(state_of(&victim), KThreadState::ENDED);
    EXPECT_TRUE(kthread_delete(&victim));
    EXPECT_FALSE(destroyed);
    kernel_advance_ms(1000);
    EXPECT_TRUE(log.empty());

    // The same stack carries a new thread.
    kthread_create(&victim, 10, [](uintptr_t a) { reinterpret_cast<KernelTest *>(a)->note("new"); },
                   reinterpret_cast<uintptr_t>(static_cast<KernelTest *>(this)), "again",
                   stack.data(), stack.size());
    kthread_resume(&victim);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"new"}));
    EXPECT_TRUE(kthread_delete(&victim));
}

const KillCase kKillCases[] = {
    {"blocked", VictimState::BLOCKED},
    {"delayed", VictimState::DELAYED},
    {"suspended_new", VictimState::SUSPENDED_NEW},
    {"preempted", VictimState::PREEMPTED},
};
INSTANTIATE_TEST_SUITE_P(Kernel, KillDelete, testing::ValuesIn(kKillCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(KernelTest, ReturnExitAndSelfKillEndTheThread) {
    bool destroyed = false;
    KThread *ret = spawn("ret", 5, [&] { note("ret"); });
    KThread *ex = spawn("exit", 5, [&] {
        Sentinel guard{&destroyed};
        kthread_exit();
    });
    KThread *self = spawn("self", 5, [&] {
        kthread_kill(kthread_self());
        note("self went on");
    });
    kernel_run_until_blocked();
    for (KThread *t : {ret, ex, self}) {
        EXPECT_EQ(state_of(t), KThreadState::ENDED);
        EXPECT_TRUE(kthread_delete(t));
    }
    EXPECT_EQ(log, (Lines{"ret"}));
    EXPECT_FALSE(destroyed);
}

TEST_F(KernelTest, ThreadKilledByAnAlarmEndsWhenTheTickIsDone) {
    KThread *victim = spawn("victim", 20, [&] {
        for (;;) {
            kcpu_consume_ns(1'000'000);
        }
    });
    KAlarm a;
    kalarm_create(&a, [](KAlarm *, uintptr_t d) { kthread_kill(reinterpret_cast<KThread *>(d)); },
                  reinterpret_cast<uintptr_t>(victim));
    kalarm_initialize(&a, 2, 0);
    kernel_advance_ms(30);
    EXPECT_EQ(state_of(victim), KThreadState::ENDED);
    EXPECT_EQ(trace_lines(), (Lines{"victim@0", "idle@20"}));
}

TEST_F(KernelTest, ReleaseBreaksAWait) {
    KSem s;
    ksem_init(&s, 0);
    KThread *t = spawn("t", 5, [&] { note(ksem_wait(&s) ? "got it" : "broken"); });
    kernel_run_until_blocked();
    kthread_release(t);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"broken"}));
}

// --- one schedule for one input ------------------------------------------------------------------

TEST_F(KernelTest, SameScenarioGivesTheSameSwitchTrace) {
    auto scenario = [this] {
        KSem s;
        ksem_init(&s, 0);
        KMutex m;
        kmutex_init(&m);
        spawn("producer", 8, [&] {
            for (int i = 0; i < 20; ++i) {
                kthread_delay(1 + i % 3);
                ksem_post(&s);
            }
        });
        spawn("consumer", 4, [&] {
            for (;;) {
                ksem_wait(&s);
                KMutexGuard g(m);
                kcpu_consume_ns(3'000'000);
            }
        });
        spawn("worker", 12, [&] {
            for (;;) {
                kmutex_lock(&m);
                kcpu_consume_ns(7'000'000);
                kmutex_unlock(&m);
                kthread_delay(2);
            }
        });
        kernel_advance_ms(600);
        Lines trace = trace_lines();
        stop();
        return trace;
    };
    const Lines first = scenario();
    start(KConfig{});
    const Lines second = scenario();
    EXPECT_GT(first.size(), 50u);
    EXPECT_EQ(first, second);
}

// --- misuse fails the test loudly ----------------------------------------------------------------

using KernelDeathTest = KernelTest;

TEST_F(KernelDeathTest, BlockingWhereNoThreadMayBlockFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KSem s;
    ksem_init(&s, 0);
    EXPECT_DEATH(ksem_wait(&s), "kernel: ksem_wait would block the controller context");
    KAlarm a;
    kalarm_create(&a, [](KAlarm *, uintptr_t d) { ksem_wait(reinterpret_cast<KSem *>(d)); },
                  reinterpret_cast<uintptr_t>(&s));
    kalarm_initialize(&a, 1, 0);
    EXPECT_DEATH(kernel_advance_ms(10), "kernel: ksem_wait from a DSR or an alarm function");
}

TEST_F(KernelDeathTest, UseOfADestroyedObjectFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KSem s;
    ksem_init(&s, 1);
    ksem_destroy(&s);
    EXPECT_DEATH(ksem_post(&s), "kernel: ksem_post: not a live object");
}

}  // namespace
