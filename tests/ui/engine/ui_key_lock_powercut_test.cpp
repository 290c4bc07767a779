// tests/ui/engine/ui_key_lock_powercut_test.cpp: a power cut at every flash step of a toggle of
// the user's key lock (NV item 51, one byte, written at once as the first change since the start):
// the next boot starts without a fatal error and reads the old value or the new one, and once a
// cut has left the new value no later cut shows the old.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"
#include "ui/engine/ui_key_lock.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

// NV item 51 as stored; 7 when it holds no value.
int stored_51() {
    u8 b = 0;
    return nv_read(UI_KEY_LOCK_NV, &b, 1) == 1 ? static_cast<int>(b) : 7;
}

int toggle() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_UIMMI_ENGINE, [] {
        ui_key_lock_toggle();
        done = 1;
    });
    while (done == 0) {
        kthread_delay(1);
    }
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->steps_at_end = flash_steps();
    return stored_51();
}

int read_51() {
    loaded();
    return stored_51();
}

constexpr u32 PARTS = 2;

class UiKeyLockPowerCut : public testing::TestWithParam<u32> {};

TEST_P(UiKeyLockPowerCut, OldOrNewValueAfterACutAtEveryStep) {
    sim::Board board;
    // The lock's fields are read from database 2: the board carries the default configuration.
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot first = board.boot(read_51);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    const u32 old_value = first.code;
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(toggle);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const u32 new_value = calibration.code;
    ASSERT_NE(new_value, old_value);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start) << "the toggle wrote nothing";
    ASSERT_EQ(board.boot(read_51).code, new_value);

    powercut::cut_at_every_step(
        board, {"key lock", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS},
        restore, toggle, read_51, [=](const sim::Boot &b, std::string *what) {
            *what = "NV 51 reads " + std::to_string(b.code);
            return b.code == new_value   ? powercut::Found::NEW
                   : b.code == old_value ? powercut::Found::OLD
                                         : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(UiEngine, UiKeyLockPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
