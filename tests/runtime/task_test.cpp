// tests/runtime/task_test.cpp: the calling context (task_current), binding tasks, the reject
// handler of the call-only tasks, the nested receive and the idle deferral through BUSY_BEE.
#include "runtime/task.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"

namespace {

std::vector<u32> g_seen;  // what the functions under test recorded

void note_current(void *) { g_seen.push_back(task_current()); }
void note_current_timer(void) { g_seen.push_back(task_current()); }
void ignore(TaskMessage *) {}

// A kernel thread whose argument does not point into the task table, as the start-up thread's
// (its heap block) and a foreign thread's.
alignas(16) u8 g_foreign_stack[KSTACK_BYTES(8704)];
KThread g_foreign;
u64 g_foreign_arg;
void foreign_main(uintptr_t) { note_current(nullptr); }

TEST_F(TaskTest, CurrentContext) {
    bind(TASK_CP, ignore);
    EXPECT_EQ(task_current(), TASK_NONE) << "the test runs in the idle context";

    kthread_create(&g_foreign, 30, foreign_main, reinterpret_cast<uintptr_t>(&g_foreign_arg),
                   "", g_foreign_stack, sizeof g_foreign_stack);
    kthread_resume(&g_foreign);
    msg_post_call(TASK_CP, note_current);
    Timer *t = tmr_create_callback(note_current_timer);
    tmr_start(t, 0);
    run();
    kernel_advance_ms(20);  // the timer expires 2 ticks on
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0], TASK_CP);
    EXPECT_EQ(g_seen[1], TASK_NONE) << "a thread that is no task";
    EXPECT_EQ(g_seen[2], TASK_CTX_TIMER) << "inside a timer expiry";
    tmr_delete(&t);
}

// The marker answers only a caller that holds the scheduler lock itself.
void marker_seen_by_holder_only(void *) {
    ksched_lock();
    task_set_context(TASK_CTX_HRT);
    g_seen.push_back(task_current());
    task_clear_context();
    ksched_unlock();
    g_seen.push_back(task_current());
}

TEST_F(TaskTest, ContextMarkerAnswersOnlyUnderTheLock) {
    bind(TASK_PERS, ignore);
    msg_post_call(TASK_PERS, marker_seen_by_holder_only);
    run();
    EXPECT_EQ(g_seen, (std::vector<u32>{TASK_CTX_HRT, TASK_PERS}));
}

void check_as_cp(void *) { task_check_current(TASK_CP); }
void assert_as_cp(void *) { task_assert_current(TASK_CP); }

TEST_F(TaskTest, CheckRecordsAndAssertIsFatalInAnotherTask) {
    bind(TASK_CP, ignore);
    bind(TASK_PERS, ignore);
    msg_post_call(TASK_CP, check_as_cp);
    run();
    const u32 events = evlog_test_count();
    msg_post_call(TASK_PERS, check_as_cp);
    run();
    ASSERT_EQ(evlog_test_count(), events + 1);
    EXPECT_EQ(evlog_test_last(0)->line, TASK_EVLOG_NOT_CURRENT);
    EXPECT_EQ(evlog_test_last(0)->aux1, TASK_PERS);
    EXPECT_EQ(evlog_test_last(0)->aux2, TASK_CP);
    EXPECT_EXIT((msg_post_call(TASK_PERS, assert_as_cp), run()),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(TASK_PERS, TASK_CP));
}

TEST_F(TaskTest, CreateRefusesAnIndexOutsideTheTableABoundOneAndAPlainOne) {
    task_create(TASK_CP, ignore);
    EXPECT_EXIT(task_create(TASK_NONE, ignore), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
    EXPECT_EXIT(task_create(TASK_CP, ignore), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
    EXPECT_EXIT(task_create(TASK_WDOG, ignore), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
    EXPECT_EXIT(task_create_plain(TASK_CP, nullptr), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
    EXPECT_EXIT(task_entry(TASK_NONE), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(TASK_NONE, TASK_NONE));
}

// The table as the board has it: names, priorities, limits in the mailbox as raw counts, and
// stacks and mailboxes scaled by one factor each.
TEST_F(TaskTest, TableEntriesReachTheKernelAndTheMailbox) {
    task_create(TASK_FS_CLIENT, ignore);
    const TaskTableEntry &e = kTaskTable[TASK_FS_CLIENT];
    KThreadInfo info{};
    ASSERT_TRUE(kthread_info(e.thread->handle, &info));
    EXPECT_STREQ(info.name, "FS_CLIENT task");
    EXPECT_EQ(info.priority, 28u);
    EXPECT_EQ(info.state, KThreadState::SUSPENDED);
    EXPECT_EQ(info.stack_bytes, KSTACK_BYTES(12800));
    const Mailbox *mb = task_mailbox(TASK_FS_CLIENT);
    EXPECT_EQ(mb->size, MBOX_HOST_UNITS(1553));
    EXPECT_EQ(mb->limits[0], 10000u * 1024);
    EXPECT_EQ(mb->limits[2], 500u * 1024);
    for (u32 plain : {TASK_WDOG, TASK_IO_LO_HP, TASK_PERIODIC_INDICATOR}) {
        EXPECT_FALSE(task_has_mailbox(plain));
    }
    EXPECT_TRUE(task_has_mailbox(TASK_BUSY_BEE));
}

// ---------------------------------------------------------------------------------------------
// DATABASE, FILESYSTEM and BUSY_BEE receive only deferred calls.

TEST_F(TaskTest, CallOnlyTaskRunsCallsAndRefusesAnythingElse) {
    bind(TASK_BUSY_BEE, task_reject_message);
    msg_post_call(TASK_BUSY_BEE, note_current);
    run();
    EXPECT_EQ(g_seen, std::vector<u32>{TASK_BUSY_BEE});
    EXPECT_EXIT((msg_send_byte(TASK_BUSY_BEE, 0x1234, 0), run()),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x1234, 0));
}

// ---------------------------------------------------------------------------------------------
// The nested receive: an init hook runs its own task's deferred calls before the task's loop.

void nested_twice(void *) {
    for (int i = 0; i < 2; ++i) {
        TaskMessage *m = task_receive_nested();
        CallMessage *c = reinterpret_cast<CallMessage *>(m);
        c->function(c->payload);
        task_release_nested(m);
    }
}

TEST_F(TaskTest, NestedReceiveIsForMailboxTasksOutsideTheirLoop) {
    EXPECT_EXIT(task_receive_nested(), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    bind(TASK_CP, ignore);
    // Inside a handler the task is handling a message already.
    EXPECT_EXIT((msg_post_call(TASK_CP, nested_twice), run()),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

// ---------------------------------------------------------------------------------------------
// Idle deferral through BUSY_BEE.

KSem g_unstick;
void stuck(void *) { ksem_wait(&g_unstick); }
void note_arg(void *arg) { g_seen.push_back(static_cast<u32>(reinterpret_cast<uintptr_t>(arg))); }

void run_when_idle_in_cp(void *) {
    task_run_when_idle(note_arg, reinterpret_cast<void *>(uintptr_t{0xC0FFEE}));
    g_seen.push_back(0);  // marks the handler's end
}

class IdleTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, ignore);
        bind(TASK_PERS, ignore);
        bind(TASK_BUSY_BEE, task_reject_message);
        ksem_init(&g_unstick, 0);
        blocks_ = live_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(live_blocks(), blocks_);
        TaskTest::TearDown();
    }
    u32 blocks_ = 0;
};

TEST_F(IdleTest, RunsAtOnceWhenNothingElseIsPending) {
    msg_post_call(TASK_CP, run_when_idle_in_cp);
    run();
    EXPECT_EQ(g_seen, (std::vector<u32>{0xC0FFEE, 0}));
}

TEST_F(IdleTest, DefersWhileAnotherTaskHasWorkAndRunsInTheCallingTaskAfterIt) {
    msg_post_call(TASK_PERS, note_current);  // PERS (16) runs after CP (12)
    msg_post_call(TASK_CP, run_when_idle_in_cp);
    run();
    EXPECT_EQ(g_seen, (std::vector<u32>{0, TASK_PERS, 0xC0FFEE}));
}

// BUSY_BEE waits at most until the next tick for the system to become quiet.
TEST_F(IdleTest, BusyBeeGivesUpWaitingAfterATick) {
    msg_post_call(TASK_PERS, stuck);
    msg_post_call(TASK_CP, run_when_idle_in_cp);
    run();
    EXPECT_EQ(g_seen, std::vector<u32>{0});
    const u64 tick = kclock_ticks();
    kernel_advance_ms(10);
    EXPECT_EQ(kclock_ticks(), tick + 1);
    EXPECT_EQ(g_seen, (std::vector<u32>{0, 0xC0FFEE}));
    ksem_post(&g_unstick);
    run();
}

void call_when_idle_in_cp(void *) {
    task_call_when_idle(note_arg, reinterpret_cast<void *>(uintptr_t{7}));
    g_seen.push_back(0);
}

TEST_F(IdleTest, CallWhenIdleAlwaysRunsLaterInTheCallingTask) {
    msg_post_call(TASK_CP, call_when_idle_in_cp);
    run();
    EXPECT_EQ(g_seen, (std::vector<u32>{0, 7}));
}

}  // namespace
