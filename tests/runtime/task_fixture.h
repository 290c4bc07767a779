// tests/runtime/task_fixture.h: the task layer in one process, in simulated time, without the
// start-up: the kernel with the board's timer-1 model as its tick, the clock, the heap, the
// timers and a freshly initialised task table. A test binds the tasks it needs with its own
// handlers (bind), posts to them and runs the kernel until every thread is blocked.
//
// Fatal paths end the process (exit status 4, BootEnd::FATAL); death tests run in the
// "threadsafe" style, which re-runs the test in a fresh process, because the kernel's threads
// are host threads that a plain fork would leave behind.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "hooks/heap.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/runtime/fatal_text.h"
#include "runtime/timer.h"
#include "tests/support/boot_ladder.h"

inline u32 low32(const void *p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }
template <class F>
u32 fn32(F *f) {
    return low32(reinterpret_cast<const void *>(f));
}

class TaskTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        boot_ladder_up(BootRung::TASKS, true);
    }
    void TearDown() override { boot_ladder_down(); }

    // Binds a mailbox task with handler, runs its init hook and releases it.
    static void bind(u32 task, TaskHandler handler) {
        task_create(task, handler);
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }

    static u32 live_blocks() {
        MemHeapStats s{};
        mem_heap_stats(&s);
        return s.live_blocks;
    }

    static void run() { kernel_run_until_blocked(); }
};
