// tests/runtime/hrt_test.cpp: the high-resolution timer on timer 2 of the LEON2 model, in
// virtual time.
#include "runtime/hrt.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "storage/evlog.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/support/boot_ladder.h"

namespace {

struct Call {
    uintptr_t arg;
    u64 raw;      // when it ran
    u32 context;  // task_current() inside
    bool in_dsr;  // from the interrupt's deferred routine, not inside hrt_schedule
};
std::vector<Call> g_calls;

void record_call(uintptr_t arg) {
    KSchedGuard lock;  // task_current shows the marker to a holder of the lock
    g_calls.push_back({arg, sys_time_raw(), task_current(), kintr_in_dsr()});
}

class HrtTest : public testing::Test {
  protected:
    void SetUp() override {
        boot_ladder_up(BootRung::TASKS);
        hrt_init();
        evlog_test_clear();
        g_calls.clear();
    }
    void TearDown() override {
        kernel_shutdown();
        regbus_detach_all();
    }
};

TEST_F(HrtTest, CallRunsAtItsDueTimeFromTheTimerInterrupt) {
    kernel_advance_ns(1'234'567);  // any phase of the tick
    for (u32 us : {301, 5000, 9999, 25000}) {
        SCOPED_TRACE(testing::Message() << us << " us");
        g_calls.clear();
        const u64 raw0 = sys_time_raw();
        ASSERT_EQ(hrt_schedule(us, us, record_call), 0u);
        EXPECT_TRUE(g_calls.empty());
        kernel_advance_ms(us / 1000 + 5);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].arg, us);
        EXPECT_EQ(g_calls[0].raw, raw0 + sys_us_to_raw(us));
        EXPECT_EQ(g_calls[0].context, TASK_CTX_HRT);
        EXPECT_TRUE(g_calls[0].in_dsr);
    }
    EXPECT_EQ(evlog_test_count(), 0u);
}

TEST_F(HrtTest, CallDueWithin300UsRunsInsideTheRequest) {
    const u64 raw0 = sys_time_raw();
    ASSERT_EQ(hrt_schedule(250, 1, record_call), 0u);
    ASSERT_EQ(g_calls.size(), 1u);  // busy-waited for it
    EXPECT_EQ(g_calls[0].raw, raw0 + sys_us_to_raw(250));
    EXPECT_EQ(g_calls[0].context, TASK_CTX_HRT);
    EXPECT_FALSE(g_calls[0].in_dsr);
}

TEST_F(HrtTest, EqualDueTimesRunInRequestOrderAfterEarlierOnes) {
    // Made at one instant: A and C share a due time, B and D an earlier one.
    ASSERT_EQ(hrt_schedule(2000, 'A', record_call), 0u);
    ASSERT_EQ(hrt_schedule(1000, 'B', record_call), 0u);
    ASSERT_EQ(hrt_schedule(2000, 'C', record_call), 0u);
    ASSERT_EQ(hrt_schedule(1000, 'D', record_call), 0u);
    kernel_advance_ms(5);
    std::string order;
    for (const Call &c : g_calls) {
        order += static_cast<char>(c.arg);
    }
    EXPECT_EQ(order, "BDAC");
}

TEST_F(HrtTest, FifteenthRequestIsRefusedAndTheFourteenStillRun) {
    for (u32 i = 0; i < HRT_ENTRIES; ++i) {
        ASSERT_EQ(hrt_schedule(1000 + 100 * i, i, record_call), 0u) << i;
    }
    EXPECT_EQ(hrt_schedule(500, 99, record_call), 1u);
    kernel_advance_ms(5);
    ASSERT_EQ(g_calls.size(), HRT_ENTRIES);
    for (u32 i = 0; i < HRT_ENTRIES; ++i) {
        EXPECT_EQ(g_calls[i].arg, i);
    }
    EXPECT_EQ(hrt_schedule(500, 15, record_call), 0u);  // entries came back
    kernel_advance_ms(1);
    EXPECT_EQ(g_calls.size(), HRT_ENTRIES + 1);
}

// A callback that asks for the next call: the service picks it up without a nested service.
u32 g_chain_left;
void chained_call(uintptr_t arg) {
    record_call(arg);
    if (--g_chain_left > 0) {
        EXPECT_EQ(hrt_schedule(1500, arg + 1, chained_call), 0u);
    }
}

TEST_F(HrtTest, CallbackMayScheduleTheNextCall) {
    g_chain_left = 4;
    const u64 raw0 = sys_time_raw();
    ASSERT_EQ(hrt_schedule(1500, 0, chained_call), 0u);
    kernel_advance_ms(10);
    ASSERT_EQ(g_calls.size(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(g_calls[i].arg, i);
        EXPECT_EQ(g_calls[i].raw, raw0 + (i + 1) * sys_us_to_raw(1500));
    }
    EXPECT_EQ(evlog_test_count(), 0u);  // no nesting complaint
}

u32 g_plain_calls;
void plain_call() { ++g_plain_calls; }

TEST_F(HrtTest, DelayBeyondTheCounterIsRecordedAndStillKept) {
    g_plain_calls = 0;
    ASSERT_EQ(tmr_hr_call_after(17'000'000, plain_call), 0u);
    ASSERT_EQ(evlog_test_count(), 1u);
    EXPECT_EQ(evlog_test_last(0)->line, HRT_EVLOG_LONG_DELAY);
    EXPECT_EQ(evlog_test_last(0)->aux1, 17'000'000u);
    kernel_advance_ms(16'999);
    EXPECT_EQ(g_plain_calls, 0u);
    kernel_advance_ms(2);
    EXPECT_EQ(g_plain_calls, 1u);
}

TEST_F(HrtTest, ResetDropsWaitingCalls) {
    ASSERT_EQ(hrt_schedule(2000, 1, record_call), 0u);
    hrt_reset();
    kernel_advance_ms(10);
    EXPECT_TRUE(g_calls.empty());
    hrt_init();
    ASSERT_EQ(hrt_schedule(2000, 2, record_call), 0u);
    kernel_advance_ms(10);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].arg, 2u);
}

}  // namespace
