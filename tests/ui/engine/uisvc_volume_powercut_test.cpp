// tests/ui/engine/uisvc_volume_powercut_test.cpp: a power cut at every flash step of a volume
// step (NV item 111, written at once as the first change since the start): the next boot starts
// without a fatal error and reads the old level or the new one, and once a cut has left the new
// level no later cut shows the old.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"
#include "ui/engine/uisvc_volume.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

u8 stored_level() {
    u8 level = 0;
    nv_read(UISVC_VOLUME_NV_ITEM, &level, 1);
    return level;
}

// One step down from the level at the start.
int step_up() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    static volatile u32 level = 0;
    post_call_to_task(TASK_UIMMI_ENGINE, [] {
        level = uisvc_volume_step(0);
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
    return static_cast<int>(level);
}

int read_level() {
    loaded();
    return stored_level();
}

constexpr u32 PARTS = 2;

class UisvcVolumePowerCut : public testing::TestWithParam<u32> {};

TEST_P(UisvcVolumePowerCut, OldOrNewLevelAfterACutAtEveryStep) {
    sim::Board board;
    const sim::Boot first = board.boot(read_level);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    const u32 old_level = first.code;
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(step_up);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    // The board's knob reports its level at the start; the step goes down from there.
    const u32 new_level = calibration.code;
    ASSERT_NE(new_level, old_level);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start) << "the step wrote nothing";
    ASSERT_EQ(board.boot(read_level).code, new_level);

    powercut::cut_at_every_step(
        board, {"volume", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore,
        step_up, read_level, [=](const sim::Boot &b, std::string *what) {
            *what = "NV 111 reads " + std::to_string(b.code);
            return b.code == new_level   ? powercut::Found::NEW
                   : b.code == old_level ? powercut::Found::OLD
                                         : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(UiEngine, UisvcVolumePowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
