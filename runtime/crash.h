// runtime/crash.h: the fatal-error path's crash record and its report at the next start.
//
// The crash record and the boot flags live in one block of the RAM that survives restarts,
// CRASH_BLOCK_BYTES from CRASH_BLOCK_ADDR; the start routine clears it at a cold start or
// after power-up.
#pragma once
#include "platform/types.h"
#include "platform/hw/board.h"

// The block above the boot loader's argument area (which ends at +0x205): a figure chosen for
// the host, large enough for the boot flags and the crash record.
constexpr u32 CRASH_BLOCK_ADDR = BOARD_RAM_BASE + 0x400;
constexpr u32 CRASH_BLOCK_BYTES = 0x400;

void crash_install_trap_handlers(void);
void errdump_boot_check(void);
bool errdump_report_pending(void);
