// tests/board/thread_runner.h: runs bodies in fresh kernel threads, one thread per call, each with
// its own stack that lives as long as the runner, so that a test can run the board's thread-only
// calls (the serial bus, sleeps) again and again.
#pragma once
#include <deque>
#include <functional>
#include <vector>

#include "platform/kernel/kernel.h"

class ThreadRunner {
  public:
    // Runs body in a new thread of the given priority to its end, letting virtual time pass in
    // 1 ms steps while it polls devices or sleeps (at most limit_ms). True when it ended.
    bool run(std::function<void()> body, u32 priority = 10, u32 limit_ms = 2000) {
        Slot &s = start(std::move(body), priority);
        for (u32 ms = 0; !s.done && ms < limit_ms; ++ms) {
            kernel_advance_ms(1);
        }
        return s.done;
    }

    // Starts body in a new thread and runs until every thread is blocked or polling; the body
    // goes on as the test advances time.
    void start_only(std::function<void()> body, u32 priority = 10) {
        start(std::move(body), priority);
    }

  private:
    struct Slot {
        std::function<void()> body;
        std::vector<u8> stack;
        KThread thread{};
        bool done = false;
    };
    Slot &start(std::function<void()> body, u32 priority) {
        Slot &s = slots_.emplace_back();
        s.body = std::move(body);
        s.stack.assign(KSTACK_BYTES(16 * 1024), 0);
        kthread_create(
            &s.thread, priority,
            [](uintptr_t p) {
                Slot *slot = reinterpret_cast<Slot *>(p);
                slot->body();
                slot->done = true;
            },
            reinterpret_cast<uintptr_t>(&s), "test thread", s.stack.data(), s.stack.size());
        kthread_resume(&s.thread);
        kernel_run_until_blocked();
        return s;
    }
    std::deque<Slot> slots_;
};
