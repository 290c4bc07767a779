// tests/runtime/wdog_test.cpp: the WDOG task's supervision in simulated time (the grace period,
// the turn of supervised tasks, late answers recorded only as new longest delays, the fatal end
// of a task that stops answering) and the stack usage monitor.
#include "runtime/wdog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/gpio.h"
#include "board/platform.h"
#include "board/spi.h"
#include "platform/hw/board.h"
#include "platform/hw/board_models.h"
#include "runtime/crash.h"
#include "storage/evlog.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/board/thread_runner.h"

namespace {

constexpr u32 kSupervised[] = {TASK_IO_HI,  TASK_CP,   TASK_UILOW,
                               TASK_UIMMI_ENGINE, TASK_HAL, TASK_SISCM_LOW_LATENCY,
                               TASK_PERS,  TASK_BLUETOOTH_MAIN, TASK_BUSY_BEE};
constexpr u32 kSupervisedCount = sizeof kSupervised / sizeof kSupervised[0];

u32 g_stall_ms;
void stall(void *) { task_sleep_ms(g_stall_ms); }

KSem g_never;
void stuck(void *) { ksem_wait(&g_never); }

void ignore(TaskMessage *) {}

class WdogTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        boot_ms_ = sys_time_ms();
        // The supervised tasks run their own init hooks: IO_HI's brings the board's I/O up, so
        // PERS's reads the configuration: the board's models, interrupt cascade, supplies and
        // serial bus, and the databases' layer (all closed) are set up first, as the start
        // routine and DATABASE's hook leave them.
        board_models_attach();
        irq2_attach();
        board_supply_init();
        spi_init();
        db_init(true);
        // The hooks run one after the other as at start-up (IO_HI's sleeps and polls the
        // serial bus, so time moves while they run), then the tasks are released together.
        ASSERT_TRUE(threads_.run(
            [] {
                for (u32 task : kSupervised) {
                    task_create(task, ignore);
                    task_resume(task);
                    task_wait_started();
                }
                KSchedGuard lock;
                for (u32 task : kSupervised) {
                    task_release(task);
                }
            },
            10, 60'000));
        run();
        evlog_test_clear();
        task_create_plain(TASK_WDOG, wdog_task_main);
        task_resume(TASK_WDOG);
        run();
        task_release(TASK_WDOG);
        run();
    }
    void TearDown() override {
        TaskTest::TearDown();
        board_models_detach();
    }
    ThreadRunner threads_;  // the start-up's stand-in, alive until the kernel is shut down
    u64 boot_ms_ = 0;

    // The grace period counts uptime, and the hooks above already spent some of it.
    void advance_to_uptime_ms(u64 uptime_ms) const {
        ASSERT_LE(sys_time_ms(), boot_ms_ + uptime_ms);
        kernel_advance_ms(boot_ms_ + uptime_ms - sys_time_ms());
    }

    // The task pinged just before `task` in the turn.
    static u32 previous(u32 task) {
        for (u32 i = 0; i < kSupervisedCount; ++i) {
            if (kSupervised[i] == task) {
                return kSupervised[(i + kSupervisedCount - 1) % kSupervisedCount];
            }
        }
        return TASK_NONE;
    }

    // Runs until the task before `task` has answered its ping: `task` is pinged at the next round.
    static void until_next_ping_is(u32 task) {
        const u32 before = previous(task);
        for (int i = 0; i < 10'000; ++i) {
            const WdogState s = wdog_state();
            if (s.current == before && s.outstanding == 0) {
                return;
            }
            kernel_advance_ms(10);
        }
        FAIL() << "task " << before << " was never pinged";
    }

    static void stall_at_next_ping(u32 task, u32 ms) {
        until_next_ping_is(task);
        g_stall_ms = ms;
        msg_post_call(task, stall);
    }

    static u32 late_events() {
        u32 n = 0;
        for (u32 back = 0; evlog_test_last(back) != nullptr; ++back) {
            n += evlog_test_last(back)->line == WDOG_EVLOG_LATE ? 1 : 0;
        }
        return n;
    }
};

TEST_F(WdogTest, NothingIsPingedInTheFirstTenSeconds) {
    advance_to_uptime_ms(WDOG_GRACE_MS - 100);
    EXPECT_EQ(wdog_state().current, 0u);
    EXPECT_EQ(evlog_test_count(), 0u);
    kernel_advance_ms(WDOG_ROUND_MS + 100);
    EXPECT_EQ(wdog_state().current, TASK_IO_HI);
}

TEST_F(WdogTest, TasksArePingedOneARoundInTurnAndNeverTheStorageTasks) {
    advance_to_uptime_ms(WDOG_GRACE_MS);
    std::vector<u32> seen;
    for (u32 round = 0; round < 2 * kSupervisedCount + 1; ++round) {
        kernel_advance_ms(WDOG_ROUND_MS);
        seen.push_back(wdog_state().current);
        EXPECT_EQ(wdog_state().outstanding, 0) << "an idle task answers within its round";
    }
    std::vector<u32> want;
    for (u32 round = 0; round < 2 * kSupervisedCount + 1; ++round) {
        want.push_back(kSupervised[round % kSupervisedCount]);
    }
    EXPECT_EQ(seen, want);
    EXPECT_EQ(late_events(), 0u);
}

TEST_F(WdogTest, OnlyANewLongestDelayIsRecordedAndNeverBluetooth) {
    // A stall starts up to a round before the ping: 1.7 s answer after two missed rounds.
    stall_at_next_ping(TASK_UILOW, 1'700);
    until_next_ping_is(TASK_HAL);
    ASSERT_EQ(late_events(), 1u);
    const EvlogTestRecord *r = evlog_test_last(0);
    EXPECT_EQ(r->aux1, TASK_UILOW);
    EXPECT_EQ(r->aux2, fn32(stall));
    EXPECT_EQ(wdog_state().logged_max, 2);

    stall_at_next_ping(TASK_BLUETOOTH_MAIN, 5'000);  // long, but never recorded
    until_next_ping_is(TASK_BUSY_BEE);
    EXPECT_EQ(late_events(), 1u);

    stall_at_next_ping(TASK_IO_HI, 1'700);  // as long as the longest so far
    until_next_ping_is(TASK_CP);
    EXPECT_EQ(late_events(), 1u);

    stall_at_next_ping(TASK_CP, 2'200);  // longer
    until_next_ping_is(TASK_UILOW);
    EXPECT_EQ(late_events(), 2u);
    EXPECT_EQ(evlog_test_last(0)->aux1, TASK_CP);
    EXPECT_EQ(wdog_state().logged_max, 3);
}

TEST_F(WdogTest, ATaskThatStopsAnsweringIsFatalThirtySecondsAfterItsPing) {
    ksem_init(&g_never, 0);
    until_next_ping_is(TASK_CP);
    msg_post_call(TASK_CP, stuck);
    while (wdog_state().current != TASK_CP) {
        kernel_advance_ms(10);
    }
    const u64 ping_ms = sys_time_ms();
    EXPECT_EXIT(
        {
            // The death test runs in a fresh process: the record is checked there, as the boot
            // ends.
            board_set_end_hook([](BootEnd, u32) {
                const CrashDump &d = crash_block()->dump;
                std::fprintf(stderr, "record: code=%u names_the_call=%d\n", d.code,
                             d.aux == fn32(stuck) ? 1 : 0);
            });
            kernel_advance_ms(29'500 - (sys_time_ms() - ping_ms));
            if (wdog_state().outstanding == WDOG_FATAL_ROUNDS && wdog_state().current == TASK_CP) {
                std::fprintf(stderr, "outstanding 60 after %u ms\n",
                             static_cast<unsigned>(sys_time_ms() - ping_ms));
            }
            kernel_advance_ms(WDOG_ROUND_MS);
        },
        testing::ExitedWithCode(EXIT_FATAL),
        "outstanding 60 after 29500 ms\n.*fatal: code=0x6 .*record: code=6 names_the_call=1");
}

// ---- the stack monitor ---------------------------------------------------------------------------

TEST(StackBytesUsed, CountsFromTheFirstTouchedWordToTheTop) {
    alignas(4) u8 stack[256];
    std::memset(stack, KSTACK_FILL, sizeof stack);
    EXPECT_EQ(stack_bytes_used(stack, sizeof stack), 0u);
    stack[201] = 0;
    EXPECT_EQ(stack_bytes_used(stack, sizeof stack), 256u - 200u);
    stack[3] = 1;
    EXPECT_EQ(stack_bytes_used(stack, 255), 252u);  // whole words only
}

TEST_F(WdogTest, StackMonitorMeasuresOneThreadAStepAndStartsAgainAtTheEnd) {
    stackmon_start(20, 0x142E, TASK_PERS);
    u32 threads = 0;
    for (KThread *t = kthread_next(nullptr); t != nullptr; t = kthread_next(t)) {
        ++threads;
    }
    ASSERT_GE(threads, kSupervisedCount + 1);
    for (u32 i = 0; i < threads; ++i) {
        stackmon_step();
    }
    const StackUse *table = nullptr;
    u16 n = 0;
    stackmon_table(&table, &n);
    ASSERT_EQ(n, 20);
    KThread *t = kthread_next(nullptr);
    for (u32 i = 0; i < threads; ++i, t = kthread_next(t)) {
        KThreadInfo info{};
        ASSERT_TRUE(kthread_info(t, &info));
        EXPECT_EQ(table[i].thread_id, info.id);
        EXPECT_STREQ(table[i].name, info.name);
        EXPECT_EQ(table[i].size_bytes, info.stack_bytes);
        EXPECT_GT(table[i].used_bytes, 0u);
        EXPECT_LE(table[i].used_bytes, table[i].size_bytes);
    }
    EXPECT_EQ(table[threads].used_bytes, 0u);

    stackmon_step();  // past the end: back to the first thread
    stackmon_clear();
    stackmon_step();
    EXPECT_GT(table[0].used_bytes, 0u);
    EXPECT_EQ(table[1].used_bytes, 0u);
}

// A thread that ends and is deleted frees its id for the next one, which comes last in the
// kernel's list: from there on list positions and thread ids differ, and the records carry ids.
TEST_F(WdogTest, StackRecordsCarryTheKernelsThreadIdNotTheListPosition) {
    static std::vector<u8> stacks[3];
    static KThread threads[3];
    for (auto &s : stacks) {
        s.assign(KSTACK_BYTES(16 * 1024), 0);
    }
    const auto idle = [](uintptr_t) {};
    kthread_create(&threads[0], 30, idle, 0, "gone", stacks[0].data(), stacks[0].size());
    kthread_create(&threads[1], 30, idle, 0, "stays", stacks[1].data(), stacks[1].size());
    KThreadInfo gone{};
    ASSERT_TRUE(kthread_info(&threads[0], &gone));
    kthread_kill(&threads[0]);
    ASSERT_TRUE(kthread_delete(&threads[0]));
    kthread_create(&threads[2], 30, idle, 0, "new", stacks[2].data(), stacks[2].size());
    KThreadInfo fresh{};
    ASSERT_TRUE(kthread_info(&threads[2], &fresh));
    EXPECT_EQ(fresh.id, gone.id);  // the freed id is taken again

    stackmon_start(20, 0x142E, TASK_PERS);
    u32 count = 0;
    for (KThread *t = kthread_next(nullptr); t != nullptr; t = kthread_next(t)) {
        ++count;
    }
    ASSERT_LE(count, 20u);
    for (u32 i = 0; i < count; ++i) {
        stackmon_step();
    }
    const StackUse *table = nullptr;
    u16 n = 0;
    stackmon_table(&table, &n);
    bool found_new = false;
    u32 i = 0;
    for (KThread *t = kthread_next(nullptr); t != nullptr; t = kthread_next(t), ++i) {
        KThreadInfo info{};
        ASSERT_TRUE(kthread_info(t, &info));
        EXPECT_EQ(table[i].thread_id, info.id) << info.name;
        if (t == &threads[2]) {
            found_new = true;
            EXPECT_EQ(table[i].thread_id, gone.id);
            EXPECT_NE(table[i].thread_id, i);  // it sits last in the list
        }
    }
    EXPECT_TRUE(found_new);
    kthread_kill(&threads[1]);
    kthread_kill(&threads[2]);
    kthread_delete(&threads[1]);
    kthread_delete(&threads[2]);
}

}  // namespace
