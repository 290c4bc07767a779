// tests/p25sig/p25sig_fixture.h: the P25 signalling layer on the task layer in simulated time:
// the CP and PERS tasks bound with handlers that only run deferred calls, and a way to run a
// piece of a test in either task (the registry's mutex, the P25 channel state and the
// dispatcher's calls belong to tasks, not to the test's own thread).
#pragma once
#include <functional>

#include "callctl/cp_chanstate.h"
#include "callctl/p25_air.h"
#include "p25sig/rx/sig_msg.h"
#include "platform/kernel/kernel.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

class P25SigTest : public TaskTest {
  protected:
    void SetUp() override { set_up_tasks(ignore, ignore); }
    // The task layer, the registry and the channel state fresh, the CP and PERS tasks bound with
    // the handlers (a fixture's own set-up starts with this).
    void set_up_tasks(TaskHandler cp, TaskHandler pers) {
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, cp);
        bind(TASK_PERS, pers);
    }
    void TearDown() override {
        in_cp([] { sig_registry_reset_for_tests(); });
        TaskTest::TearDown();
    }

    static void ignore(TaskMessage *) {}

    // Simulated time moved on by ms, then the kernel run until every thread waits again.
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }

    // Runs f in the task and the kernel until every thread waits again.
    static void in_task(u32 task, std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(task, [](void *) { body()(); });
        run();
    }
    static void in_cp(std::function<void()> f) { in_task(TASK_CP, std::move(f)); }
    static void in_pers(std::function<void()> f) { in_task(TASK_PERS, std::move(f)); }

    template <typename R>
    static R in_cp_value(R (*f)(void)) {
        R r{};
        in_cp([&r, f] { r = f(); });
        return r;
    }
    static P25ChannelState in_cp_chanstate() {
        P25ChannelState s{};
        in_cp([&s] { s = *cp_chanstate_get(); });
        return s;
    }

    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
};
