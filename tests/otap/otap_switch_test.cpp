// tests/otap/otap_switch_test.cpp: the boot switch word and the OTAP storage reset on a booted
// board. The boot hook on every kind of word (halved during a trial, the databases kept closed
// at 1 and 63), and the database layer's start asking it; arm, confirm and clear with the SPI
// steps they take; a program or erase the chip drops, and a read that fails; the storage reset
// of a radio whose OTAP storage was never initialised, and of one whose staging status word
// stands in state 10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "otap/activation/otap_switch.h"
#include "otap/install/otap_area.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/bank_ctl.h"
#include "storage/config_db.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "tests/otap/otap_board.h"
#include "tests/otap/otap_far_side.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace otaptest;
using fstest::shared;

u32 spi_steps() { return spi_nor_model_programs() + spi_nor_model_erases(); }

// Waits until the storage check at FS_CLIENT's start has done its work.
void wait_storage_ready() {
    fsclient::wait_ready();
    while (otap_start_inhibited()) {
        kthread_delay(10);
    }
}

// The hook on each word: its answer and the word it leaves.
struct HookRow {
    u32 word;
    u32 after;
    bool open;
};
const HookRow kHook[] = {
    {31, 15, true},
    {15, 7, true},
    {3, 1, false},
    {2, 1, false},
    {0xFFFFFFFF, 0xFFFFFFFF, true},
    {0, 0, true},
    {1, 1, false},
    {63, 63, false},
    {100, 100, true},
};

int hook_table() {
    wait_storage_ready();
    u32 i = 0;
    for (const HookRow &r : kHook) {
        FS_REQUIRE(otap_switch_erase() == 1);
        FS_REQUIRE(r.word == 0xFFFFFFFF || otap_switch_write(r.word) == 1);
        shared()->words[2 * i] = otap_switch_boot_hook() ? 1 : 0;
        shared()->words[2 * i + 1] = otap_switch_read();
        ++i;
    }
    // For the start that follows: a trial in progress.
    FS_REQUIRE(otap_switch_erase() == 1 && otap_switch_write(31) == 1);
    return 0;
}

int database_state() {
    wait_storage_ready();
    shared()->words[0] = db_is_open(0) ? 1 : 0;
    shared()->words[1] = otap_switch_read();
    return 0;
}

TEST(OtapSwitch, TheBootHookHalvesATrialAndTheDatabaseStartAsksIt) {
    sim::Board board;
    otapfar::board_programmed(board);
    ASSERT_TRUE(passes(board, hook_table));
    for (u32 i = 0; i < std::size(kHook); ++i) {
        SCOPED_TRACE(kHook[i].word);
        EXPECT_EQ(shared()->words[2 * i], kHook[i].open ? 1u : 0u);
        EXPECT_EQ(shared()->words[2 * i + 1], kHook[i].after);
    }
    // The database layer's start asks the word: 31 becomes 15 and the databases open.
    ASSERT_TRUE(passes(board, database_state));
    EXPECT_EQ(shared()->words[0], 1u);
    EXPECT_EQ(shared()->words[1], 15u);
}

int word_operations() {
    wait_storage_ready();
    u32 *w = shared()->words;
    // Arm from 0: the sector is erased first, then 63 written.
    FS_REQUIRE(otap_switch_write(0) == 1);
    spi_nor_model_clear_counts();
    FS_REQUIRE(otap_switch_arm() == 1 && otap_switch_read() == OTAP_SWITCH_ARMED);
    w[0] = spi_nor_model_erases();
    w[1] = spi_nor_model_programs();
    // Arm again: nothing to do.
    const u32 before = spi_steps();
    FS_REQUIRE(otap_switch_arm() == 1);
    w[2] = spi_steps() - before;
    FS_REQUIRE(otap_switch_confirm() == 1 && otap_switch_read() == OTAP_SWITCH_CONFIRMED);
    FS_REQUIRE(otap_switch_trial() && !otap_switch_rollback_due());
    FS_REQUIRE(otap_switch_write(1) == 1 && otap_switch_rollback_due() && !otap_switch_trial());
    FS_REQUIRE(otap_switch_clear() == 1 && otap_switch_read() == OTAP_SWITCH_CLEARED);
    const u32 cleared = spi_steps();
    FS_REQUIRE(otap_switch_clear() == 1);
    w[3] = spi_steps() - cleared;
    // A program the chip drops without an error, and an erase it refuses, are found by reading
    // the word back.
    FS_REQUIRE(otap_switch_erase() == 1);
    spi_nor_model_quiet_program_at(1);
    w[4] = otap_switch_write(OTAP_SWITCH_ARMED);
    w[5] = evlog_test_seen(OTAP_SWITCH_EVLOG_WRITE) ? 1 : 0;
    FS_REQUIRE(otap_switch_write(0) == 1);
    spi_nor_model_fail_erase_at(1);
    w[6] = otap_switch_arm();
    w[7] = evlog_test_seen(OTAP_SWITCH_EVLOG_ERASE) ? 1 : 0;
    // A read that fails.
    spi_nor_model_fail_read_at(1);
    w[8] = otap_switch_read();
    w[9] = otap_switch_read();
    return 0;
}

TEST(OtapSwitch, ArmConfirmClearAndWritesThatDoNotHold) {
    sim::Board board;
    ASSERT_TRUE(passes(board, word_operations));
    const u32 *w = shared()->words;
    EXPECT_EQ(w[0], 1u);  // one erase
    EXPECT_EQ(w[1], 1u);  // one program
    EXPECT_EQ(w[2], 0u);  // armed already
    EXPECT_EQ(w[3], 0u);  // cleared already
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[5], 1u);
    EXPECT_EQ(w[6], 0u);
    EXPECT_EQ(w[7], 1u);
    EXPECT_EQ(w[8], OTAP_SWITCH_UNREADABLE);
    EXPECT_EQ(w[9], 0u);
}

// ---- Storage reset ------------------------------------------------------------------------------

const char *const kFiles[] = {"ru/t/00000001.dat", "ru/u/task", "ru/c/00000002.dat"};

// A radio whose storage has been in use: files under "ru/", a pending request, NV 54 as given.
int storage_in_use() {
    wait_storage_ready();
    const u8 data[3] = {1, 2, 3};
    for (const char *name : kFiles) {
        FS_REQUIRE(fsclient::write_file(name, data, sizeof data) == FS_DONE);
    }
    FS_REQUIRE(fsclient::write_file("keep.txt", data, sizeof data) == FS_DONE);
    FS_REQUIRE(otap_switch_write(31) == 1);
    FS_REQUIRE(nv_begin());
    const u8 request[12] = {0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0};
    nv_write(OTAP_NV_PENDING_REQUEST, request, sizeof request);
    if (shared()->words[10] == 0) {
        nv_invalidate(OTAP_NV_STORAGE);
    }
    KSem saved;
    ksem_init(&saved, 0);
    NvCompletion done{};
    done.argument = &saved;
    done.function = [](NvCompletion *, void *s) { ksem_post(static_cast<KSem *>(s)); };
    nv_end(&done);
    ksem_wait(&saved);
    return 0;
}

int storage_after_reset() {
    wait_storage_ready();
    u32 *w = shared()->words;
    w[0] = 0;
    for (const char *name : kFiles) {
        w[0] += fs_exists(name) != 0 ? 1 : 0;
    }
    w[1] = fs_exists("keep.txt") != 0 ? 1 : 0;
    u8 storage = 0;
    w[2] = nv_read(OTAP_NV_STORAGE, &storage, 1) == 1 ? storage : 0xEE;
    u8 request[12];
    w[3] = static_cast<u32>(nv_read(OTAP_NV_PENDING_REQUEST, request, sizeof request));
    w[4] = otap_switch_read();
    w[5] = otap_status_read(OTAP_STATUS_SPI, 1);
    return 0;
}

TEST(OtapStorageReset, AStorageNeverInitialisedIsWipedAndMarked) {
    sim::Board board;
    shared()->words[10] = 0;  // NV 54 forgotten
    ASSERT_TRUE(passes(board, storage_in_use));
    ASSERT_TRUE(passes(board, storage_after_reset));
    const u32 *w = shared()->words;
    EXPECT_EQ(w[0], 0u);           // every "ru/" file gone
    EXPECT_EQ(w[1], 1u);           // the rest of the file system kept
    EXPECT_EQ(w[2], 1u);           // NV 54 written
    EXPECT_EQ(w[3], 0u);           // the pending request forgotten
    EXPECT_EQ(w[4], 0xFFFFFFFFu);  // the switch word erased
}

TEST(OtapStorageReset, AStagingWordInStateTenIsWipedAndSetToStateNine) {
    sim::Board board;
    shared()->words[10] = 1;  // NV 54 kept: only the status word calls for the reset
    ASSERT_TRUE(passes(board, storage_in_use));
    // Bank 1 active (state 4), bank 2 the staging copy in state 10.
    const u8 active[2] = {0xFF, 0xF0};
    const u8 staging[2] = {0x00, 0x00};
    board.spi_flash().write(spi_boot_bank_base(1) + SPI_BOOT_BANK_BYTES - SPI_STATUS_WORD_BACK,
                            active);
    board.spi_flash().write(spi_boot_bank_base(2) + SPI_BOOT_BANK_BYTES - SPI_STATUS_WORD_BACK,
                            staging);
    ASSERT_TRUE(passes(board, storage_after_reset));
    const u32 *w = shared()->words;
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[2], 1u);
    EXPECT_EQ(otap_status_decode(static_cast<u16>(w[5])), 9u);

    // A storage in use and initialised is left alone.
    shared()->words[10] = 1;
    ASSERT_TRUE(passes(board, storage_in_use));
    ASSERT_TRUE(passes(board, storage_after_reset));
    EXPECT_EQ(shared()->words[0], 3u);
    EXPECT_EQ(shared()->words[4], 15u);  // halved once by the start, never erased
}

}  // namespace
