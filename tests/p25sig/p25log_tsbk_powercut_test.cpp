// tests/p25sig/p25log_tsbk_powercut_test.cpp: a power cut at every flash step of the TSBK logging
// tables' NV item 85 write: outbound opcode 6 switched off (762 6 0) over a stored table where
// only opcode 5 is off (the item's first write of a start goes to flash at once). The next boot
// starts without a fatal error and reads the old table or the new one, never a broken record.
#include <gtest/gtest.h>

#include "p25sig/debug/p25log_tsbk.h"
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

void switch_off(u32 opcode) {
    in_task(TASK_CP, [opcode] { (void)p25log_set_osp(opcode, 0); });
}

int before() {
    loaded();
    task_sleep_ms(2000);  // the start and the block manager settle
    switch_off(5);
    wait_for_flash();
    return 0;
}

int during() {
    loaded();
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    switch_off(6);
    wait_for_flash();
    shared()->steps_at_end = flash_steps();
    return 0;
}

// Opcodes 5 and 6 of the stored outbound table as bits 0 and 1, 0x10000 for an item that does
// not read, 0x20000 for a table that is neither the old nor the new one elsewhere.
int read_item() {
    loaded();
    u8 b[2 * P25LOG_TSBK_OPCODES];
    if (nv_read(P25LOG_TSBK_NV_ITEM, b, sizeof b) != 1) {
        return 0x10000;
    }
    for (u32 i = 0; i < sizeof b; ++i) {
        if (i != 5 && i != 6 && b[i] != 1) {
            return 0x20000;
        }
    }
    return b[5] | b[6] << 1;
}

}  // namespace

TEST(P25LogTsbkPowerCut, OldOrNewTableAfterACutAtEveryStep) {
    constexpr int kOld = 2;  // opcode 5 off, 6 on
    constexpr int kNew = 0;  // both off
    sim::Board board;
    ASSERT_EQ(board.boot(before).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(read_item).code, kOld);
    const auto restore = powercut::keep_image(board);

    restore();
    ASSERT_EQ(board.boot(during).ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_item).code, kNew);

    powercut::cut_at_every_step(
        board, {"nv85_tsbk_tables", 0, 1, cal.steps_at_start, cal.steps_at_end, 4}, restore, during,
        read_item, [](const sim::Boot &b, std::string *what) {
            *what = "NV 85 reads " + std::to_string(b.code);
            return b.code == kNew   ? powercut::Found::NEW
                   : b.code == kOld ? powercut::Found::OLD
                                    : powercut::Found::NEITHER;
        });
}
