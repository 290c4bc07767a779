// tests/system/fs_recovery_boot_test.cpp: the default radio after a damaged file system, booted
// under the supervisor in simulated time: the file console's damage kind 2 (what `591 error 2`
// makes) stops the next start in the FILESYSTEM task; the radio starts again in start mode 'n',
// formats its volume and reports the crash with the halt screen ("System Error"), restarts 4 s
// later, and comes up to its home screen.
#include <gtest/gtest.h>

#include "hooks/heap.h"
#include "instrumentation/commands/fs_console.h"
#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_modes.h"

namespace {

struct Shared {
    u32 home;
    char start_mode;
    u32 halted;        // the halt mode showed its screen (not a blank picture)
    u32 halt_reason;
    u32 restart_armed;
};
Shared *const g_shared_at_start = shared_page<Shared>();

bool picture_blank() {
    const bool first = lcd_model_pixel(0, 0);
    for (u32 y = 0; y < 60; ++y) {
        for (u32 x = 0; x < 128; ++x) {
            if (lcd_model_pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// The start after the crash: the crash report halts the panel with the halt screen, which
// restarts the radio after 4 s (the boot ends there).
int watch_the_halt() {
    Shared &s = *shared_page<Shared>();
    s.start_mode = sys_boot_start_mode();
    wait_for([] { return ui_get_mode() == UI_MODE_HALT; }, 20'000);
    kthread_delay(KCLOCK_TICKS_PER_S);
    s.halted = ui_get_mode() == UI_MODE_HALT && !picture_blank() ? 1 : 0;
    s.halt_reason = in_task(TASK_UIMMI_ENGINE, [] { return ui_halt_reason(); });
    s.restart_armed = in_task(TASK_UIMMI_ENGINE, [] { return ui_halt_restart_armed() ? 1u : 0u; });
    kthread_delay(10 * KCLOCK_TICKS_PER_S);
    return 0;
}

// The file console's damage kind 2: the free list's first index pointer becomes 0xFFFF.
int damage() {
    fsclient::wait_ready();
    fsclient::catch_replies();
    u8 last = 0;
    u32 status = 0;
    char *now = fs_console("error", "2", nullptr, &last, &status);
    if (now != nullptr) {
        mem_free(now);
    }
    return fsclient::wait_replies(1) ? 0 : 1;
}

int wait_for_home() {
    Shared &s = *shared_page<Shared>();
    s.start_mode = sys_boot_start_mode();
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    s.home = wait_for([] { return cfgmut::home_is_up(); }, cfgmut::HOME_WAIT_MS) ? 1 : 0;
    return 0;
}

TEST(FsRecoveryBoot, AfterAFileSystemFaultTheRecoveredRadioComesUpToItsHomeScreen) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(wait_for_home).ended, sim::Ended::RETURNED);
    ASSERT_EQ(shared_page<Shared>()->home, 1u);

    ASSERT_EQ(board.boot(damage).code, 0u);
    // The next start meets the damage in the FILESYSTEM task and stops; the one after it
    // formats the volume.
    const sim::Boot stopped = board.boot([] {
        kthread_delay(60 * KCLOCK_TICKS_PER_S);
        return 0;
    });
    EXPECT_EQ(stopped.ended, sim::Ended::FATAL);
    // The start after it formats the volume and reports the crash: "System Error" on the halt
    // screen, and a restart 4 s later.
    *shared_page<Shared>() = {};
    const sim::Boot halted = board.boot(watch_the_halt);
    const Shared &h = *shared_page<Shared>();
    EXPECT_EQ(h.start_mode, 'n');
    EXPECT_EQ(h.halted, 1u) << "no halt screen";
    EXPECT_EQ(h.halt_reason, 0u);
    EXPECT_EQ(h.restart_armed, 1u);
    EXPECT_NE(halted.ended, sim::Ended::RETURNED) << "the halted radio did not restart";
    EXPECT_NE(halted.ended, sim::Ended::FATAL);
    // Then the radio is back at its home screen.
    *shared_page<Shared>() = {};
    const sim::Boot recovered = board.boot(wait_for_home);
    ASSERT_EQ(recovered.ended, sim::Ended::RETURNED) << boot_end_name(recovered.ended) << " "
                                                     << recovered.code;
    EXPECT_EQ(shared_page<Shared>()->home, 1u) << "the recovered radio shows no home screen";
}

}  // namespace
