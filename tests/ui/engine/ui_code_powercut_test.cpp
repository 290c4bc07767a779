// tests/ui/engine/ui_code_powercut_test.cpp: a power cut at every flash step of the wrong entry
// that locks the panel (the failed-entry count, NV item 99, and the lock, NV item 97, saved
// together): the next boot starts without a fatal error and reads both old (0, 0) or both new
// (1, 1), never the count without the lock, and once a cut has left the new state no later cut
// shows the old.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"
#include "ui/engine/ui_modes.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

constexpr u32 NV_LOCKED = 97;
constexpr u32 NV_FAILED = 99;

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

// One wrong entry of a made-up two-key code with a maximum of one: the panel locks.
int wrong_entry_locks() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_UIMMI_ENGINE, [] {
        static UiCodeConfig config{};
        config.powerup_enabled = 1;
        config.powerup[0] = 3;
        config.powerup[1] = 5;
        config.powerup_len = 2;
        config.max_failures = 1;
        ui_code_config_override(&config);
        ui_code_load(0);
        ui_code_enter_key(1);
        done = ui_code_enter_key(1) == UI_CODE_LOCKED ? 1 : 2;
        ui_code_config_override(nullptr);
    });
    while (done == 0) {
        kthread_delay(1);
    }
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->steps_at_end = flash_steps();
    return done == 1 ? 0 : 1;
}

int read_state() {
    loaded();
    u8 locked = 0;
    u8 failed = 0;
    nv_read(NV_LOCKED, &locked, 1);
    nv_read(NV_FAILED, &failed, 1);
    return locked << 8 | failed;
}

constexpr u32 PARTS = 2;

class UiCodePowerCut : public testing::TestWithParam<u32> {};

TEST_P(UiCodePowerCut, BothOrNeitherOfCountAndLockAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(read_state).code, 0u);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(wrong_entry_locks);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    ASSERT_EQ(calibration.code, 0u) << "the wrong entry did not lock";
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_state).code, 0x101u);

    powercut::cut_at_every_step(
        board, {"lock", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore,
        wrong_entry_locks, read_state, [](const sim::Boot &b, std::string *what) {
            *what = "NV 97 and 99 read " + std::to_string(b.code);
            return b.code == 0x101 ? powercut::Found::NEW
                   : b.code == 0   ? powercut::Found::OLD
                                   : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(UiEngine, UiCodePowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
