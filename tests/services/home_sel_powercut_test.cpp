// tests/services/home_sel_powercut_test.cpp: a power cut at every flash step of a home write (the
// home entry in NV item 69 changing from entry 1 to entry 2, written by the PERS task): the next
// boot starts without a fatal error and reads the old entry or the new one.
#include "services/home_sel.h"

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

int store_entry_1() {
    loaded();
    in_pers_and_save([] {
        sreq_init_home_state();
        sreq_store_home_entry(1);
    });
    task_sleep_ms(2000);  // the block manager's write-back and background erase settle
    return 0;
}

int store_entry_2() {
    loaded();
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    in_pers_and_save([] {
        sreq_init_home_state();
        sreq_store_home_entry(2);
    });
    shared()->steps_at_end = flash_steps();
    return 0;
}

int read_entry() {
    loaded();
    u16 entry = 0;
    return sreq_read_home_entry(&entry) == 1 ? entry : 0xFFFF;
}

constexpr u32 PARTS = 2;

class HomeSelPowerCut : public testing::TestWithParam<u32> {};

TEST_P(HomeSelPowerCut, OldOrNewHomeEntryAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(store_entry_1).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(read_entry).code, 1u);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(store_entry_2);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_entry).code, 2u);

    powercut::cut_at_every_step(
        board, {"home entry", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS},
        restore, store_entry_2, read_entry, [](const sim::Boot &b, std::string *what) {
            *what = "NV item 69 reads " + std::to_string(b.code);
            return b.code == 2   ? powercut::Found::NEW
                   : b.code == 1 ? powercut::Found::OLD
                                 : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Services, HomeSelPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
