// tests/services/scan_glue_powercut_test.cpp: a power cut at every flash step of the write that
// makes a scan list the home selection (NV item 68 from 0 to 1 and NV item 70 from list 3 to
// list 5, written by the PERS task): the next boot starts without a fatal error and reads the old
// pair or the new one, never a scan flag of one write with the list of the other.
#include "services/scan_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/home_sel.h"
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

int store_old_pair() {
    loaded();
    in_pers_and_save([] {
        scan_store_scan_flag(0);
        scan_store_scan_list(3);
    });
    task_sleep_ms(2000);  // the block manager's write-back and background erase settle
    return 0;
}

int store_new_pair() {
    loaded();
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    in_pers_and_save([] { scan_store_scan_state(5); });
    shared()->steps_at_end = flash_steps();
    return 0;
}

// flag * 100 + list, 999 when an item does not read.
int read_pair() {
    loaded();
    u8 flag = 0;
    u16 list = 0;
    if (scan_read_scan_flag(&flag) != 1 || scan_read_scan_list(&list) != 1) {
        return 999;
    }
    return flag * 100 + list;
}

constexpr u32 PARTS = 2;

class ScanGluePowerCut : public testing::TestWithParam<u32> {};

TEST_P(ScanGluePowerCut, OldOrNewScanFlagAndListAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(store_old_pair).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(read_pair).code, 3u);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(store_new_pair);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_pair).code, 105u);

    powercut::cut_at_every_step(
        board, {"scan flag and list", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS},
        restore, store_new_pair, read_pair, [](const sim::Boot &b, std::string *what) {
            *what = "NV items 68 and 70 read " + std::to_string(b.code);
            return b.code == 105 ? powercut::Found::NEW
                   : b.code == 3 ? powercut::Found::OLD
                                 : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Services, ScanGluePowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
