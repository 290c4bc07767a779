// platform/hw/cfi_flash_model.h: the parallel NOR flash on the PROM bus: 4 MB at board address 0,
// 16-bit words, eight 8 KB blocks below 0x10000 and 63 blocks of 64 KB above, with the Intel/CFI
// command set. Commands are 16-bit writes whose low byte is the command:
//
//   0xFF          read array             0x70          read status
//   0x50          clear status errors    0x90          read identifier space
//   0x60, 0xD0    unlock block           0x60, 0x01    lock block
//   0x20, 0xD0    erase block            0x10 or 0x40, data   program one word
//   0xB0          suspend program/erase  0xD0          resume
//   0xC0, data    program the protection register (identifier byte addresses 0x100..0x119)
//
// Status register: 0x80 ready, 0x40 erase suspended, 0x20 erase error, 0x10 program error, 0x08
// programming-voltage error (never set here), 0x04 program suspended, 0x02 block locked. Errors
// stay until 0x50. A program or erase of a locked block sets 0x02 with 0x10 or 0x20 at once and
// changes nothing; a program into the block of a suspended erase, an erase while an operation is
// in progress or suspended, and a command other than 0x70 or 0xB0 while the chip is busy are
// misuse and fail the test, as does a second cycle that is not a valid confirm (the chip would
// flag a sequence error).
//
// Reads: while a program or erase is busy every read returns the status word (0x00 high byte);
// otherwise the mode decides: array data, status, or the identifier space (0x100 protection
// lock word, 0x102..0x109 the 64-bit unique number, first word most significant, 0x10A..0x119
// the 16 user bytes; other identifier addresses fail the test). An array read inside the block of
// a suspended erase fails the test (the chip returns no defined data there). Program clears bits
// only (new = old & data); erase sets the block to 0xFF. 16-bit writes only; reads of any width
// (a 32-bit read is two words, the lower address in the high half).
//
// Protection register: the lock word reads 0xFFFE when delivered (bit 0 clear: the factory unique
// number is locked); clearing bit 1 locks the user bytes. A program to a locked part sets 0x12.
//
// Busy times are virtual (figures chosen for the stand-in): word program and protection program
// CFI_FLASH_PROGRAM_NS, erase CFI_FLASH_ERASE_8K_NS / CFI_FLASH_ERASE_64K_NS, suspend latency
// CFI_FLASH_SUSPEND_NS (the operation keeps working during the latency; when less than the
// latency remains it completes instead of suspending). A status read while busy makes the
// reading thread spend CPU time up to the completion or the next hardware event, whichever comes
// first (kcpu_consume_until_ns), so the polling loop moves time and takes its interrupts. A
// suspended operation resumes with the time it had left.
//
// Writes while the processor's PROM write enable (memory configuration 1, bit 11) is clear are
// refused: no effect (counted for tests).
//
// Block lock bits: every block locked at power-up.
//
// Backing: the supervisor maps a file of CFI_FLASH_BACKING_BYTES that lasts across boots: the 4 MB
// array in board byte order, then CFI_FLASH_STATE_BYTES of the chip's own state (identifier space,
// lock bits, mode, status, operations in progress or suspended), written big-endian at fixed
// offsets. The processor's reset does not reset the chip: a re-attach of the same backing (the
// next boot) finds the chip as it was, an operation in progress continuing with the time it had
// left at its last command, status read or detach. A power cycle (cfi_flash_model_power_up)
// ends every operation, leaving it partly done as below.
//
// Partly done operations (a power loss, or a power cut at a step for tests). A real chip could
// leave any of these; the model's choice, deterministic from the progress p in [0, 1):
// - word program: of the bits the program clears (old & ~data), the lowest floor(k * p) of the k
//   bits are cleared, the others keep their old value;
// - erase: the chip pre-programs the block to 0x00 from its start during the first half of the
//   time, then erases it to 0xFF from its start during the second half: for p < 1/2 the first
//   2p of the block reads 0x00 and the rest is unchanged; for p >= 1/2 the first (2p - 1) of the
//   block reads 0xFF and the rest 0x00. The block always reads: a 0xFF prefix, a 0x00 run, the
//   old data (words are whole).
// A power loss takes p from the time the operation had worked (the fraction of its busy time).
// A power cut at step N takes p = (N mod 4) / 4 for a word program and ((5N) mod 16) / 16 for an
// erase, so consecutive steps see different stages.
//
// Calls: the simulated processor, through the register bus; attach/detach/power_up from the
// board's bring-up, the supervisor and tests.
#pragma once
#include "platform/types.h"

constexpr u32 CFI_FLASH_BASE = 0x00000000;     // board address of the array
constexpr u32 CFI_FLASH_BYTES = 4u << 20;
constexpr u32 CFI_FLASH_SMALL_BLOCKS = 8;       // 8 KB blocks from 0 to 0x10000
constexpr u32 CFI_FLASH_SMALL_BLOCK_BYTES = 8u << 10;
constexpr u32 CFI_FLASH_LARGE_BLOCK_BYTES = 64u << 10;
constexpr u32 CFI_FLASH_BLOCKS =
    CFI_FLASH_SMALL_BLOCKS + (CFI_FLASH_BYTES - CFI_FLASH_SMALL_BLOCKS * CFI_FLASH_SMALL_BLOCK_BYTES) /
                                 CFI_FLASH_LARGE_BLOCK_BYTES;  // 71
constexpr u32 CFI_FLASH_STATE_BYTES = 4096;
constexpr size_t CFI_FLASH_BACKING_BYTES = size_t{CFI_FLASH_BYTES} + CFI_FLASH_STATE_BYTES;

constexpr u64 CFI_FLASH_PROGRAM_NS = 20'000;        // one word, or one protection word
constexpr u64 CFI_FLASH_ERASE_8K_NS = 200'000'000;
constexpr u64 CFI_FLASH_ERASE_64K_NS = 700'000'000;
constexpr u64 CFI_FLASH_SUSPEND_NS = 20'000;

constexpr u64 CFI_FLASH_DEFAULT_UNIQUE_ID = 0x0123456789ABCDEFull;

// Status register bits.
constexpr u16 CFI_STATUS_READY = 0x80;
constexpr u16 CFI_STATUS_ERASE_SUSPENDED = 0x40;
constexpr u16 CFI_STATUS_ERASE_ERROR = 0x20;
constexpr u16 CFI_STATUS_PROGRAM_ERROR = 0x10;
constexpr u16 CFI_STATUS_VOLTAGE_ERROR = 0x08;
constexpr u16 CFI_STATUS_PROGRAM_SUSPENDED = 0x04;
constexpr u16 CFI_STATUS_LOCKED = 0x02;

// Identifier space byte addresses (read after 0x90, programmed after 0xC0).
constexpr u32 CFI_ID_LOCK_WORD = 0x100;
constexpr u32 CFI_ID_UNIQUE = 0x102;   // four words, first most significant
constexpr u32 CFI_ID_USER = 0x10A;     // 16 bytes
constexpr u32 CFI_ID_USER_BYTES = 16;
constexpr u32 CFI_ID_END = CFI_ID_USER + CFI_ID_USER_BYTES;

// Geometry: the block that holds a device byte address, a block's start and size.
u32 cfi_flash_block_of(u32 address);
u32 cfi_flash_block_start(u32 block);
u32 cfi_flash_block_bytes(u32 block);

// Makes a fresh chip in backing (bytes >= CFI_FLASH_BACKING_BYTES): every array byte 0xFF, every
// block locked, read-array mode, the given unique number (the supervisor derives it from its
// seed), protection lock word 0xFFFE, user bytes 0xFF.
void cfi_flash_model_format(u8 *backing, size_t bytes, u64 unique_id);

// Attaches the chip to the register bus with its array and state in backing (kept until detach).
// A backing never formatted (all zero, as a new file) is formatted first with
// CFI_FLASH_DEFAULT_UNIQUE_ID. Call after kernel_init.
void cfi_flash_model_attach(u8 *backing, size_t bytes);
// Leaves the bus; the chip's state stays in the backing (a boot ends, the chip keeps running).
// Before kernel_shutdown.
void cfi_flash_model_detach(void);

// A power cycle of the chip in backing (not attached): operations in progress or suspended end
// partly done, the mode returns to read array, errors clear, every block locks.
void cfi_flash_model_power_up(u8 *backing);

// ----------------------------------------------------------------------------------------------
// For tests.

// Counts program and erase steps from this call; at step n (1 = the next word program or block
// erase accepted) the operation is left partly done and the boot ends with
// board_end_boot(BootEnd::POWER_CUT, n), the chip powered off as by cfi_flash_model_power_up.
// 0 never cuts. The setting lives in the process (a boot forked after the call inherits it).
void cfi_flash_model_cut_power_at_step(u32 n);
// Makes the n-th program or erase step (counted as above, from the start of a boot forked after
// the call) fail: PROGRAM_FAILS when that step is a word program (the word is left unchanged and
// the status shows a program error), ERASE_FAILS when it is an erase (the block is left with its
// first half 0x00 and the status shows an erase error), STUCK_BUSY for either (the busy bit stays
// for CFI_FLASH_STUCK_NS, so only a power cycle ends it, the operation barely begun). A step of
// the other kind does not fail. 0 cancels. The setting lives in the process.
enum class CfiFault : u8 { PROGRAM_FAILS, ERASE_FAILS, STUCK_BUSY };
constexpr u64 CFI_FLASH_STUCK_NS = 3'600'000'000'000ull;  // an hour
void cfi_flash_model_fail_at_step(u32 n, CfiFault fault);
u32 cfi_flash_model_programs(void);        // word and protection programs accepted
u32 cfi_flash_model_erases(void);          // block erases accepted
u32 cfi_flash_model_block_erases(u32 block);  // ... of one block (cfi_flash_block_of)
u32 cfi_flash_model_refused_writes(void);  // writes while the PROM write enable was clear
void cfi_flash_model_clear_counts(void);
