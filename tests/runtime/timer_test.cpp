// tests/runtime/timer_test.cpp: the raw time base on timer 1, busy waits, sleeps and the
// software timers, in virtual time on the LEON2 model.
#include "runtime/timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "storage/evlog.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "tests/runtime/fatal_text.h"

namespace {

// The timer count grid of the model: count c starts at ceil(c * 125,000 / 128) ns.
u64 counts_at(u64 ns) { return static_cast<u64>(static_cast<unsigned __int128>(ns) * 128 / 125'000); }

// What expiries saw: the tick, the argument copy handed over, the task index or marker.
struct Expiry {
    u64 tick;
    uintptr_t arg;
    u32 context;
};
std::vector<Expiry> g_expiries;

void record_expiry(uintptr_t *arg) {
    g_expiries.push_back({kclock_ticks(), *arg, task_current()});
    *arg = 0xDEAD;  // a copy: the next expiry gets the argument again
}
void plain_expiry() { g_expiries.push_back({kclock_ticks(), 0, task_current()}); }
Timer *g_self_seen;
void self_expiry(Timer *t) { g_self_seen = t; }

class TimerTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        KConfig cfg;
        cfg.builtin_tick = false;  // timer 1 of the model raises the tick
        kernel_init(cfg);
        leon2_model_attach();
        leon2_model_set_watchdog_running(false);
        libc_heap_init();
        mem_heap_init();
        task_table_init();
        sys_clock_init();
        tmr_init();
        evlog_test_clear();
        g_expiries.clear();
    }
    void TearDown() override {
        kernel_shutdown();
        regbus_detach_all();
    }

    static TmrStats stats() {
        TmrStats s{};
        tmr_stats(&s);
        return s;
    }
    static u32 heap_live_blocks() {
        MemHeapStats s{};
        mem_heap_stats(&s);
        return s.live_blocks;
    }

    // A kernel thread running body; the stack lives as long as the fixture.
    void spawn(std::function<void()> body) {
        body_ = std::move(body);
        stack_.resize(KSTACK_BYTES(8 * 1024));
        kthread_create(&thread_, 10, [](uintptr_t self) { reinterpret_cast<TimerTest *>(self)->body_(); },
                       reinterpret_cast<uintptr_t>(this), "test thread", stack_.data(), stack_.size());
        kthread_resume(&thread_);
    }

  private:
    std::function<void()> body_;
    std::vector<u8> stack_;
    KThread thread_{};
};

// ---------------------------------------------------------------------------------------------
// The raw time base.

TEST_F(TimerTest, RawTimeStartsNearTwoToTheTwentyFourAndFollowsVirtualTimeAcrossTicks) {
    const u64 t0_ns = khw_now_ns();
    const u64 raw0 = sys_time_raw();
    EXPECT_GE(raw0, SYS_RAW_START - SYS_RAW_PER_TICK);
    EXPECT_LE(raw0, SYS_RAW_START + 1);
    const u64 ticks0 = kclock_ticks();
    u64 last = raw0;
    for (int step = 0; step < 700; ++step) {  // 700 x 97 us: about 68 ms, 6 ticks
        kernel_advance_ns(97'000);
        const u64 raw = sys_time_raw();
        ASSERT_GE(raw, last) << "step " << step;
        ASSERT_EQ(raw - raw0, counts_at(khw_now_ns()) - counts_at(t0_ns)) << "step " << step;
        last = raw;
    }
    EXPECT_EQ(kclock_ticks() - ticks0, 6u);
}

// The tick interrupt taken late: masked from 3 ms before the reload to 4.5 ms after it, the
// reading must go on from the counter and the pending bit alone.
TEST_F(TimerTest, RawTimeIsRightWhileTheTickIsPendingAfterTheReload) {
    kernel_advance_ms(27);  // timer 1 reloads at 30 ms
    const u64 t0_ns = khw_now_ns();
    const u64 raw0 = sys_time_raw();
    {
        KIntrGuard masked;  // the base does not move until the guard ends
        for (u64 us : {1000, 2999, 3000, 3001, 4000, 7500}) {
            kcpu_consume_until_ns(t0_ns + us * 1000);
            SCOPED_TRACE(testing::Message() << us << " us masked");
            EXPECT_EQ(sys_time_raw() - raw0, counts_at(khw_now_ns()) - counts_at(t0_ns));
        }
        EXPECT_NE(kirq_pending_word() & (1u << LEON2_TIMER1_VECTOR), 0u);
    }
    kernel_advance_ms(1);
    EXPECT_EQ(sys_time_raw() - raw0, counts_at(khw_now_ns()) - counts_at(t0_ns));
}

struct RawCase {
    const char *name;
    u32 counter;
    bool pending;
    u64 offset;  // from the base
};
const RawCase kRawCases[] = {
    {"period start", 10'239, false, 1},
    {"period end", 0, false, 10'240},
    {"pending, read after the reload", 10'239, true, 10'241},
    {"pending, upper half", 5'121, true, 15'359},
    {"pending, lower half: before the reload", 5'120, true, 5'120},
    {"pending, read at the underflow", 0, true, 10'240},
};

TEST(TimeRaw, PendingTickCasesOfTheReading) {
    constexpr u64 BASE = SYS_RAW_START + 7 * SYS_RAW_PER_TICK;
    for (const RawCase &c : kRawCases) {
        EXPECT_EQ(sys_time_raw_from(BASE, c.counter, c.pending), BASE + c.offset) << c.name;
    }
}

TEST_F(TimerTest, MillisecondsAndMicrosecondsFollowTheRawTime) {
    const u64 ms0 = sys_time_ms();
    const u64 us0 = sys_time_us();
    kernel_advance_ms(1000);
    EXPECT_NEAR(static_cast<double>(sys_time_ms() - ms0), 1000.0, 1.0);
    EXPECT_NEAR(static_cast<double>(sys_time_us() - us0), 1'000'000.0, 1.0);
    EXPECT_EQ(sys_us_to_raw(1000), 1024u);
    EXPECT_EQ(sys_us_to_raw(300), 307u);
    EXPECT_EQ(sys_us_to_raw(1), 1u);
}

struct DelayCase {
    u32 us;
    bool long_wait;  // over one timer period: recorded
};
const DelayCase kDelays[] = {{0, false}, {1, false}, {300, false}, {2000, false},
                             {9999, false}, {15000, true}, {30000, true}};

TEST_F(TimerTest, BusyWaitsSpendTheVirtualTimeAskedForAcrossReloads) {
    for (const DelayCase &c : kDelays) {
        SCOPED_TRACE(testing::Message() << c.us << " us");
        kernel_advance_ns(3'333'000);  // a different phase of timer 1 for each row
        evlog_test_clear();
        const u64 ticks0 = kclock_ticks();
        const u64 t0_ns = khw_now_ns();
        const u64 raw0 = sys_time_raw();
        sys_delay_us(c.us);
        const u64 waited = sys_time_raw() - raw0;
        EXPECT_GE(waited, sys_us_to_raw(c.us));
        EXPECT_LE(waited, sys_us_to_raw(c.us) + 1);
        EXPECT_EQ(evlog_test_count(), c.long_wait ? 1u : 0u);
        if (c.long_wait) {
            EXPECT_EQ(evlog_test_last(0)->line, SYS_EVLOG_WAIT_LONG);
        }
        kernel_advance_ns(1);  // the deferred tick processing catches up
        EXPECT_EQ(kclock_ticks() - ticks0, khw_now_ns() / KCLOCK_NS_PER_TICK - t0_ns / KCLOCK_NS_PER_TICK);
    }
}

struct SleepCase {
    u32 ms;
    u64 ticks;
};
const SleepCase kSleeps[] = {{0, 0}, {4, 0}, {5, 1}, {14, 1}, {15, 2}, {1000, 100}};

TEST_F(TimerTest, SleepRoundsToTheNearestTick) {
    std::vector<u64> slept;
    spawn([&slept] {
        for (const SleepCase &c : kSleeps) {
            const u64 t0 = kclock_ticks();
            task_sleep_ms(c.ms);
            slept.push_back(kclock_ticks() - t0);
        }
    });
    kernel_advance_ms(2000);
    ASSERT_EQ(slept.size(), std::size(kSleeps));
    for (size_t i = 0; i < slept.size(); ++i) {
        EXPECT_EQ(slept[i], kSleeps[i].ticks) << kSleeps[i].ms << " ms";
    }
}

// ---------------------------------------------------------------------------------------------
// Software timers.

struct ExpiryCase {
    u32 ms;
    u64 ticks;  // from the tick of the start
};
const ExpiryCase kExpiryCases[] = {{0, 2}, {1, 2}, {10, 2}, {11, 3}, {20, 3}, {21, 4}, {95, 11}};

TEST_F(TimerTest, OneShotExpiresAtNowPlusOnePlusTheMillisecondsRoundedUpToTicks) {
    kernel_advance_ms(13);  // start mid-period
    std::vector<Timer *> timers;
    const u64 start = kclock_ticks();
    for (size_t i = 0; i < std::size(kExpiryCases); ++i) {
        timers.push_back(tmr_create_callback_arg(record_expiry, i));
        tmr_start(timers[i], kExpiryCases[i].ms);
        EXPECT_EQ(tmr_remaining_ms(timers[i]), kExpiryCases[i].ticks * 10) << kExpiryCases[i].ms;
    }
    EXPECT_EQ(stats().running, std::size(kExpiryCases));
    kernel_advance_ms(300);
    ASSERT_EQ(g_expiries.size(), std::size(kExpiryCases));  // each once
    for (const Expiry &e : g_expiries) {
        const ExpiryCase &c = kExpiryCases[e.arg];
        EXPECT_EQ(e.tick, start + c.ticks) << c.ms << " ms";
        EXPECT_EQ(e.context, TASK_CTX_TIMER);
    }
    for (Timer *t : timers) {
        EXPECT_EQ(tmr_is_running(t), 0u);
        EXPECT_EQ(tmr_remaining_ms(t), 0u);
    }
    TmrStats s = stats();
    EXPECT_EQ(s.running, 0u);
    EXPECT_EQ(s.highest_running, std::size(kExpiryCases));
}

TEST_F(TimerTest, RestartingARunningTimerReArmsItWithoutCountingItTwice) {
    Timer *t = tmr_create_callback_arg(record_expiry, 1);
    tmr_start(t, 50);
    kernel_advance_ms(30);
    const u64 restart = kclock_ticks();
    tmr_start(t, 50);
    TmrStats s = stats();
    EXPECT_EQ(s.running, 1u);
    EXPECT_EQ(s.highest_running, 1u);
    kernel_advance_ms(200);
    ASSERT_EQ(g_expiries.size(), 1u);
    EXPECT_EQ(g_expiries[0].tick, restart + 1 + 5);
    EXPECT_EQ(stats().running, 0u);
}

TEST_F(TimerTest, PeriodicTimerRunsEveryPeriodWithAFreshArgumentUntilStopped) {
    Timer *t = tmr_create_callback_arg(record_expiry, 77);
    const u64 start = kclock_ticks();
    tmr_start_periodic(t, 30);
    kernel_advance_ms(105);
    ASSERT_EQ(g_expiries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_expiries[i].tick, start + 4 + 3 * i);
        EXPECT_EQ(g_expiries[i].arg, 77u);
    }
    EXPECT_EQ(tmr_is_running(t), 1u);
    EXPECT_EQ(tmr_stop(t), 1u);
    EXPECT_EQ(tmr_stop(t), 0u);
    EXPECT_EQ(stats().running, 0u);
    kernel_advance_ms(100);
    EXPECT_EQ(g_expiries.size(), 3u);
    EXPECT_EQ(evlog_test_count(), 0u);
}

TEST_F(TimerTest, EachKindCallsItsTarget) {
    Timer *plain = tmr_create_callback(plain_expiry);
    Timer *plain2 = tmr_create_callback2(plain_expiry);
    Timer *self = tmr_create_callback_self(self_expiry);
    Timer *arg = tmr_create_callback_arg_checked(record_expiry, 5);
    for (Timer *t : {plain, plain2, self, arg}) {
        tmr_start(t, 10);
    }
    kernel_advance_ms(50);
    EXPECT_EQ(g_expiries.size(), 3u);
    EXPECT_EQ(g_self_seen, self);
    EXPECT_EQ(evlog_test_count(), 0u);  // all functions lie in the program text
}

int g_not_code;  // a data address where a function belongs

struct CreateCheck {
    const char *name;
    Timer *(*create)();
    s32 line;  // 0: not checked
};
const CreateCheck kCreateChecks[] = {
    {"callback", [] { return tmr_create_callback(reinterpret_cast<TmrFn>(&g_not_code)); },
     TMR_EVLOG_CALLBACK_CODE},
    {"callback2", [] { return tmr_create_callback2(reinterpret_cast<TmrFn>(&g_not_code)); },
     TMR_EVLOG_CALLBACK2_CODE},
    {"arg_checked",
     [] { return tmr_create_callback_arg_checked(reinterpret_cast<TmrArgFn>(&g_not_code), 0); },
     TMR_EVLOG_ARG_CODE},
    {"self", [] { return tmr_create_callback_self(reinterpret_cast<TmrSelfFn>(&g_not_code)); }, 0},
    {"arg", [] { return tmr_create_callback_arg(reinterpret_cast<TmrArgFn>(&g_not_code), 0); }, 0},
};

TEST_F(TimerTest, CreationRecordsAFunctionOutsideTheProgramTextForTheCheckedKinds) {
    for (const CreateCheck &c : kCreateChecks) {
        SCOPED_TRACE(c.name);
        evlog_test_clear();
        Timer *t = c.create();
        EXPECT_EQ(tmr_is_valid(t), 1u);  // created all the same
        if (c.line == 0) {
            EXPECT_EQ(evlog_test_count(), 0u);
            continue;
        }
        ASSERT_EQ(evlog_test_count(), 1u);
        EXPECT_EQ(evlog_test_last(0)->line, c.line);
        EXPECT_EQ(evlog_test_last(0)->aux1, static_cast<u32>(reinterpret_cast<uintptr_t>(&g_not_code)));
    }
}

// A deleted timer and the operations that must refuse it, or a null handle.
struct RefusalCase {
    const char *name;
    std::function<void(Timer *stale)> op;
    s32 line;
};

TEST_F(TimerTest, DeletedTimerIsParkedUntilReclaimAndItsStaleHandleIsRefused) {
    const u32 blocks_before = heap_live_blocks();
    Timer *t = tmr_create_callback_arg(record_expiry, 3);
    tmr_start(t, 20);
    Timer *stale = t;
    tmr_delete(&t);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(tmr_is_valid(stale), 0u);
    TmrStats s = stats();
    EXPECT_EQ(s.created, 0u);
    EXPECT_EQ(s.deleted, 1u);
    EXPECT_EQ(s.running, 0u);
    kernel_advance_ms(100);
    EXPECT_TRUE(g_expiries.empty());  // stopped by the deletion

    const RefusalCase cases[] = {
        {"stop null", [](Timer *) { EXPECT_EQ(tmr_stop(nullptr), 0u); }, TMR_EVLOG_STOP_NULL},
        {"stop stale", [](Timer *x) { EXPECT_EQ(tmr_stop(x), 0u); }, TMR_EVLOG_STOP_INVALID},
        {"delete null", [](Timer *) { Timer *n = nullptr; tmr_delete(&n); }, TMR_EVLOG_DELETE_NULL},
        {"delete stale",
         [](Timer *x) {
             tmr_delete(&x);
             EXPECT_EQ(x, nullptr);  // cleared all the same
         },
         TMR_EVLOG_DELETE_INVALID},
        {"remaining null", [](Timer *) { EXPECT_EQ(tmr_remaining_ms(nullptr), 0u); },
         TMR_EVLOG_REMAINING_NULL},
        {"remaining stale", [](Timer *x) { EXPECT_EQ(tmr_remaining_ms(x), 0u); },
         TMR_EVLOG_REMAINING_INVALID},
        {"running null", [](Timer *) { EXPECT_EQ(tmr_is_running(nullptr), 0u); },
         TMR_EVLOG_RUNNING_NULL},
        {"running stale", [](Timer *x) { EXPECT_EQ(tmr_is_running(x), 0u); },
         TMR_EVLOG_RUNNING_INVALID},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        evlog_test_clear();
        c.op(stale);
        ASSERT_EQ(evlog_test_count(), 1u);
        EXPECT_EQ(evlog_test_last(0)->line, c.line);
    }
    EXPECT_EQ(stats().deleted, 1u);

    tmr_reclaim_deleted();
    EXPECT_EQ(stats().deleted, 0u);
    EXPECT_EQ(heap_live_blocks(), blocks_before);
}

TEST_F(TimerTest, ShutdownStopsEveryTimerAndFreesTheDeletedOnes) {
    const u32 blocks_before = heap_live_blocks();
    Timer *a = tmr_create_callback(plain_expiry);
    Timer *b = tmr_create_callback(plain_expiry);
    Timer *c = tmr_create_callback(plain_expiry);
    tmr_start(a, 100);
    tmr_start_periodic(b, 10);
    tmr_delete(&c);
    tmr_shutdown();
    TmrStats s = stats();
    EXPECT_EQ(s.running, 0u);
    EXPECT_EQ(s.deleted, 0u);
    EXPECT_EQ(s.created, 2u);
    EXPECT_EQ(heap_live_blocks(), blocks_before + 2);
    kernel_advance_ms(300);
    EXPECT_TRUE(g_expiries.empty());
    EXPECT_EQ(evlog_test_count(), 0u);
}

// Message timers post a one-byte message (value 0) to their task: the named one, or for
// tmr_create_message the task that created the timer.
struct Received {
    MessageId id;
    u8 value;
    u64 tick;
};
std::vector<Received> g_received;
void cp_handler(TaskMessage *m) { g_received.push_back({m->id, msg_body(m)[0], kclock_ticks()}); }
void cp_makes_own_timer(void *) { tmr_start(tmr_create_message(0x1D5E), 30); }

TEST_F(TimerTest, MessageTimerPostsItsIdToItsTask) {
    g_received.clear();
    task_create(TASK_CP, cp_handler);
    task_resume(TASK_CP);
    kernel_run_until_blocked();
    task_release(TASK_CP);
    kernel_run_until_blocked();

    const u64 start = kclock_ticks();
    Timer *to_cp = tmr_create_message_to(0x1D5D, TASK_CP);
    tmr_start(to_cp, 20);
    msg_post_call(TASK_CP, cp_makes_own_timer);
    kernel_advance_ms(100);
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[0].id, 0x1D5D);
    EXPECT_EQ(g_received[0].value, 0);
    EXPECT_EQ(g_received[0].tick, start + 3);
    EXPECT_EQ(g_received[1].id, 0x1D5E);
    EXPECT_EQ(g_received[1].tick, start + 4);
}

// ---------------------------------------------------------------------------------------------
// Fatal misuse.

Timer *g_made_in_expiry;
void create_message_timer() { g_made_in_expiry = tmr_create_message(0x1234); }

TEST_F(TimerTest, StartOrDeleteThroughANullHandleIsFatal) {
    EXPECT_EXIT(tmr_start(nullptr, 10), testing::ExitedWithCode(EXIT_FATAL), "fatal: code=0x0 aux=0x0 ");
    EXPECT_EXIT(tmr_start_periodic(nullptr, 10), testing::ExitedWithCode(EXIT_FATAL),
                "fatal: code=0x0 aux=0x0 ");
    EXPECT_EXIT(tmr_delete(nullptr), testing::ExitedWithCode(EXIT_FATAL), "fatal: code=0x0 aux=0x0 ");
}

TEST_F(TimerTest, CreatingAMessageTimerInsideATimerExpiryIsFatal) {
    Timer *t = tmr_create_callback(create_message_timer);
    tmr_start(t, 10);
    EXPECT_EXIT(kernel_advance_ms(50), testing::ExitedWithCode(EXIT_FATAL), "fatal: code=0x0 aux=0x0 ");
}

}  // namespace
