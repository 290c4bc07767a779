// tests/services/nvrows_powercut_test.cpp: a power cut at every flash step of a write of the
// sixteen-row store (row 6, in NV item 73's last slot, changing from 0x0101 to 0x0202, written by
// the PERS task): the next boot starts without a fatal error and reads the old row or the new one.
#include "services/rxhold.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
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

void wait_saved() {
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
}

// Runs fn in the PERS task and waits for the save it starts.
void in_pers_and_save(void (*fn)(void)) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        void (*f)(void);
        std::memcpy(&f, payload, sizeof f);
        f();
    }, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
    wait_saved();
}

int store_old() {
    loaded();
    in_pers_and_save([] { nvrows_set(6, 0x0101, 1); });
    task_sleep_ms(2000);  // the block manager's write-back and background erase settle
    return 0;
}

int store_new() {
    loaded();
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    in_pers_and_save([] { nvrows_set(6, 0x0202, 1); });
    shared()->steps_at_end = flash_steps();
    return 0;
}

int read_row() {
    loaded();
    u8 image[NVROWS_BYTES];
    if (nv_read(NVROWS_ITEM, image, sizeof image) != 1) {
        return 0xFFFF;
    }
    for (u32 slot = 0; slot < 15; ++slot) {  // every other slot keeps its default
        if (image[4 * slot] != 0xFF || image[4 * slot + 1] != 0xFF || image[4 * slot + 2] != 0) {
            return 0xEEEE;
        }
    }
    return (image[60] << 8) | image[61];
}

constexpr u32 PARTS = 2;

class NvRowsPowerCut : public testing::TestWithParam<u32> {};

TEST_P(NvRowsPowerCut, OldOrNewRowAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(store_old).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(read_row).code, 0x0101);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(store_new);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_row).code, 0x0202);

    powercut::cut_at_every_step(
        board, {"NV item 73", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS},
        restore, store_new, read_row, [](const sim::Boot &b, std::string *what) {
            *what = "NV item 73 row 6 reads " + std::to_string(b.code);
            return b.code == 0x0202   ? powercut::Found::NEW
                   : b.code == 0x0101 ? powercut::Found::OLD
                                      : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Services, NvRowsPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
