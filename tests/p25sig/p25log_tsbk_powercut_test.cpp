// tests/p25sig/p25log_tsbk_powercut_test.cpp: a power cut at every flash step of the TSBK logging
// tables' NV item 85 write: outbound opcode 6 switched off (762 6 0) over a stored table where
// only opcode 5 is off (the item's first write of a start goes to flash at once). The next boot
// starts without a fatal error and reads the old table or the new one, never a broken record.
// Then the console's 762 59 1 and 762 58 0 in one start: the first goes to flash at once, the
// second is held for the minute and written when it is over, without another change; the power
// is cut 100 s on (no power-down), and at every step of that write: 58's change is never lost
// once written, and the uncut run keeps it.
#include <gtest/gtest.h>

#include "console/cmdarg.h"
#include "console/console.h"
#include "p25sig/debug/p25log_tsbk.h"
#include "p25sig/debug/p25trk_console.h"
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
        board, {"nv85_tsbk_tables", 0, 1, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore, during,
        read_item, [](const sim::Boot &b, std::string *what) {
            *what = "NV 85 reads " + std::to_string(b.code);
            return b.code == kNew   ? powercut::Found::NEW
                   : b.code == kOld ? powercut::Found::OLD
                                    : powercut::Found::NEITHER;
        });
}

namespace {

// The console's 762 with two values, as its table B runs it in the CP task.
void console_762(u32 opcode, u32 on) {
    static u32 s_opcode;
    static u32 s_on;
    s_opcode = opcode;
    s_on = on;
    in_task(TASK_CP, [] {
        ConsoleCommandMessage c{};
        ConsoleCommandMessage r{};
        cmdarg_init(&c.body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&c.body.arg, static_cast<s32>(s_opcode));
        cmdarg_int_append(&c.body.arg, static_cast<s32>(s_on));
        cmdarg_reply_init(&r.body, 0);
        p25trk_osp_console(&c, &r);
        return r.body.code;
    });
}

int held_change() {
    loaded();
    task_sleep_ms(2000);
    console_762(59, 1);  // the start's first change: at once
    wait_for_flash();
    console_762(58, 0);  // inside the minute: held
    shared()->steps_at_start = flash_steps();
    task_sleep_ms(100'000);
    wait_for_flash();
    shared()->steps_at_end = flash_steps();
    return 0;  // the power is cut: no power-down flush
}

// Opcodes 58 and 59 of the stored outbound table as bits 0 and 1; 0x10000 for an item that holds
// no table (none stored yet), 0x20000 for any other opcode changed.
int read_58_59() {
    loaded();
    u8 b[2 * P25LOG_TSBK_OPCODES];
    if (nv_read(P25LOG_TSBK_NV_ITEM, b, sizeof b) != 1) {
        return 0x10000;
    }
    for (u32 i = 0; i < sizeof b; ++i) {
        if (i != 58 && i != 59 && b[i] != 1) {
            return 0x20000;
        }
    }
    return b[58] | b[59] << 1;
}

}  // namespace

// A radio that never stored the tables: 762 59 1 stores them (every opcode on) at once, 762 58 0
// is held. A cut before the held write finds no table or the first one, never a broken one.
TEST(P25LogTsbkPowerCut, AChangeHeldInsideTheMinuteReachesTheFlashWithoutAnother) {
    constexpr int kNone = 0x10000;
    constexpr int kFirst = 3;  // 58 and 59 on
    constexpr int kNew = 2;    // 58 off
    sim::Board board;
    ASSERT_EQ(board.boot(read_58_59).code, kNone);
    const auto restore = powercut::keep_image(board);

    restore();
    ASSERT_EQ(board.boot(held_change).ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start) << "the held change was never written";
    ASSERT_EQ(board.boot(read_58_59).code, kNew) << "58's change is lost with the power";

    powercut::cut_at_every_step(
        board, {"nv85_held_change", 0, 1, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore,
        held_change, read_58_59, [](const sim::Boot &b, std::string *what) {
            *what = "NV 85 reads " + std::to_string(b.code);
            return b.code == kNew                      ? powercut::Found::NEW
                   : b.code == kFirst || b.code == kNone ? powercut::Found::OLD
                                                        : powercut::Found::NEITHER;
        });
}
