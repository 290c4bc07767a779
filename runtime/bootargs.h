// runtime/bootargs.h: the boot loader's argument block, the start-up flags it gives, the two boot
// flags kept in the RAM that survives restarts, the restart requests and the restart through the
// reset entry.
//
// BootArgs, at the bottom of RAM (offsets from BOARD_RAM_BASE, words big-endian, pointers board
// addresses):
//   +0x000 u32 argument count (at most 10)       +0x00C 11 u32 argument pointers (argv[0..10])
//   +0x004 u32 pointer to the vector (+0x00C)    +0x038 u32 0 (the empty second vector)
//   +0x008 u32 pointer to the second vector      +0x03C .. +0x1FD the texts, NUL-terminated
// The loader's vector has "QxxxB" as argv[0]: argv[1] start mode, 'N' (no loader check) and a
// command character ('-' none); argv[2][0] the boot mode character; argv[3][0] 'P' for a
// maintenance start; argv[4][1] the port character; argv[7] option letters ('F', 'S'). A legacy
// vector (argv[0] null or without the 'B') carries mode, 'N' flag, command, port and boot mode
// characters in argv[1][0..4]. A block whose count is above 10, whose pointers leave the pointer
// or string area, or whose texts are unterminated or too short for what is read, is no vector.
//
// The system's own vector, written before a restart into the loader: "QxxxF", then the mode
// ('n' or 'm') with the flag character ('E', or 'N') and '~' for restart reason 2 (else '-'),
// then either the port character and "C-" with a reason mark, or "U" "F" (maintenance), or the
// port character and "L".
//
// Calls: sys_parse_boot_args and sys_take_boot_flag once, from the start routine; the getters
// from anywhere; the restart operations from a task (they never return).
#pragma once
#include "platform/hw/board.h"
#include "platform/types.h"

constexpr u32 BOOTARGS_COUNT = 0x000;
constexpr u32 BOOTARGS_VECTOR = 0x004;
constexpr u32 BOOTARGS_SECOND_VECTOR = 0x008;
constexpr u32 BOOTARGS_SLOTS = 0x00C;
constexpr u32 BOOTARGS_EMPTY_VECTOR = 0x038;
constexpr u32 BOOTARGS_STRINGS = 0x03C;
constexpr u32 BOOTARGS_STRINGS_END = 0x1FE;  // no text (with its NUL) reaches this offset
constexpr u32 BOOTARGS_MAX_COUNT = 10;
constexpr u32 BOOTARGS_OPTIONS_SCAN = 256;   // option letters beyond this are recorded as events

constexpr char BOOT_PORT_DEFAULT = 'A';
constexpr char BOOT_FLAG_CHAR_DEFAULT = 'E';

// Restart reasons (sys_set_restart_reason); 0 is none.
enum : u32 {
    RESTART_REASON_NONE = 0,
    RESTART_REASON_1 = 1,  // "C-!"
    RESTART_REASON_2 = 2,  // "C-#", and '~' in the first argument
    RESTART_REASON_3 = 3,  // "C-%"
    RESTART_REASON_4 = 4,  // "C-$"
};

// Event lines recorded here.
enum : s32 {
    BOOTARGS_EVLOG_OPTION_LONG = 188,  // an option letter beyond BOOTARGS_OPTIONS_SCAN (index)
};

// ---------------------------------------------------------------------------------------------
// The argument block.

// Count 0, both vector pointers, all pointer slots and the string area cleared, then "QxxxF".
void bootargs_reset(void);
// Appends text as the next argument; ignored when the count is already 10 or more, or when the
// text would end beyond BOOTARGS_STRINGS_END.
void bootargs_append(const char *text);

// Reads the loader's vector into the start-up flags: 1 when a vector with the 'B' marker was
// there (also one whose texts are too short to read, which sets no flag), 0 for a legacy vector
// or none.
int sys_parse_boot_args(void);

// ---------------------------------------------------------------------------------------------
// Start-up flags (defaults without a vector: cold, no maintenance, loader check on, port 'A').
char sys_boot_start_mode(void);     // 'H', 'S', 'm', 'n' or 'q'; 0 without a vector
char sys_boot_mode_char(void);      // the boot mode character ('^': restart into the loader); 0
char sys_boot_variant_char(void);   // the character after it in its argument ('~'); 0 for none
bool sys_boot_warm(void);           // the start mode is not 'H'
bool sys_boot_maintenance(void);
char sys_boot_command_char(void);   // 0 for none
char sys_boot_port_char(void);
bool sys_boot_loader_check(void);
struct BootOptions {
    u8 f;
    u8 s;
};
BootOptions sys_boot_options(void);
bool sys_boot_flag_b_taken(void);
bool sys_boot_flag_a(void);
void sys_set_boot_flag_p(u8 v);     // ORs v into the maintenance flag

// ---------------------------------------------------------------------------------------------
// Boot flags in the crash block of the kept RAM.
void sys_take_boot_flag(void);      // flag B into the start-up flags, and cleared in RAM
void sys_set_boot_flags(void);      // A and B
void sys_clear_boot_flags(void);

// ---------------------------------------------------------------------------------------------
// Restart requests and the ways out.
void sys_set_restart_reason(u32 reason);
void sys_set_maintenance_restart(void);
void sys_set_loader_port(char port);
void sys_set_restart_flag_n(void);
u32 sys_restart_reason(void);
bool sys_restart_maintenance(void);  // sys_set_maintenance_restart was called
char sys_loader_port_char(void);    // BOOT_PORT_DEFAULT until set
char sys_loader_flag_char(void);    // 'E', or 'N' after sys_set_restart_flag_n

// What the shutdown stops above the runtime, set once by the start routine: stop_links before
// the other task threads are killed (the DSP link), stop_devices after the timers (the board's
// devices). Either may be null.
struct SysShutdownHooks {
    void (*stop_links)(void);
    void (*stop_devices)(void);
};
void sys_set_shutdown_hooks(const SysShutdownHooks &hooks);

// Masks interrupts, stops the DSP link, kills every other task thread, stops the timers and the
// board's devices, and disables the data cache.
void sys_shutdown_prepare(void);
// The processor's restart at address: BOARD_RESET_ENTRY restarts the firmware, anything else is
// the loader (its caller lets any flash operation in progress finish first: storage/loader.h).
// Stops timers 1 and 2, masks every interrupt line, reloads the watchdog and flushes the caches
// first.
[[noreturn]] void sys_jump_reset(u32 address);
// The part of sys_jump_reset before the jump: also the fatal path's, which ends the boot itself.
void sys_jump_prepare(u32 address);

// For tests: the start-up flags back to their defaults (as before sys_parse_boot_args).
void bootargs_test_reset_flags(void);
