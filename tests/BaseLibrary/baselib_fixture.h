// tests/BaseLibrary/baselib_fixture.h: the kernel in simulated mode and the checked heap, for the
// base-library components that record events (the event hook takes the scheduler lock) or
// allocate. No tasks run; a test that needs them uses the task layer's fixture.
#pragma once
#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "storage/evlog.h"
#include "hooks/heap.h"

class BaseLibTest : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        evlog_test_clear();
    }
    void TearDown() override { kernel_shutdown(); }

    static u32 live_blocks() {
        MemHeapStats s{};
        mem_heap_stats(&s);
        return s.live_blocks;
    }
    // The line of the latest event record, 0 when none was made.
    static s32 last_event_line() {
        const EvlogTestRecord *r = evlog_test_last(0);
        return r != nullptr ? r->line : 0;
    }
};

// The same, and every test ends with the checked heap where it began: a block left over fails
// the test. Death tests run in the "threadsafe" style, in a fresh process.
class BaseLibLeakTest : public BaseLibTest {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        BaseLibTest::SetUp();
        blocks_at_start_ = live_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(live_blocks(), blocks_at_start_) << "heap blocks leaked";
        BaseLibTest::TearDown();
    }

  private:
    u32 blocks_at_start_ = 0;
};
