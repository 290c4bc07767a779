// tests/services/pers_nv72_powercut_test.cpp: a power cut at every flash step of the start mode's
// write to NV item 72 (a radio without a configuration evaluates its class on 0x2839 and stores
// 0, the halted mode, over the default 1): the next boot starts without a fatal error and reads
// the old value or the new one.
#include <gtest/gtest.h>

#include <string>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

int evaluate_class() {
    loaded();
    task_sleep_ms(2000);  // the start (key loading) and the block manager settle
    shared()->steps_at_start = flash_steps();
    pers_set_personality_for_tests(PERS_STARTUP);
    pers_post_self(PERS_MSG_EVALUATE_CLASS);
    kthread_delay(10);
    while (pers_get_personality() == PERS_STARTUP || nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->steps_at_end = flash_steps();
    return 0;
}

int read_72() {
    loaded();
    u8 image[2] = {0xFF, 0xFF};
    nv_read(PERS_NV_START_MODE, image, sizeof image);  // the default when the item holds none
    return be16_get(image);
}

constexpr u32 PARTS = 2;
constexpr u32 OLD = 1;  // the item's default
constexpr u32 NEW = 0;  // the halted mode

class PersNv72PowerCut : public testing::TestWithParam<u32> {};

TEST_P(PersNv72PowerCut, OldOrNewStartModeAfterACutAtEveryStep) {
    // The key-loading start (boot mode '$'): the key-fill link holds the boot port, and the halt
    // that follows the class evaluation takes it over.
    sim::BoardOptions options;
    options.boot_mode = '$';
    sim::Board board(options);
    ASSERT_EQ(board.boot(read_72).code, OLD);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(evaluate_class);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_72).code, NEW);

    powercut::cut_at_every_step(
        board, {"NV item 72", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS},
        restore, evaluate_class, read_72, [](const sim::Boot &b, std::string *what) {
            *what = "NV item 72 reads " + std::to_string(b.code);
            return b.code == NEW   ? powercut::Found::NEW
                   : b.code == OLD ? powercut::Found::OLD
                                   : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Services, PersNv72PowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
