// tests/system/fs_recovery_boot_test.cpp: the default radio after a damaged file system, booted
// under the supervisor in simulated time: the file console's damage kind 2 (what `591 error 2`
// makes) stops the next start in the FILESYSTEM task, the radio starts again in start mode 'n',
// formats its volume, and comes up to its home screen.
#include <gtest/gtest.h>

#include "hooks/heap.h"
#include "instrumentation/commands/fs_console.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"

namespace {

struct Shared {
    u32 home;
    char start_mode;
};
Shared *const g_shared_at_start = shared_page<Shared>();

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
    *shared_page<Shared>() = {};
    const sim::Boot recovered = board.boot(wait_for_home);
    ASSERT_EQ(recovered.ended, sim::Ended::RETURNED) << boot_end_name(recovered.ended) << " "
                                                     << recovered.code;
    EXPECT_EQ(shared_page<Shared>()->start_mode, 'n');
    EXPECT_EQ(shared_page<Shared>()->home, 1u) << "the recovered radio shows no home screen";
}

}  // namespace
