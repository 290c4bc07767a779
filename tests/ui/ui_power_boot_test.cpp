// tests/ui/ui_power_boot_test.cpp: the default radio booted under the supervisor in simulated
// time. The power key held on the home screen for 500 ms starts the panel's power-down and the
// radio switches itself off. A channel report on the home screen does not start operation while
// the power-up code is asked for. After one of its own tasks stopped, the next start halts the
// panel with reason 0 ("System Error") and restarts 4 s later, and the start after that no longer
// has a crash record pending: it comes up to its home screen instead of halting again, so a
// crash never loops.
#include <gtest/gtest.h>

#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"
#include "board/platform_table.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_halt.h"

namespace {

struct Shared {
    u32 home;
    u32 halted;
    u32 halt_reason;
    u64 halted_at_ticks;
    u64 alive_at_ticks;  // the last tick the halted boot was seen running
    u32 powering_down_early;
    u32 powering_down;
    u32 mode_in_prompt;   // the mode after the report in the unlock mode
    u32 mode_in_opstart;  // and in the operation start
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

// The power key (27) held on the home screen: the panel starts its power-down (mode 1) and asks
// the radio side to power down, and the radio ends switched off.
int hold_the_power_key() {
    Shared &s = *shared_page<Shared>();
    wait_for_home();
    in_task(TASK_UIMMI_ENGINE, [] {
        KeyEventMessage k{};
        k.head = {sizeof k, UIENG_MSG_KEY_EVENT, MSG_KIND_INLINE};
        k.body.code = 27;
        k.body.kind = KEY_EVENT_PRESS;
        k.body.node = board_local_platform();
        ui_engine_handle_message(&k.head);
    });
    kthread_delay(KCLOCK_TICKS_PER_S * 4 / 10);
    s.powering_down_early = ui_get_mode() == UI_MODE_POWER_DOWN ? 1 : 0;  // 400 ms: still held
    s.powering_down = wait_for([] { return ui_get_mode() == UI_MODE_POWER_DOWN; }, 1000) ? 1 : 0;
    kthread_delay(30 * KCLOCK_TICKS_PER_S);
    return 0;
}

TEST(UiPowerBoot, TheHeldPowerKeySwitchesTheRadioOff) {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    *shared_page<Shared>() = {};
    const sim::Boot off = board.boot(hold_the_power_key);
    EXPECT_EQ(shared_page<Shared>()->powering_down_early, 0u) << "before the 500 ms";
    EXPECT_EQ(shared_page<Shared>()->powering_down, 1u) << "no power-down mode";
    EXPECT_EQ(off.ended, sim::Ended::POWER_DOWN) << boot_end_name(off.ended);
}

// On the home screen, a 0x1C0B report (kind 1, value 2) while the unlock mode is current does not
// start the normal mode; the same report in mode 4 does.
int report_during_the_prompt() {
    Shared &s = *shared_page<Shared>();
    wait_for_home();
    const auto report = [] {
        const u8 own = board_local_platform();
        UiMessageBuf<24> m(0x1C0B);
        m.address(own, 0, own, 0);
        m.put32(12, 1);
        m.put32(20, 2);
        scr_forward_to_active(m.msg());
        return ui_get_mode();
    };
    s.mode_in_prompt = in_task(TASK_UIMMI_ENGINE, [&report] {
        ui_mode_set_for_tests(UI_MODE_UNLOCK);
        return report();
    });
    s.mode_in_opstart = in_task(TASK_UIMMI_ENGINE, [&report] {
        ui_mode_set_for_tests(UI_MODE_OPERATION_START);
        return report();
    });
    return 0;
}

TEST(UiPowerBoot, AReportDuringTheCodePromptDoesNotStartOperation) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    *shared_page<Shared>() = {};
    ASSERT_EQ(board.boot(report_during_the_prompt).ended, sim::Ended::RETURNED);
    ASSERT_EQ(shared_page<Shared>()->home, 1u);
    EXPECT_EQ(shared_page<Shared>()->mode_in_prompt, UI_MODE_UNLOCK) << "the prompt was bypassed";
    EXPECT_EQ(shared_page<Shared>()->mode_in_opstart, UI_MODE_NORMAL) << "the report's own use";
}

TEST(UiPowerBoot, ACrashHaltsOnceRestartsAfterFourSecondsAndDoesNotLoop) {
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
