// platform/hw/board.h: the board as the firmware sees it beneath the kernel: the RAM that keeps
// its contents across a restart, the reset and loader entry points, and the ways a boot ends.
//
// One boot of the firmware is one host process (a child of the supervisor, sim/supervisor.h).
// What survives a restart (the board RAM, the flash images) lives in memory the supervisor
// shares with the child; everything else is the child's and vanishes with it.
#pragma once
#include "platform/types.h"

// Board RAM that keeps its contents across a restart (not across a power cycle). Board
// addresses from BOARD_RAM_BASE map onto it; the boot loader's argument block sits at its
// bottom. Its size is a figure chosen for the host: the whole 8 MB of the board's RAM is not
// needed, only the part whose contents must survive.
constexpr u32 BOARD_RAM_BASE = 0x40000000;
constexpr u32 BOARD_RAM_KEPT_BYTES = 1u << 20;
constexpr u32 BOARD_RESET_ENTRY = 0x40400000;  // the firmware's own reset entry
constexpr u32 BOARD_LOADER_ENTRY = 0x00011100; // the boot loader in flash

u8 *board_ram(void);                        // host address of board address BOARD_RAM_BASE
void *board_ram_ptr(u32 board_address);     // null outside the kept RAM
u32 board_ram_address(const void *host);    // 0 outside the kept RAM

// How a boot ends. The supervisor reads the reason and the detail word from the end record.
enum class BootEnd : u8 {
    RETURNED = 0,    // a test scenario returned; detail is its code
    RESET = 1,       // a jump to the firmware's reset entry (restart)
    LOADER = 2,      // a jump into the boot loader
    WATCHDOG = 3,    // the hardware watchdog ran out: a hardware reset, RAM kept
    FATAL = 4,       // the fatal-error path (its crash record is in the kept RAM)
    TRAP = 5,        // a processor trap with no handler; detail is the trap type
    POWER_DOWN = 6,  // the board switched its own supply off
    POWER_CUT = 7,   // a test cut the power (flash models at step N)
    HUNG = 8,        // the supervisor's wall-clock limit ran out (set by the supervisor)
    CRASHED = 9,     // the child died of a host signal without ending through here
};
const char *boot_end_name(BootEnd why);

// Ends this boot with its reason; never returns. The supervisor's child installs the hook that
// records the reason; without one the process exits with the reason as its status.
[[noreturn]] void board_end_boot(BootEnd why, u32 detail);
using BoardEndHook = void (*)(BootEnd why, u32 detail);
void board_set_end_hook(BoardEndHook hook);

// The firmware has switched the radio off: its power-down loop now holds the board, waiting for
// a power input to switch it on again. detail: the boot loader's port character the firmware
// will hand the loader then (0 for none). A board with a power-down hook (the supervisor's child
// when its options ask for it: nobody there can press the power key) ends the boot as
// POWER_DOWN with detail; without one the loop runs on.
void board_powered_down(u32 detail);
using BoardPowerDownHook = void (*)(u32 detail);
void board_set_power_down_hook(BoardPowerDownHook hook);

// The processor's jump: to BOARD_RESET_ENTRY it is a restart of the firmware, anywhere else a
// jump into the boot loader.
[[noreturn]] void board_cpu_jump(u32 address);

// For the supervisor and tests: where the kept RAM lives in this process.
void board_ram_attach(u8 *host, u32 bytes);
