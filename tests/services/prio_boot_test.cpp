// tests/services/prio_boot_test.cpp: the kept priority level across a restart of the booted radio
// (default configuration). The first boot keeps level 12 for channel 4 (written at once), then
// level 9 inside the same minute (held back by the minute's spacing) and restarts through the
// power-down sequence, whose flush writes it. It also keeps priority mode 8. The host flash
// inspector then shows NV 64 = 8, NV 65 = 9 and NV 66 = 4, and the second boot's priority levels
// load the level and the mode back.
#include <gtest/gtest.h>

#include <string>

#include "features/feat_power.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "services/prio.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 before;  // the kept level of channel 4 after the second change, before the restart
    u32 after;   // the kept level of channel 4 in the second boot
    u32 mode_before, mode_after;  // the kept mode in each boot
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int keep_and_restart() {
    if (!boot_settled()) {
        return 1;
    }
    in_task(TASK_PERS, [] { prio_store_level(12, 4); });
    kthread_delay(100);
    in_task(TASK_PERS, [] { prio_store_level(9, 4); });
    shared()->before = in_task(TASK_PERS, [] { return prio_stored_level(4); });
    in_task(TASK_PERS, [] { prio_set_mode(0, 8); });
    shared()->mode_before = in_task(TASK_PERS, [] { return u32{prio_nv_mode()}; });
    feat_post_shutdown(FEAT_SHUTDOWN_RESTART);
    for (;;) {
        kthread_delay(100);
    }
}

int read_back() {
    if (!boot_settled()) {
        return 1;
    }
    shared()->after = in_task(TASK_PERS, [] { return prio_stored_level(4); });
    shared()->mode_after = in_task(TASK_PERS, [] { return u32{prio_nv_mode()}; });
    return 0;
}

std::string nv_of(sim::Board &board, u32 item) {
    std::string image = board.state_dir() + "/flash.img";
    std::string n = std::to_string(item);
    std::string nv = "nv";
    std::string prog = "fsinspect";
    char *argv[] = {prog.data(), image.data(), nv.data(), n.data()};
    testing::internal::CaptureStdout();
    const int rc = fsinspect::run(4, argv);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    return out;
}

TEST(PrioBoot, TheKeptLevelAndModeAreFlushedAtPowerDownAndLoadedAfterTheRestart) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot first = board.boot(keep_and_restart);
    ASSERT_EQ(first.ended, sim::Ended::LOADER) << "code 0x" << std::hex << first.code;
    EXPECT_EQ(shared()->before, 9u);
    EXPECT_EQ(shared()->mode_before, 8u);
    EXPECT_EQ(nv_of(board, PRIO_NV_MODE), "NV item 64 (1 bytes): 08\n");
    EXPECT_EQ(nv_of(board, PRIO_NV_LEVEL), "NV item 65 (1 bytes): 09\n");
    EXPECT_EQ(nv_of(board, PRIO_NV_CHANNEL), "NV item 66 (2 bytes): 00 04\n");
    const sim::Boot second = board.boot(read_back);
    ASSERT_EQ(second.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << second.code;
    ASSERT_EQ(second.code, 0u);
    EXPECT_EQ(shared()->after, 9u);
    EXPECT_EQ(shared()->mode_after, 8u);
}

}  // namespace
