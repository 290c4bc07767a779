// tests/features/feat_inhibit_powercut_test.cpp: a power cut at every flash step of a permanent
// inhibit (the marker of flash region 1 first, then NV item 32): the next boot starts without a
// fatal error and reads the old state (0) or the new one (2), and once a cut has left the new
// state no later cut shows the old.
#include <gtest/gtest.h>

#include <string>

#include "features/feat_inhibit.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

int inhibit_permanently() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_PERS, [] {
        feat_inhibit_set(FEAT_INHIBIT_PERMANENT, FEAT_INHIBIT_SOURCE_SIGNALLING);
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
    return 0;
}

int read_state() {
    loaded();
    u32 state = 0;
    feat_inhibit_state(&state);
    return static_cast<int>(state);
}

constexpr u32 PARTS = 2;

class FeatInhibitPowerCut : public testing::TestWithParam<u32> {};

TEST_P(FeatInhibitPowerCut, OldOrNewInhibitAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(read_state).code, FEAT_INHIBIT_NORMAL);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(inhibit_permanently);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_state).code, FEAT_INHIBIT_PERMANENT);

    powercut::cut_at_every_step(
        board, {"permanent inhibit", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS},
        restore, inhibit_permanently, read_state, [](const sim::Boot &b, std::string *what) {
            *what = "the inhibit state reads " + std::to_string(b.code);
            return b.code == FEAT_INHIBIT_PERMANENT ? powercut::Found::NEW
                   : b.code == FEAT_INHIBIT_NORMAL  ? powercut::Found::OLD
                                                    : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Features, FeatInhibitPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
