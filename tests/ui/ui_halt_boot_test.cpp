// tests/ui/ui_halt_boot_test.cpp: the default radio after one of its own tasks stopped, booted
// under the supervisor in simulated time: the start after the crash halts the panel with reason
// 0 ("System Error"), restarts 4 s later, and the start after that no longer has a crash record
// pending: it comes up to its home screen instead of halting again, so a crash never loops.
#include <gtest/gtest.h>

#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_modes.h"
#include "ui/screens/scr_halt.h"

namespace {

struct Shared {
    u32 home;
    u32 halted;
    u32 halt_reason;
    u64 halted_at_ticks;
    u64 alive_at_ticks;  // the last tick the halted boot was seen running
};

int wait_for_home() {
    Shared &s = *shared_page<Shared>();
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    s.home = wait_for([] { return cfgmut::home_is_up(); }, cfgmut::HOME_WAIT_MS) ? 1 : 0;
    s.halted = ui_get_mode() == UI_MODE_HALT ? 1 : 0;
    return 0;
}

int stop_the_engine() {
    wait_for_home();
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { fatal(0, 0, SYS_HERE()); });
    kthread_delay(10 * KCLOCK_TICKS_PER_S);
    return 0;
}

int watch_the_halt() {
    Shared &s = *shared_page<Shared>();
    if (!wait_for([] { return ui_get_mode() == UI_MODE_HALT; }, 20'000)) {
        return 1;
    }
    s.halted = 1;
    s.halted_at_ticks = kclock_ticks();
    s.halt_reason = in_task(TASK_UIMMI_ENGINE, [] { return ui_halt_reason(); });
    for (;;) {
        s.alive_at_ticks = kclock_ticks();
        kthread_delay(1);
    }
}

TEST(UiHaltBoot, ACrashHaltsOnceRestartsAfterFourSecondsAndDoesNotLoop) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(stop_the_engine).ended, sim::Ended::FATAL);

    *shared_page<Shared>() = {};
    const sim::Boot halted = board.boot(watch_the_halt);
    const Shared h = *shared_page<Shared>();
    ASSERT_EQ(h.halted, 1u) << "the start after the crash did not halt";
    EXPECT_EQ(h.halt_reason, 0u);
    EXPECT_STREQ(scr_halt_text(h.halt_reason), "System Error");
    EXPECT_EQ(halted.ended, sim::Ended::LOADER) << "the restart goes through the boot loader";
    const u64 after_ms = (h.alive_at_ticks - h.halted_at_ticks) * 1000 / KCLOCK_TICKS_PER_S;
    EXPECT_GE(after_ms, 3900u);
    EXPECT_LE(after_ms, 4200u);

    *shared_page<Shared>() = {};
    const sim::Boot next = board.boot(wait_for_home);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED) << boot_end_name(next.ended) << " " << next.code;
    EXPECT_EQ(shared_page<Shared>()->home, 1u) << "the start after the restart did not come up";
    EXPECT_EQ(shared_page<Shared>()->halted, 0u) << "the crash report halted the radio again";
}

}  // namespace
