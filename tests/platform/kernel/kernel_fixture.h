// tests/platform/kernel/kernel_fixture.h: a kernel per test, threads from lambdas, a shared log.
#pragma once
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KernelTest : public testing::Test {
  public:
    void note(const std::string &s) { log.push_back(s); }
    std::vector<std::string> log;

  protected:
    static constexpr size_t STACK_BYTES = KSTACK_BYTES(8 * 1024);

    void SetUp() override { start(KConfig{}); }
    void TearDown() override {
        if (running_) {
            kernel_shutdown();
        }
    }

    void start(KConfig cfg) {
        cfg.trace = true;
        kernel_init(cfg);
        running_ = true;
    }
    void stop() {
        kernel_shutdown();
        running_ = false;
        slots_.clear();
    }

    // A thread running body, resumed unless told otherwise.
    KThread *spawn(const char *name, u32 prio, std::function<void()> body, bool resume = true) {
        auto slot = std::make_unique<Slot>();
        slot->stack.resize(STACK_BYTES);
        slot->body = std::move(body);
        kthread_create(&slot->thread, prio, entry, reinterpret_cast<uintptr_t>(slot.get()), name,
                       slot->stack.data(), slot->stack.size());
        KThread *t = &slot->thread;
        slots_.push_back(std::move(slot));
        if (resume) {
            kthread_resume(t);
        }
        return t;
    }

    // The switch trace as "name@ms" lines.
    static std::vector<std::string> trace_lines() {
        std::vector<std::string> out;
        for (size_t i = 0; i < kernel_trace_size(); ++i) {
            const KTraceEntry &e = kernel_trace()[i];
            out.push_back(std::string(e.name) + "@" + std::to_string(e.time_ns / 1'000'000));
        }
        return out;
    }

    static KThreadState state_of(const KThread *t) {
        KThreadInfo info{};
        EXPECT_TRUE(kthread_info(t, &info));
        return info.state;
    }

  private:
    struct Slot {
        KThread thread{};
        std::vector<u8> stack;
        std::function<void()> body;
    };
    static void entry(uintptr_t arg) { reinterpret_cast<Slot *>(arg)->body(); }

    std::deque<std::unique_ptr<Slot>> slots_;
    bool running_ = false;
};
