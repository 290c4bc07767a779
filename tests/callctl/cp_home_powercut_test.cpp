// tests/callctl/cp_home_powercut_test.cpp: a power cut at every flash step of the home-site
// machine's NV item 31 write: the user's pick of another entry over a stored one (the item's
// first write of a start goes to flash at once). The next boot starts without a fatal error and
// reads the old pick or the new one, never a broken record.
#include <gtest/gtest.h>

#include "callctl/cp_home.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/booted.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

void wait_for_flash() {
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
}

void pick(u16 entry) {
    in_task(TASK_CP, [entry] { cp_home_select(entry); });
}

int before() {
    loaded();
    task_sleep_ms(2000);  // the start and the block manager settle
    pick(3);
    wait_for_flash();
    return 0;
}

int during() {
    loaded();
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    pick(7);
    wait_for_flash();
    shared()->steps_at_end = flash_steps();
    return 0;
}

// The stored pick (0xFFFF: none), 0x10000 for an item that does not read.
int read_item() {
    loaded();
    u8 b[CP_HOME_NV_BYTES];
    if (nv_read(CP_HOME_NV_ITEM, b, sizeof b) != 1) {
        return 0x10000;
    }
    return cp_home_nv_unpack(b).selected;
}

}  // namespace

TEST(CpHomePowerCut, OldOrNewPickAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(before).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(read_item).code, 3);
    const auto restore = powercut::keep_image(board);

    restore();
    ASSERT_EQ(board.boot(during).ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_item).code, 7);

    powercut::cut_at_every_step(
        board, {"nv31_home_pick", 0, 1, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore, during, read_item,
        [](const sim::Boot &b, std::string *what) {
            *what = "NV 31 reads " + std::to_string(b.code);
            return b.code == 7 ? powercut::Found::NEW
                   : b.code == 3 ? powercut::Found::OLD
                                 : powercut::Found::NEITHER;
        });
}
