// system/reset.h: the firmware's reset entry, where the processor starts after a power-up, a
// restart or a jump from the boot loader.
//
// Calls: the board (the supervisor's child, sim/supervisor.h) and tests that boot the whole
// firmware in their own process, once per boot, after the kernel and the board's devices are up
// and before the scheduler runs.
#pragma once

// The board's earliest set-up (board_early_init), then the start routine (sys_user_start), which
// creates the start-up thread. Returns; the scheduler runs the rest.
void sys_reset_entry(void);
