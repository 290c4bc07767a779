// platform/regs/bank_ctl.h: the boot-image bank controller and the image layout of the SPI
// flash, as the firmware (otap/sys_bank.h, otap/install/otap_area.h), the controller's model
// (platform/hw/bank_ctl_model.h) and the supervisor's boot loader (sim/boot_loader.h) all name
// them.
//
// Controller registers (32-bit accesses only):
//   0x80000220  command   the command code in bits 24-31, parameters in the low bits
//   0x80000224  status    bit 31 busy; bits 0-28 the result of the last command
//   0x80000228  release   written with 0 at the end of a select sequence
// Commands:
//   0x00000000            probe: result 0 when the controller takes the select sequence
//   0x17000000            the probe's second result in bits 0-4
//   0x24000000            the SPI address the processor was started from
//   0x84000000 | a / 4    select: the start address of a bank, in words (bits 0-25)
//   0x81000001, 0x83000000, 0x86000001   the rest of the select sequence
// The board input that selects the application bank is bit 15 of the board control register
// 0x80000198 (0: the bank at 0x580000, 1: the bank at 0xAC0000); the boot loader sets it.
//
// SPI flash layout (16 MB):
//   0x000000, 0x080000, 0x100000  boot banks 0, 1 and 2 of 0x80000 bytes each. The last 256
//                                 bytes of a bank are its image trailer; the byte before it is
//                                 the trailer mark (bank 0: 1 version text present, 0xFF none),
//                                 the version text lies 246 bytes before the bank's end. The
//                                 last 4 bytes of banks 1 and 2 begin with their 16-bit status
//                                 word (big-endian).
//   0x180000                      the boot switch word (u32 big-endian), right behind bank 2
//   0x580000, 0xAC0000            the two application banks of 0x540000 bytes each
#pragma once
#include "platform/types.h"

constexpr u32 BANK_CTL_COMMAND = 0x80000220;
constexpr u32 BANK_CTL_STATUS = 0x80000224;
constexpr u32 BANK_CTL_RELEASE = 0x80000228;
constexpr u32 BANK_CTL_REGS_BYTES = 12;

constexpr u32 BANK_CTL_BUSY = 0x80000000;
constexpr u32 BANK_CTL_RESULT_MASK = 0x1FFFFFFF;

enum : u32 {
    BANK_CTL_CMD_PROBE = 0x00000000,
    BANK_CTL_CMD_FLAG = 0x17000000,
    BANK_CTL_CMD_START_ADDRESS = 0x24000000,
    BANK_CTL_CMD_SELECT_ADDRESS = 0x84000000,
    BANK_CTL_CMD_SELECT_2 = 0x81000001,
    BANK_CTL_CMD_SELECT_3 = 0x83000000,
    BANK_CTL_CMD_SELECT_4 = 0x86000001,
};
// Bits 31, 30, 29 and 26 of a shifted select address are cleared before it is sent.
constexpr u32 BANK_CTL_SELECT_ADDRESS_MASK = ~0xE4000000u;

constexpr u32 BOARD_BOOT_BANK_INPUT_REG = 0x80000198;
constexpr u32 BOARD_BOOT_BANK_INPUT_BIT = 1u << 15;

constexpr u32 SPI_BOOT_BANK_BYTES = 0x80000;
constexpr u32 SPI_BOOT_BANK_COUNT = 3;
constexpr u32 spi_boot_bank_base(u32 bank) { return bank * SPI_BOOT_BANK_BYTES; }
constexpr u32 SPI_TRAILER_BYTES = 256;
constexpr u32 SPI_TRAILER_MARK_BACK = 257;   // bytes before the bank's end
constexpr u32 SPI_VERSION_TEXT_BACK = 246;
constexpr u32 SPI_VERSION_TEXT_BYTES = 64;
constexpr u32 SPI_STATUS_WORD_BACK = 4;
constexpr u32 SPI_BOOT_SWITCH_ADDRESS = spi_boot_bank_base(SPI_BOOT_BANK_COUNT);  // 0x180000
constexpr u32 SPI_APP_BANK_A = 0x580000;
constexpr u32 SPI_APP_BANK_B = 0xAC0000;
constexpr u32 SPI_APP_BANK_BYTES = 0x540000;
