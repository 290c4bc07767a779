// tests/runtime/tstat_test.cpp: timing tables in simulated time.
#include "runtime/tstat.h"

#include <gtest/gtest.h>

#include "tests/runtime/task_fixture.h"

namespace {

class Tstat : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        start_blocks = live_blocks();
    }
    void TearDown() override {
        tstat_destroy(&table);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(live_blocks(), start_blocks);
        TaskTest::TearDown();
    }
    TimingTable *table = nullptr;
    u32 start_blocks = 0;
};

TEST_F(Tstat, CheckpointsAndTheWholeCycle) {
    tstat_create(&table, 3);
    ASSERT_NE(table, nullptr);
    TimingTable *first = table;
    tstat_create(&table, 5);  // a table exists: nothing
    EXPECT_EQ(table, first);
    EXPECT_EQ(tstat_count(table), 3);
    tstat_mark(table, 0);  // disabled: no start mark
    EXPECT_EQ(table->start_ms, 0u);

    tstat_restart(table);
    tstat_mark(table, 0);
    kernel_advance_ms(30);
    tstat_mark(table, 1);
    kernel_advance_ms(20);
    tstat_mark(table, 1);  // once per cycle
    kernel_advance_ms(10);
    tstat_mark(table, 0);  // the whole cycle: 60 ms
    TimingEntry *e1 = tstat_entry(table, 1);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->samples, 1u);
    EXPECT_EQ(e1->sum_ms, 30u);
    EXPECT_EQ(e1->mean_ms, 30u);
    EXPECT_EQ(e1->min_ms, 30u);
    EXPECT_EQ(e1->max_ms, 30u);
    TimingEntry *e0 = tstat_entry(table, 0);
    EXPECT_EQ(e0->samples, 1u);
    EXPECT_EQ(e0->sum_ms, 60u);
    EXPECT_EQ(tstat_entry(table, 2)->samples, 0u);
    EXPECT_EQ(tstat_entry(table, 2)->min_ms, 0xFFFFFFFFu);
    EXPECT_EQ(tstat_entry(table, 3), nullptr);

    // A second cycle: checkpoint 1 after 50 ms, checkpoint 2 after 70 ms, whole cycle 100 ms.
    kernel_advance_ms(50);
    tstat_mark(table, 1);
    kernel_advance_ms(20);
    tstat_mark(table, 2);
    tstat_mark(table, 7);  // beyond the table: nothing
    kernel_advance_ms(30);
    tstat_mark(table, 0);
    const TimingEntry *all = tstat_entries(table);
    EXPECT_EQ(all[1].samples, 2u);
    EXPECT_EQ(all[1].mean_ms, 40u);
    EXPECT_EQ(all[1].min_ms, 30u);
    EXPECT_EQ(all[1].max_ms, 50u);
    EXPECT_EQ(all[2].sum_ms, 70u);
    EXPECT_EQ(all[0].mean_ms, 80u);
    EXPECT_EQ(all[0].max_ms, 100u);
}

TEST_F(Tstat, DisableResetAndOverflow) {
    tstat_create(&table, 2);
    tstat_enable(table);
    tstat_mark(table, 0);
    kernel_advance_ms(10);
    tstat_disable(table);
    tstat_mark(table, 1);
    EXPECT_EQ(tstat_entry(table, 1)->samples, 0u);
    tstat_enable(table);  // first cycle again: the next start mark records no whole cycle
    tstat_mark(table, 0);
    EXPECT_EQ(tstat_entry(table, 0)->samples, 0u);
    // The totals start again when the sample count would pass its limit.
    table->entries[1].samples = 0xFFFFFFFF;
    table->entries[1].sum_ms = 99;
    kernel_advance_ms(20);
    tstat_mark(table, 1);
    EXPECT_EQ(table->entries[1].samples, 0u);
    EXPECT_EQ(table->entries[1].sum_ms, 0u);
    EXPECT_EQ(table->entries[1].max_ms, 20u);
    tstat_reset(table);
    EXPECT_EQ(table->enabled, 0);
    EXPECT_EQ(table->entries[1].max_ms, 0u);
    EXPECT_EQ(table->entries[1].min_ms, 0xFFFFFFFFu);
    EXPECT_EQ(tstat_count(nullptr), 0);
}

}  // namespace
