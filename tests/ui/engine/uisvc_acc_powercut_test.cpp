// tests/ui/engine/uisvc_acc_powercut_test.cpp: a power cut at every flash step of a change of the
// kept state of radio function 17 (NV item 87, one byte, written at once as the first change since
// the start): the next boot starts without a fatal error and reads the old value or the new one,
// and once a cut has left the new value no later cut shows the old.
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
#include "ui/engine/uisvc_acc.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

// NV item 87 as stored; 7 when it holds no value.
int stored_87() {
    u8 b = 0;
    return nv_read(UISVC_NV_FEAT17, &b, 1) == 1 ? static_cast<int>(b) : 7;
}

int change() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_UIMMI_ENGINE, [] {
        uisvc_feat17_set(static_cast<u8>(stored_87() == 1 ? 0 : 1), 1, 7);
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
    return stored_87();
}

int read_87() {
    loaded();
    return stored_87();
}

constexpr u32 PARTS = 2;

class UisvcAccPowerCut : public testing::TestWithParam<u32> {};

TEST_P(UisvcAccPowerCut, OldOrNewValueAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot first = board.boot(read_87);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    const u32 old_value = first.code;
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(change);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const u32 new_value = calibration.code;
    ASSERT_NE(new_value, old_value);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start) << "the change wrote nothing";
    ASSERT_EQ(board.boot(read_87).code, new_value);

    powercut::cut_at_every_step(
        board, {"function 17", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS},
        restore, change, read_87, [=](const sim::Boot &b, std::string *what) {
            *what = "NV 87 reads " + std::to_string(b.code);
            return b.code == new_value   ? powercut::Found::NEW
                   : b.code == old_value ? powercut::Found::OLD
                                         : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(UiEngine, UisvcAccPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
