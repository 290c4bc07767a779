// tests/system/powerdown_sequence_boot_test.cpp: the power-down sequence on the booted firmware
// under the supervisor. 0x1C67 with kind 1 runs the registered hooks, takes the CP task down,
// puts the NV store and the file system on flash and restarts into the boot loader; with a hook
// that never finishes (and no control head to report), the 5,000 ms path still flushes: an NV
// write made just before the request is in the flash image (read with the host inspector), and so
// is a change a deferred NV writer still held back (the system-management log's category mask,
// changed twice within its minute), although call control never went down.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "features/feat_power.h"
#include "instrumentation/smlog.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/task_call.h"

namespace {

struct Shared {
    u32 hook_calls;
    u32 hook_finishes;  // 0: the hook never calls done
    u64 request_ms;
    u64 hook_ms;
    u32 mask;     // the category mask the radio holds at the request
    u32 waiting;  // its change still waited for its write then
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

constexpr u32 NV_ITEM = 62;  // one byte; the sequence writes it only for kind 3

void hook(FeatShutdownDone done) {
    ++shared()->hook_calls;
    shared()->hook_ms = sys_time_ms();
    if (shared()->hook_finishes != 0) {
        done(0);
    }
}

// Registers the hook, writes NV item 62 := 0x5A and asks the PERS task for kind 1 in the same
// step; the boot ends in the final action.
int power_down_with_the_hook() {
    fsclient::wait_ready();
    post_call_to_task(TASK_PERS, [] {
        // The first change of the mask is written at once, the second waits for its minute.
        smlog_set_category_enabled(5, smlog_category_enabled(5) == 0);
        smlog_set_category_enabled(6, smlog_category_enabled(6) == 0);
        shared()->mask = 0;
        for (u32 bit = 0; bit < 32; ++bit) {
            shared()->mask |= smlog_category_enabled(bit) << bit;
        }
        shared()->waiting = smlog_setting_waiting(SMLOG_NV_MASK);
        feat_add_shutdown_hook(hook);
        if (nv_begin()) {
            const u8 v = 0x5A;
            nv_write(NV_ITEM, &v, 1);
            nv_end(nullptr);
        }
        shared()->request_ms = sys_time_ms();
        feat_post_shutdown(FEAT_SHUTDOWN_RESTART);
    });
    task_sleep_ms(20'000);
    return 1;  // not reached: the sequence restarts the radio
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

struct Row {
    const char *name;
    u32 hook_finishes;
};

class PowerDownSequenceBoot : public testing::TestWithParam<Row> {};

TEST_P(PowerDownSequenceBoot, KindOneRunsTheHooksFlushesAndRestartsIntoTheLoader) {
    *shared() = {};
    shared()->hook_finishes = GetParam().hook_finishes;
    sim::Board board;
    const sim::Boot b = board.boot(power_down_with_the_hook);
    ASSERT_EQ(b.ended, sim::Ended::LOADER) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(shared()->hook_calls, 1u);
    EXPECT_EQ(nv_of(board, NV_ITEM), "NV item 62 (1 bytes): 5A\n");
    EXPECT_EQ(shared()->waiting, 1u) << "the mask's second change waited";
    char mask[64];
    const u32 m = shared()->mask;
    std::snprintf(mask, sizeof mask, "NV item 37 (4 bytes): %02X %02X %02X %02X\n", m >> 24,
                  m >> 16 & 0xFF, m >> 8 & 0xFF, m & 0xFF);
    EXPECT_EQ(nv_of(board, SMLOG_NV_MASK), mask);
}

INSTANTIATE_TEST_SUITE_P(Hooks, PowerDownSequenceBoot,
                         testing::Values(Row{"hook_finishes", 1}, Row{"hook_never_finishes", 0}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
