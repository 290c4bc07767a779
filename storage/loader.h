// storage/loader.h: the restart into the boot loader. The loader lives in flash region 5 with
// its entry at device address 0x11100; the system hands it a short vector of text arguments in
// the argument block at the bottom of RAM (runtime/bootargs.h) and jumps there.
//
// The vector (argv[0] "QxxxF" comes from bootargs_reset):
//   argv[1]  three characters: the mode ('n' normal, 'm' maintenance), the loader state letter
//            ('E', or 'N' after sys_set_restart_flag_n), then '~' for reason 2, else '-';
//   reason 1 to 4:       the loader port character, then "C-" and '!', '#', '%' or '$';
//   any other reason:    the loader port character, then "C-" alone;
//   reason 0, mode 'm':  "U", "F";
//   reason 0, else:      the loader port character, "L".
//
// Calls: sys_restart_to_loader and sys_restart from a task; loader_restart from those only. None
// returns.
#pragma once
#include "platform/types.h"

// Fills the argument block for mode and reason.
void loader_build_args(char mode, u32 reason);
// Masks interrupts, fills the argument block, lets any flash operation in progress finish and
// jumps to the loader's entry (BOARD_LOADER_ENTRY) through sys_jump_reset.
[[noreturn]] void loader_restart(char mode, u32 reason);

// Restarts into the boot loader after the shutdown (sys_shutdown_prepare): mode 'n' with the
// restart reason when one is set, else 'm' when maintenance was asked for, else 'n' with reason 0.
[[noreturn]] void sys_restart_to_loader(void);
[[noreturn]] void sys_restart(void);
