// tests/platform/hw/board_test.cpp: the kept RAM's address map and the ways a boot ends.
#include "platform/hw/board.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <vector>

namespace {

TEST(BoardRam, MapsBoardAddressesOntoTheAttachedBlockAndBack) {
    std::vector<u8> block(4096);
    board_ram_attach(block.data(), static_cast<u32>(block.size()));
    EXPECT_EQ(board_ram(), block.data());
    EXPECT_EQ(board_ram_ptr(BOARD_RAM_BASE), block.data());
    EXPECT_EQ(board_ram_ptr(BOARD_RAM_BASE + 4095), block.data() + 4095);
    EXPECT_EQ(board_ram_ptr(BOARD_RAM_BASE + 4096), nullptr);
    EXPECT_EQ(board_ram_ptr(BOARD_RAM_BASE - 1), nullptr);
    EXPECT_EQ(board_ram_address(block.data() + 0x204), BOARD_RAM_BASE + 0x204);
    EXPECT_EQ(board_ram_address(block.data() + 4096), 0u);
    EXPECT_EQ(board_ram_address(block.data() - 1), 0u);
    board_ram_attach(nullptr, 0);  // back to the process's own block
}

TEST(BoardRam, WithoutASupervisorTheProcessHasItsOwnKeptBlock) {
    u8 *ram = board_ram();
    ASSERT_NE(ram, nullptr);
    ram[BOARD_RAM_KEPT_BYTES - 1] = 0x5A;
    EXPECT_EQ(board_ram_ptr(BOARD_RAM_BASE + BOARD_RAM_KEPT_BYTES - 1), ram + BOARD_RAM_KEPT_BYTES - 1);
    EXPECT_EQ(board_ram_ptr(BOARD_RAM_BASE + BOARD_RAM_KEPT_BYTES), nullptr);
}

TEST(BoardEnd, WithoutAHookTheProcessExitsWithTheReason) {
    EXPECT_EXIT(board_end_boot(BootEnd::WATCHDOG, 0), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(board_end_boot(BootEnd::RETURNED, 42), testing::ExitedWithCode(0), "");
}

std::jmp_buf g_jump;
BootEnd g_why;
u32 g_detail;

void record_and_jump_back(BootEnd why, u32 detail) {
    g_why = why;
    g_detail = detail;
    std::longjmp(g_jump, 1);
}

struct JumpCase {
    u32 address;
    BootEnd why;
};

TEST(BoardEnd, CpuJumpIsARestartAtTheResetEntryAndTheLoaderElsewhere) {
    const JumpCase cases[] = {
        {BOARD_RESET_ENTRY, BootEnd::RESET},
        {BOARD_LOADER_ENTRY, BootEnd::LOADER},
        {0x00000000, BootEnd::LOADER},
        {BOARD_RESET_ENTRY + 4, BootEnd::LOADER},
    };
    board_set_end_hook(record_and_jump_back);
    for (const JumpCase &c : cases) {
        if (setjmp(g_jump) == 0) {
            board_cpu_jump(c.address);
        }
        EXPECT_EQ(g_why, c.why) << std::hex << c.address;
        EXPECT_EQ(g_detail, c.address);
    }
    board_set_end_hook(nullptr);
}

TEST(BoardEnd, EveryReasonHasItsName) {
    EXPECT_STREQ(boot_end_name(BootEnd::RETURNED), "RETURNED");
    EXPECT_STREQ(boot_end_name(BootEnd::POWER_CUT), "POWER_CUT");
    EXPECT_STREQ(boot_end_name(BootEnd::CRASHED), "CRASHED");
    EXPECT_STREQ(boot_end_name(static_cast<BootEnd>(200)), "UNKNOWN");
}

}  // namespace
