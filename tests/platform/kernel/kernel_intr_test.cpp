// tests/platform/kernel/kernel_intr_test.cpp: interrupt lines, level and mask, ISR and DSR,
// hardware events, the clock's alarms, and host input.
#include "tests/platform/kernel/kernel_fixture.h"

#include <thread>

namespace {

using Lines = std::vector<std::string>;

// An interrupt object per vector that logs its ISR and DSR.
class IntrTest : public KernelTest {
  protected:
    void attach(u32 vector, bool ack = true) {
        Line &l = lines_[vector];
        l = Line{this, vector, ack, {}};
        kintr_create(vector, 0, reinterpret_cast<uintptr_t>(&l), isr, dsr, &l.obj);
        kintr_attach(&l.obj);
        kintr_unmask(vector);
    }

  private:
    struct Line {
        IntrTest *test;
        u32 vector;
        bool ack;
        KInterrupt obj;
    };
    static u32 isr(u32 v, uintptr_t d) {
        auto *l = reinterpret_cast<Line *>(d);
        l->test->note("isr" + std::to_string(v));
        if (l->ack) {
            kintr_acknowledge(v);
        }
        return KINTR_HANDLED | KINTR_CALL_DSR;
    }
    static void dsr(u32 v, u32 count, uintptr_t d) {
        reinterpret_cast<Line *>(d)->test->note("dsr" + std::to_string(v) + "x" +
                                                std::to_string(count));
    }
    Line lines_[KINTR_VECTORS]{};
};

TEST_F(IntrTest, HighestVectorFirstAboveTheLevelAndUnmaskedOnly) {
    attach(3);
    attach(7);
    attach(11);
    kintr_mask(11);
    const u32 old = kintr_disable();
    EXPECT_EQ(old, 0u);
    kirq_raise(3);
    kirq_raise(7);
    kirq_raise(11);
    kernel_run_until_blocked();
    EXPECT_TRUE(log.empty()) << "level 15 holds everything";
    kintr_set_level(5);
    EXPECT_EQ(log, (Lines{"isr7", "dsr7x1"}));
    kintr_restore(old);
    EXPECT_EQ(log, (Lines{"isr7", "dsr7x1", "isr3", "dsr3x1"}));
    EXPECT_EQ(kirq_pending_word(), 1u << 11) << "masked: stays pending";
    kintr_unmask(11);
    EXPECT_EQ(log.back(), "dsr11x1");
    EXPECT_EQ(kirq_pending_word(), 0u);
}

TEST_F(IntrTest, DsrServesEveryIsrRequestOnceTheLockIsFree) {
    attach(4);
    spawn("locker", 5, [&] {
        ksched_lock();
        for (int i = 0; i < 3; ++i) {
            kirq_raise(4);
            kthread_yield();
        }
        note("unlock");
        ksched_unlock();
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"isr4", "isr4", "isr4", "unlock", "dsr4x3"}));
}

TEST_F(IntrTest, DsrReadiesAHigherThreadWhichPreemptsAtOnce) {
    KSem s;
    ksem_init(&s, 0);
    KInterrupt obj;
    kintr_create(
        6, 0, reinterpret_cast<uintptr_t>(&s),
        [](u32 v, uintptr_t) -> u32 {
            kintr_acknowledge(v);
            return KINTR_CALL_DSR;
        },
        [](u32, u32, uintptr_t d) { ksem_post(reinterpret_cast<KSem *>(d)); }, &obj);
    kintr_attach(&obj);
    kintr_unmask(6);
    spawn("handler", 3, [&] {
        ksem_wait(&s);
        note("handler");
    });
    spawn("busy", 20, [&] {
        note("raise");
        kirq_raise(6);
        kthread_yield();
        note("busy again");
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"raise", "handler", "busy again"}));
}

TEST_F(IntrTest, InterruptLevelBelongsToTheThread) {
    attach(5);
    KSem s;
    ksem_init(&s, 0);
    spawn("masked", 5, [&] {
        const KIntrGuard guard;  // level 15 for this thread only
        kirq_raise(5);
        kthread_yield();
        note("masked waits");
        ksem_wait(&s);
        note("masked level " + std::to_string(kintr_level()));
    });
    spawn("open", 10, [&] {
        note("open level " + std::to_string(kintr_level()));
        ksem_post(&s);
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"masked waits", "isr5", "dsr5x1", "open level 0", "masked level 15"}));
}

using IntrDeathTest = IntrTest;

TEST_F(IntrDeathTest, IsrThatLeavesItsLinePendingFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    attach(9, false);
    kirq_raise(9);
    EXPECT_DEATH(kernel_run_until_blocked(), "kernel: the ISR of vector 9 returned with its line");
}

TEST_F(IntrTest, FirmwareMayReplaceTheTickIsrAndKeepTheClockDsr) {
    kintr_detach(kclock_interrupt());
    KInterrupt own;
    kintr_create(
        8, 0, 0,
        [](u32 v, uintptr_t) -> u32 {
            kintr_acknowledge(v);
            return KINTR_CALL_DSR;
        },
        kclock_dsr, &own);
    kintr_attach(&own);
    EXPECT_EQ(kintr_attached(8), &own);
    kernel_advance_ms(50);
    EXPECT_EQ(kclock_ticks(), 5u);
}

// --- hardware events -----------------------------------------------------------------------------

struct EventLog {
    KernelTest *test;
    const char *name;
    KHwEvent ev;
};

void log_event(uintptr_t d) {
    auto *e = reinterpret_cast<EventLog *>(d);
    e->test->note(std::string(e->name) + "@" + std::to_string(khw_now_ns()));
}

TEST_F(KernelTest, EventsFireInTimeOrderThenArmingOrder) {
    EventLog a{this, "a", {}}, b{this, "b", {}}, c{this, "c", {}}, d{this, "d", {}};
    for (EventLog *e : {&a, &b, &c, &d}) {
        khw_event_init(&e->ev, e->name, log_event, reinterpret_cast<uintptr_t>(e));
    }
    khw_event_at(&b.ev, 3000);
    khw_event_at(&a.ev, 3000);
    khw_event_at(&c.ev, 1500);
    khw_event_at(&d.ev, 9000);
    khw_event_at(&c.ev, 5000);  // re-armed: leaves its old place
    khw_event_cancel(&d.ev);
    EXPECT_EQ(khw_next_event_ns(), 3000u);
    kernel_advance_ns(8000);
    EXPECT_EQ(log, (Lines{"b@3000", "a@3000", "c@5000"}));
    EXPECT_FALSE(khw_event_armed(&d.ev));
    EXPECT_EQ(khw_now_ns(), 8000u);
}

TEST_F(KernelTest, ConsumingThreadSeesEventsOnItsWay) {
    EventLog a{this, "a", {}};
    khw_event_init(&a.ev, "a", log_event, reinterpret_cast<uintptr_t>(&a));
    spawn("busy", 5, [&] {
        khw_event_at(&a.ev, khw_now_ns() + 700);
        kcpu_consume_ns(1000);
        note("busy@" + std::to_string(khw_now_ns()));
    });
    kernel_advance_ms(1);
    EXPECT_EQ(log, (Lines{"a@700", "busy@1000"}));
}

// --- alarms --------------------------------------------------------------------------------------

struct AlarmCase {
    const char *name;
    u64 start_tick;  // the counter when the alarm is set
    u64 trigger;
    u64 interval;
    std::vector<u64> fires;  // ticks of its first expiries up to tick 14
};

const AlarmCase kAlarmCases[] = {
    {"one_shot", 0, 3, 0, {3}},
    {"periodic", 0, 2, 3, {2, 5, 8, 11, 14}},
    {"past_one_shot", 5, 1, 0, {6}},
    {"trigger_now", 5, 5, 0, {6}},
    {"past_periodic_keeps_phase", 5, 1, 4, {6, 9, 13}},
};

class AlarmAt : public KernelTest, public testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmAt, FiresAtTheRightTicks) {
    const AlarmCase &c = GetParam();
    std::vector<u64> fired;
    kernel_advance_ms(c.start_tick * KCLOCK_TICK_MS);
    ASSERT_EQ(kclock_ticks(), c.start_tick);
    KAlarm a;
    kalarm_create(
        &a,
        [](KAlarm *, uintptr_t d) {
            EXPECT_TRUE(kintr_in_dsr());
            EXPECT_GE(ksched_lock_count(), 1u);
            reinterpret_cast<std::vector<u64> *>(d)->push_back(kclock_ticks());
        },
        reinterpret_cast<uintptr_t>(&fired));
    kalarm_initialize(&a, c.trigger, c.interval);
    kernel_advance_ms((14 - c.start_tick) * KCLOCK_TICK_MS);
    EXPECT_EQ(fired, c.fires);
}

INSTANTIATE_TEST_SUITE_P(Kernel, AlarmAt, testing::ValuesIn(kAlarmCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(KernelTest, AlarmsOfOneTickRunInCreationOrderAndMayDisableEachOther) {
    struct Pair {
        KernelTest *test;
        KAlarm first, second, third;
    } p{this, {}, {}, {}};
    auto fn = [](KAlarm *a, uintptr_t d) {
        auto *pp = reinterpret_cast<Pair *>(d);
        pp->test->note(a == &pp->first ? "first" : a == &pp->second ? "second" : "third");
        if (a == &pp->second) {
            kalarm_disable(&pp->third);
        }
    };
    kalarm_create(&p.first, fn, reinterpret_cast<uintptr_t>(&p));
    kalarm_create(&p.second, fn, reinterpret_cast<uintptr_t>(&p));
    kalarm_create(&p.third, fn, reinterpret_cast<uintptr_t>(&p));
    kalarm_initialize(&p.third, 2, 0);
    kalarm_initialize(&p.second, 2, 0);
    kalarm_initialize(&p.first, 2, 0);
    kernel_advance_ms(50);
    EXPECT_EQ(log, (Lines{"first", "second"}));
    EXPECT_EQ(kalarm_trigger(&p.third), 2u);
}

TEST_F(KernelTest, TicksFromABoardTimerInsteadOfTheBuiltinOne) {
    stop();
    KConfig cfg;
    cfg.builtin_tick = false;
    start(cfg);
    kernel_advance_ms(100);
    EXPECT_EQ(kclock_ticks(), 0u) << "nothing raises vector 8";
    struct Timer {
        KHwEvent ev;
    } timer{};
    khw_event_init(&timer.ev, "timer1", [](uintptr_t d) {
        kirq_raise(8);
        auto *t = reinterpret_cast<Timer *>(d);
        khw_event_at(&t->ev, t->ev.due_ns + 10'000'000);
    }, reinterpret_cast<uintptr_t>(&timer));
    khw_event_at(&timer.ev, khw_now_ns() + 10'000'000);
    kernel_advance_ms(100);
    EXPECT_EQ(kclock_ticks(), 10u);
}

// --- host input ----------------------------------------------------------------------------------

TEST_F(KernelTest, HostInputWakesTheRealTimeIdleLoop) {
    stop();
    KConfig cfg;
    cfg.mode = KClockMode::REAL_TIME;
    cfg.builtin_tick = false;  // nothing due: the idle loop waits on the host for input
    start(cfg);
    static KSem s;
    ksem_init(&s, 0);
    bool self_in_post = true;
    spawn("reader", 5, [&] {
        ksem_wait(&s);
        note("input");
        kernel_stop();
    });
    std::thread host([&] {
        khost_post(
            [](uintptr_t d) {
                *reinterpret_cast<bool *>(d) = kthread_self() != nullptr;
                ksem_post(&s);
            },
            reinterpret_cast<uintptr_t>(&self_in_post));
    });
    kernel_run();
    host.join();
    EXPECT_EQ(log, (Lines{"input"}));
    EXPECT_FALSE(self_in_post) << "host input runs in the controller's context";
}

TEST_F(KernelTest, HostInputRunsAtTheRunningThreadsNextKernelCall) {
    bool ran = false;
    spawn("runner", 5, [&] {
        khost_post([](uintptr_t d) { *reinterpret_cast<bool *>(d) = true; },
                   reinterpret_cast<uintptr_t>(&ran));
        note(ran ? "early" : "not yet");
        kthread_yield();
        note(ran ? "ran" : "still not");
    });
    kernel_run_until_blocked();
    EXPECT_EQ(log, (Lines{"not yet", "ran"}));
}

}  // namespace
