// tests/ui/screens/scr_reposition_powercut_test.cpp: a power cut at every flash step of the list
// flag's clear and commit (NV item 80: 0 written at once as the first change since the start,
// then 1 held and written by the flush): the next boot starts without a fatal error and reads
// the old value (0) or the new one (1), and once a cut has left the new value no later cut shows
// the old.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"
#include "ui/screens/scr_settings.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

int read_flag() {
    loaded();
    u8 v = 0;
    nv_read(SCR_NV_REPOSITION, &v, 1);
    return v;
}

int clear_and_commit() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_UIMMI_ENGINE, [] {
        scr_reposition_load();
        scr_reposition_clear();
        scr_reposition_commit();
        scr_reposition_flush();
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
    return read_flag();
}

constexpr u32 PARTS = 2;

class ScrRepositionPowerCut : public testing::TestWithParam<u32> {};

TEST_P(ScrRepositionPowerCut, OldOrNewFlagAfterACutAtEveryStep) {
    sim::Board board;
    const sim::Boot first = board.boot(read_flag);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    const u32 old_flag = first.code;
    ASSERT_EQ(old_flag, 0u);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(clear_and_commit);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const u32 new_flag = calibration.code;
    ASSERT_EQ(new_flag, 1u);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start) << "the commit wrote nothing";
    ASSERT_EQ(board.boot(read_flag).code, new_flag);

    powercut::cut_at_every_step(
        board, {"reposition", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore,
        clear_and_commit, read_flag, [=](const sim::Boot &b, std::string *what) {
            *what = "NV 80 reads " + std::to_string(b.code);
            return b.code == new_flag   ? powercut::Found::NEW
                   : b.code == old_flag ? powercut::Found::OLD
                                        : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(UiScreens, ScrRepositionPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
