// tests/platform/kernel/kernel_sync_test.cpp: mutexes, semaphores, event flags and condition
// variables, with their timed waits in virtual time.
#include "tests/platform/kernel/kernel_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// --- mutexes -------------------------------------------------------------------------------------

TEST_F(KernelTest, MutexHasOneOwnerAndWakesWaitersByPriority) {
    KMutex m;
    kmutex_init(&m);
    KSem go;
    ksem_init(&go, 0);
    KThread *holder = spawn("holder", 20, [&] {
        kmutex_lock(&m);
        ksem_wait(&go);
        kmutex_unlock(&m);
    });
    kernel_run_until_blocked();
    EXPECT_EQ(kmutex_owner(&m), holder);
    EXPECT_FALSE(kmutex_trylock(&m));
    for (auto [name, prio] : {std::pair{"low", 15u}, std::pair{"high", 5u}, std::pair{"mid", 10u}}) {
        spawn(name, prio, [this, &m, name = name] {
            kmutex_lock(&m);
            note(std::string(name) + (kmutex_owner(&m) == kthread_self() ? " owns" : " lost"));
            kmutex_unlock(&m);
        });
    }
    kernel_run_until_blocked();
    EXPECT_TRUE(log.empty());
    ksem_post(&go);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"high owns", "mid owns", "low owns"}));
    EXPECT_EQ(kmutex_owner(&m), nullptr);
    EXPECT_TRUE(kmutex_trylock(&m)) << "the controller may take a free mutex";
    kmutex_unlock(&m);
}

TEST_F(KernelTest, UnlockWakesTheWaiterWhichRetries) {
    // The unlocking thread, higher than the waiter, takes the mutex back before the waiter runs:
    // the waiter tries again and waits once more.
    KMutex m;
    kmutex_init(&m);
    spawn("fast", 5, [&] {
        for (int i = 0; i < 3; ++i) {
            kmutex_lock(&m);
            note("fast");
            kthread_delay(1);
            kmutex_unlock(&m);
        }
    });
    spawn("slow", 10, [&] {
        kmutex_lock(&m);
        note("slow");
        kmutex_unlock(&m);
    });
    kernel_advance_ms(100);
    EXPECT_EQ(log, (Lines{"fast", "fast", "fast", "slow"}));
}

using KernelDeathTest = KernelTest;

TEST_F(KernelDeathTest, MutexMisuseFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KMutex m;
    kmutex_init(&m);
    spawn("owner", 5, [&] { kmutex_lock(&m); });
    kernel_run_until_blocked();
    EXPECT_DEATH(kmutex_unlock(&m), "kernel: kmutex_unlock by the controller, which does not hold");
    spawn("again", 5, [&] {
        KMutex own;
        kmutex_init(&own);
        kmutex_lock(&own);
        kmutex_lock(&own);
    });
    EXPECT_DEATH(kernel_run_until_blocked(), "kernel: kmutex_lock: again already holds it");
}

// --- timed waits ---------------------------------------------------------------------------------

struct Objects {
    KSem sem;
    KFlag flag;
    KMutex mutex;
    KCond cond;
};

struct TimedCase {
    const char *name;
    bool (*wait)(Objects &o, u64 deadline);  // true: satisfied
    void (*satisfy)(Objects &o);
};

const TimedCase kTimedCases[] = {
    {"sem", [](Objects &o, u64 d) { return ksem_timed_wait(&o.sem, d); },
     [](Objects &o) { ksem_post(&o.sem); }},
    {"flag", [](Objects &o, u64 d) { return kflag_timed_wait(&o.flag, 0x3, KFLAG_WAIT_AND, d) != 0; },
     [](Objects &o) { kflag_setbits(&o.flag, 0x3); }},
    {"cond",
     [](Objects &o, u64 d) {
         KMutexGuard g(o.mutex);
         const bool r = kcond_timed_wait(&o.cond, d);
         EXPECT_EQ(kmutex_owner(&o.mutex), kthread_self()) << "the mutex comes back";
         return r;
     },
     [](Objects &o) { kcond_signal(&o.cond); }},
};

class TimedWait : public KernelTest, public testing::WithParamInterface<TimedCase> {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        ksem_init(&o.sem, 0);
        kflag_init(&o.flag);
        kmutex_init(&o.mutex);
        kcond_init(&o.cond, &o.mutex);
    }
    // Waits until tick 5 from tick 1; returns "result@tick".
    std::string wait_and_see(int satisfy_at_tick) {
        std::string out;
        spawn("waiter", 5, [&] {
            kthread_delay(1);
            const bool r = GetParam().wait(o, 5);
            out = (r ? "true@" : "false@") + std::to_string(kclock_ticks());
        });
        for (int tick = 1; tick <= 8; ++tick) {
            kernel_advance_ms(KCLOCK_TICK_MS);
            if (tick == satisfy_at_tick) {
                GetParam().satisfy(o);
                kernel_run_until_blocked();
            }
        }
        return out;
    }
    Objects o{};
};

TEST_P(TimedWait, TimesOutAtTheDeadlineTick) { EXPECT_EQ(wait_and_see(0), "false@5"); }

TEST_P(TimedWait, SatisfiedBeforeTheDeadline) { EXPECT_EQ(wait_and_see(3), "true@3"); }

TEST_P(TimedWait, DeadlineAlreadyPassedDoesNotWait) {
    kernel_advance_ms(60);
    std::string out;
    spawn("late", 5, [&] { out = GetParam().wait(o, 5) ? "true" : "false"; });
    kernel_run_until_blocked();
    EXPECT_EQ(out, "false");
}

INSTANTIATE_TEST_SUITE_P(Kernel, TimedWait, testing::ValuesIn(kTimedCases),
                         [](const auto &p) { return std::string(p.param.name); });

// --- semaphores ----------------------------------------------------------------------------------

TEST_F(KernelTest, SemaphoreCountsPostsAndHandsThemToWaitersInOrder) {
    KSem s;
    ksem_init(&s, 2);
    EXPECT_TRUE(ksem_trywait(&s));
    EXPECT_EQ(ksem_peek(&s), 1u);
    spawn("a", 10, [&] {
        for (int i = 0; i < 3; ++i) {
            ksem_wait(&s);
            note("a");
        }
    });
    spawn("b", 10, [&] {
        ksem_wait(&s);
        note("b");
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"a"}));
    ksem_post(&s);  // to a, queued first
    ksem_post(&s);  // to b
    ksem_post(&s);  // nobody waits: counted, and a takes it without waiting
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"a", "a", "a", "b"}));
    EXPECT_EQ(ksem_peek(&s), 0u);
}

// --- event flags ---------------------------------------------------------------------------------

struct FlagCase {
    const char *name;
    u32 pattern;
    u8 mode;
    u32 first_set;   // not enough for AND
    u32 second_set;
    u32 result_after_first;   // 0: still waiting
    u32 result;
    u32 value_after;
};

const FlagCase kFlagCases[] = {
    // name       pattern mode                              1st  2nd  after1st result value
    {"and",       0x3, KFLAG_WAIT_AND,                      0x1, 0x2, 0,       0x3,   0x3},
    {"or",        0x3, KFLAG_WAIT_OR,                       0x4, 0x2, 0,       0x6,   0x6},
    {"and_clr",   0x3, KFLAG_WAIT_AND | KFLAG_WAIT_CLR,     0x1, 0x6, 0,       0x7,   0x4},
    {"or_clr",    0x3, KFLAG_WAIT_OR | KFLAG_WAIT_CLR,      0x5, 0x0, 0x5,     0x5,   0x4},
};

class FlagWait : public KernelTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(FlagWait, WakesWhenThePatternHolds) {
    const FlagCase &c = GetParam();
    KFlag f;
    kflag_init(&f);
    u32 result = 0;
    spawn("waiter", 5, [&] { result = kflag_wait(&f, c.pattern, c.mode); });
    kernel_run_until_blocked();
    kflag_setbits(&f, c.first_set);
    kernel_run_until_blocked();
    EXPECT_EQ(result, c.result_after_first);
    if (c.result_after_first == 0) {
        kflag_setbits(&f, c.second_set);
        kernel_run_until_blocked();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(kflag_peek(&f), c.value_after);
}

INSTANTIATE_TEST_SUITE_P(Kernel, FlagWait, testing::ValuesIn(kFlagCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(KernelTest, FlagClearByOneWaiterLeavesLaterWaitersWaiting) {
    KFlag f;
    kflag_init(&f);
    spawn("first", 5, [&] { note("first " + std::to_string(kflag_wait(&f, 0x1, KFLAG_WAIT_OR | KFLAG_WAIT_CLR))); });
    spawn("second", 6, [&] { note("second " + std::to_string(kflag_wait(&f, 0x1, KFLAG_WAIT_OR))); });
    kernel_run_until_blocked();
    kflag_setbits(&f, 0x1);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"first 1"}));
    EXPECT_EQ(kflag_poll(&f, 0x1, KFLAG_WAIT_OR), 0u);
    kflag_setbits(&f, 0x3);
    kflag_maskbits(&f, 0x2);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"first 1", "second 3"}));
    EXPECT_EQ(kflag_peek(&f), 0x2u);
}

// --- condition variables --------------------------------------------------------------------------

TEST_F(KernelTest, CondSignalWakesOneBroadcastWakesAllInPriorityOrder) {
    KMutex m;
    kmutex_init(&m);
    KCond c;
    kcond_init(&c, &m);
    int tokens = 0;
    for (auto [name, prio] : {std::pair{"c15", 15u}, std::pair{"c5", 5u}, std::pair{"c10", 10u}}) {
        spawn(name, prio, [&, name = name] {
            KMutexGuard g(m);
            while (tokens == 0) {
                kcond_wait(&c);
            }
            --tokens;
            note(name);
        });
    }
    kernel_run_until_blocked();
    kmutex_lock(&m);
    tokens = 1;
    kcond_signal(&c);
    kmutex_unlock(&m);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"c5"}));
    kmutex_lock(&m);
    tokens = 2;
    kcond_broadcast(&c);
    kmutex_unlock(&m);
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"c5", "c10", "c15"}));
}

TEST_F(KernelTest, CondWaitReleasesTheMutexWhileWaiting) {
    KMutex m;
    kmutex_init(&m);
    KCond c;
    kcond_init(&c, &m);
    bool ready = false;
    spawn("consumer", 5, [&] {
        KMutexGuard g(m);
        while (!ready) {
            kcond_wait(&c);
        }
        note("consumed");
    });
    spawn("producer", 10, [&] {
        KMutexGuard g(m);  // free: the consumer waits without it
        ready = true;
        kcond_signal(&c);
        note("signalled");  // the consumer needs the mutex back first
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"signalled", "consumed"}));
}

}  // namespace
