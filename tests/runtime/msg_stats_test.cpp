// The message-latency statistics: the sampling timer's first expiry after 8 s and every second
// after, and the record of the receiving task keeping the message that waited longest.
#include "runtime/msg_stats.h"

#include "platform/kernel/kernel.h"
#include "tests/runtime/task_fixture.h"

namespace {

constexpr MessageId SAMPLE = 0x142E;
u32 g_samples = 0;

void pers_handler(TaskMessage *m) {
    if (m->id == SAMPLE) {
        ++g_samples;
        msg_latency_sample();
    }
}
void cp_handler(TaskMessage *) {}

void slow(void *) { kcpu_consume_ns(5'000'000); }
void waited(void *) {}

class MsgStatsTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_samples = 0;
        bind(TASK_CP, cp_handler);
        bind(TASK_PERS, pers_handler);
        msg_post_call(TASK_PERS, [](void *) { msg_table_init(20, SAMPLE, TASK_PERS); });
        run();
    }
};

TEST_F(MsgStatsTest, TheTaskKeepsTheMessageThatWaitedLongest) {
    msg_post_call(TASK_CP, slow);
    msg_post_call(TASK_CP, waited);
    kernel_advance_ms(7990);  // 8,000 ms: the tick at 8,010
    EXPECT_EQ(g_samples, 0u);
    kernel_advance_ms(20);
    ASSERT_EQ(g_samples, 1u);

    u32 entries = 0;
    const MsgLatencyRecord *t = msg_latency_table(&entries);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(entries, 20u);
    const MsgLatencyRecord cp = t[TASK_CP];
    EXPECT_EQ(cp.message, fn32(waited));
    EXPECT_GT(cp.largest, 0u);

    // Every second after; the same history changes nothing.
    kernel_advance_ms(1010);  // 1,000 ms rounds up to the tick after
    EXPECT_EQ(g_samples, 2u);
    EXPECT_EQ(t[TASK_CP].message, cp.message);
    EXPECT_EQ(t[TASK_CP].largest, cp.largest);
    EXPECT_EQ(t[TASK_CP].samples, cp.samples);

    // A table set up again counts the history the samples had gone through already.
    msg_post_call(TASK_PERS, [](void *) { msg_table_init(20, SAMPLE, TASK_PERS); });
    kernel_advance_ms(8020);
    EXPECT_EQ(g_samples, 3u);
    EXPECT_EQ(t[TASK_CP].message, cp.message);
    EXPECT_EQ(t[TASK_CP].largest, cp.largest);
}

}  // namespace
