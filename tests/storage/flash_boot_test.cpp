// tests/storage/flash_boot_test.cpp: the parallel flash driver across boots of the board, each
// boot a child process of the supervisor: an erase left suspended at a restart, finished by the
// next boot's flash_init (on the bare board, the scenario bringing the driver up as the start
// routine does), and the queues served by the DATABASE task of the running firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/hw/board.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "tests/sim/bare_board.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr u32 REGION = 6;  // no other user: three 64 KB blocks at 0x30000
constexpr u32 REGION_BASE = 0x30000;
constexpr u32 BLOCK_BYTES = 0x10000;

// The driver as the start routine leaves it; the watchdog stays out of the way of long erases.
void bring_up() {
    leon2_model_set_watchdog_running(false);
    flash_init();
}

// ---- an operation left suspended at a restart ----------------------------------------------

constexpr u32 ERASED_BLOCK = 2;

KThread g_eraser;
KThread g_suspender;
alignas(16) u8 g_eraser_stack[KSTACK_BYTES(8192)];
alignas(16) u8 g_suspender_stack[KSTACK_BYTES(8192)];

void eraser(uintptr_t) { flash_erase_block(REGION, ERASED_BLOCK); }

// 100 ms into the erase, at a higher priority: suspends it the way a reader does and restarts
// the processor while it is suspended.
void suspender(uintptr_t) {
    kthread_delay(10);
    const u32 address = REGION_BASE + ERASED_BLOCK * BLOCK_BYTES;
    reg_write32(LEON2_MCFG1, reg_read32(LEON2_MCFG1) | LEON2_MCFG1_PROM_WRITE_ENABLE);
    reg_write16(address, 0xB0);
    reg_write16(address, 0x70);
    u16 status = 0;
    do {
        status = reg_read16(address);
    } while ((status & 0x80) == 0);
    if ((status & 0x40) == 0) {
        board_end_boot(BootEnd::RETURNED, 0x10000u | status);  // the erase was not suspended
    }
    reg_write16(address, 0xFF);
    board_cpu_jump(BOARD_RESET_ENTRY);
}

// Programs the block and starts its erase; the suspender restarts the board.
int suspend_an_erase_and_restart() {
    bring_up();
    const u8 data[4] = {0x00, 0x01, 0x02, 0x03};
    if (flash_program(REGION, ERASED_BLOCK, 0, 4, data) != 1 ||
        flash_program(REGION, ERASED_BLOCK, BLOCK_BYTES - 4, 4, data) != 1) {
        return 1;
    }
    kthread_create(&g_eraser, 20, eraser, 0, "eraser", g_eraser_stack, sizeof g_eraser_stack);
    kthread_create(&g_suspender, 10, suspender, 0, "suspender", g_suspender_stack,
                   sizeof g_suspender_stack);
    kthread_resume(&g_suspender);  // first: it waits, and the eraser runs at once
    kthread_resume(&g_eraser);
    kthread_delay(1000);
    return 3;  // the restart never came
}

// The next boot: flash_init finishes the erase; the whole block reads erased, and the device
// takes new work.
int after_restart_block_state() {
    bring_up();
    u8 buf[256];
    for (u32 offset = 0; offset < BLOCK_BYTES; offset += sizeof buf) {
        if (flash_read(REGION, ERASED_BLOCK, offset, sizeof buf, buf) != 1) {
            return -1;
        }
        if (std::any_of(std::begin(buf), std::end(buf), [](u8 b) { return b != 0xFF; })) {
            return 1;  // not erased
        }
    }
    const u8 data[2] = {0x5A, 0xA5};
    if (flash_program(REGION, ERASED_BLOCK, 0x10, 2, data) != 1) {
        return 2;
    }
    return 0;
}

TEST(FlashRestart, AnEraseLeftSuspendedAtARestartIsFinishedByFlashInit) {
    sim::Board board(bare());
    const sim::Boot restart = board.boot(suspend_an_erase_and_restart);
    ASSERT_EQ(restart.ended, sim::Ended::RESET) << "code " << static_cast<int>(restart.code);
    const u8 *block = board.flash().image().data() + REGION_BASE + ERASED_BLOCK * BLOCK_BYTES;
    EXPECT_FALSE(std::all_of(block, block + BLOCK_BYTES, [](u8 b) { return b == 0xFF; }))
        << "the erase was still under way at the restart";
    const sim::Boot next = board.boot(after_restart_block_state);
    EXPECT_EQ(next.ended, sim::Ended::RETURNED);
    EXPECT_EQ(next.code, 0u);
}

// ---- the queues of the DATABASE task -------------------------------------------------------

// What the DATABASE task did, one hex digit per event in order: 1 to 3 programs 0 to 2, 4 and 5
// erases 0 and 1, 6 another message of DATABASE; F a completion outside task 1.
u32 g_order;
void note(u32 digit) { g_order = g_order << 4 | digit; }

FlashProgramRequest g_programs[3];
FlashEraseRequest g_erases[2];
const u8 kRecord[4] = {0xA0, 0xA1, 0xA2, 0xA3};

void program_done(FlashProgramRequest *r) {
    note(task_current() == TASK_DATABASE && r->next == nullptr ? 1 + r->owner : 0xF);
}
void erase_done(FlashEraseRequest *r) {
    note(task_current() == TASK_DATABASE && r->next == nullptr ? 4 + r->owner : 0xF);
}
void other_message(void *) { note(6); }

// Erase 0, program 0, erase 1, programs 1 and 2, then another message for DATABASE, all queued
// before DATABASE runs; the code is the order, or 1 when a record did not reach the flash.
int queue_programs_and_erases() {
    task_sleep_ms(1000);  // the start-up is over
    g_erases[0] = {nullptr, 0, REGION, 0, erase_done};
    g_erases[1] = {nullptr, 1, REGION, 1, erase_done};
    for (u32 i = 0; i < 3; ++i) {
        g_programs[i] = {reinterpret_cast<FlashProgramRequest *>(1), i, REGION, 2, 4 * i,
                         sizeof kRecord, 0, 0, kRecord, program_done};
    }
    {
        KSchedGuard all_at_once;  // DATABASE, of higher priority, starts at the unlock
        flash_erase_async(&g_erases[0]);
        flash_program_async(&g_programs[0]);
        flash_erase_async(&g_erases[1]);
        flash_program_async(&g_programs[1]);
        flash_program_async(&g_programs[2]);
        msg_post_call(TASK_DATABASE, other_message);
    }
    task_sleep_ms(5000);
    for (u32 i = 0; i < 3; ++i) {
        u8 got[sizeof kRecord];
        if (flash_read(REGION, 2, 4 * i, sizeof got, got) != 1 ||
            !std::equal(got, got + sizeof got, kRecord)) {
            return 1;
        }
    }
    return static_cast<int>(g_order);
}

TEST(FlashQueues, ProgramsGoBeforeErasesOneOperationPerMessageInTheDatabaseTask) {
    sim::Board board;
    const sim::Boot b = board.boot(queue_programs_and_erases);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", b.code);
    const std::string order = digits;
    // Work the DATABASE task had queued already may go first; ours keeps this order, and the
    // other message runs between two operations, not after all of them.
    std::string ours = order;
    ours.erase(std::remove(ours.begin(), ours.end(), '6'), ours.end());
    EXPECT_EQ(ours, "12345") << order;
    const size_t other = order.find('6');
    ASSERT_NE(other, std::string::npos) << order;
    EXPECT_LT(other, order.find('3')) << order;
}

}  // namespace
