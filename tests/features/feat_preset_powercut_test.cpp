// tests/features/feat_preset_powercut_test.cpp: a power cut at every flash step of the user's
// choice of a network preset (NV item 110, six bytes, written at once as the first change since
// the start, by the PERS task): the next boot starts without a fatal error and reads the old
// preset or the new one, never a mix, and once a cut has left the new one no later cut shows the
// old.
#include <gtest/gtest.h>

#include <string>

#include "features/feat_preset.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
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

// The kept preset index; 9 when NV item 110 holds nothing, 8 when its fields do not belong
// together (the default configuration's presets 0 and 1: values 10 and 11, key 77).
int stored_110() {
    u8 b[FEAT_PRESET_NV_BYTES] = {};
    if (nv_read(FEAT_PRESET_NV_ITEM, b, sizeof b) != 1) {
        return 9;
    }
    const u16 value = be16_get(b);
    const u16 index = be16_get(b + 2);
    const u16 key = be16_get(b + 4);
    return key == 77 && value == 10 + index && index < 2 ? static_cast<int>(index) : 8;
}

int change() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_PERS, [] {
        (void)feat_preset_select(static_cast<u16>(stored_110() == 1 ? 0 : 1));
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
    return stored_110();
}

int read_110() {
    loaded();
    return stored_110();
}

constexpr u32 PARTS = 2;

class FeatPresetPowerCut : public testing::TestWithParam<u32> {};

TEST_P(FeatPresetPowerCut, OldOrNewPresetAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot first = board.boot(read_110);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    const u32 old_value = first.code;
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(change);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const u32 new_value = calibration.code;
    ASSERT_NE(new_value, old_value);
    ASSERT_LT(new_value, 2u);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start) << "the choice wrote nothing";
    ASSERT_EQ(board.boot(read_110).code, new_value);

    powercut::cut_at_every_step(
        board, {"preset", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore,
        change, read_110, [=](const sim::Boot &b, std::string *what) {
            *what = "NV 110 reads " + std::to_string(b.code);
            return b.code == new_value   ? powercut::Found::NEW
                   : b.code == old_value ? powercut::Found::OLD
                                         : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Features, FeatPresetPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
