// storage/flash.h: the parallel NOR flash: the table of its ten regions, reads with bounds
// checks, programs and erases that run while other threads keep running, the queues through
// which the block manager and the event log hand program and erase work to the DATABASE task,
// the device's 64-bit factory unique number and its 16 user-programmable protection bytes.
//
// The device: 4 MB of 16-bit words at address 0 of the processor's PROM space, Intel/CFI
// command set. Flash operations address a region, an erase block of it and a byte offset in the
// block. While a program or erase is under way a read of the device returns its status word, so
// a reader suspends the operation, copies, and resumes it; a program suspends a waiting erase,
// and an erase first finishes whatever is waiting.
//
// Calls: flash_init once, from the start routine, before any other flash operation. Reads and
// the synchronous program and erase run in the calling thread (never an ISR, DSR or alarm
// function: they poll the device with interrupts masked, opening them only between polls).
// flash_program_async and flash_erase_async may be called from any context that may take the
// scheduler lock; their completions run in the DATABASE task (task 1), one operation per
// message, every queued program before any queued erase.
//
// Results: 1 success, 0 a bad region, block or range, or a status error of the device. The
// queueing operations and flash_read_or_fatal end in fatal(0, 0, caller) on a bad argument; a
// queued operation that fails is fatal.
#pragma once
#include <array>

#include "platform/types.h"

// ---------------------------------------------------------------------------------------------
// The region table.

constexpr u32 FLASH_REGION_COUNT = 10;
enum : u32 {
    FLASH_REGION_FACTORY = 0,   // factory identity block
    FLASH_REGION_PLATFORM = 1,  // platform record and board marker
    FLASH_REGION_EVLOG = 4,     // event log
    FLASH_REGION_LOADER = 5,    // the boot loader
    FLASH_REGION_LBM = 7,       // logical block manager
    FLASH_REGION_DSP = 8,       // DSP program image
    FLASH_REGION_OTAP = 9,      // over-the-air programming
};

struct FlashRegion {
    u32 base;        // byte offset of the region in the device
    u8 block_shift;  // log2 of the erase-block size
    u8 block_count;  // erase blocks
    u8 device;       // the device that holds it (0 for every region of this board)
};
using FlashRegionTable = std::array<FlashRegion, FLASH_REGION_COUNT>;
extern const FlashRegionTable kFlashRegionTable;

// The table's fields; 0 for a region above 9.
u32 flash_region_block_count(u32 region);
u32 flash_region_block_shift(u32 region);

// The device address base + (block << block_shift) + offset; 0 when region > 9, block >= the
// region's block count or offset >= the block size.
u32 flash_address(u32 region, u32 block, u32 offset);
// 1 with the block and offset of a device address inside the region; else 0 with both 0.
int flash_locate(u32 region, u32 address, u32 *block, u32 *offset);

// ---------------------------------------------------------------------------------------------
// Reading.

// Copies length bytes from the block at offset into dest; 0 when region > 9, block >= the block
// count or offset + length passes the block's end (a range ending exactly there is fine).
int flash_read(u32 region, u32 block, u32 offset, u32 length, void *dest);
// The same; fatal(0, 0, caller) where flash_read returns 0.
void flash_read_or_fatal(u32 region, u32 block, u32 offset, u32 length, void *dest);
// The device's factory unique number read at flash_init; all ones when it has none.
u64 flash_unique_id(void);

// ---------------------------------------------------------------------------------------------
// Programming and erasing in the calling thread. Program clears bits only: bits that are 0 in
// flash stay 0. The bytes beside an odd offset or an odd end keep their contents.

// Commit bits: indices into data (bit n is bit n mod 8 of byte n / 8, least significant first).
// When they differ, both must lie inside the data (below length x 8) and be 0 in data, else the
// result is 0 and nothing is programmed. The first commit bit is cleared before any other byte
// changes and the last one only after all of them, so a reader after a power loss tells a write
// not started (first bit 1), started but unfinished (first 0, last 1) and complete (both 0)
// apart. Equal values mean no commit bits. Length 0 programs nothing and returns 1.
int flash_program_ordered(u32 region, u32 block, u32 offset, u32 length, u32 first_commit_bit,
                          u32 last_commit_bit, const void *data);
int flash_program(u32 region, u32 block, u32 offset, u32 length, const void *data);
int flash_erase_block(u32 region, u32 block);

// ---------------------------------------------------------------------------------------------
// Programming and erasing through the DATABASE task. The request is the caller's: kept until
// its done runs (in task 1, after the operation succeeded), and data with it.

struct FlashProgramRequest {
    FlashProgramRequest *next;  // the queue's link; cleared when queued and before done
    uintptr_t owner;            // the caller's own word, not touched here
    u32 region;
    u32 block;
    u32 offset;
    u32 length;
    u32 first_commit_bit;       // as flash_program_ordered; equal values: none
    u32 last_commit_bit;
    const void *data;
    void (*done)(FlashProgramRequest *request);
};

struct FlashEraseRequest {
    FlashEraseRequest *next;
    uintptr_t owner;
    u32 region;
    u32 block;
    void (*done)(FlashEraseRequest *request);
};

// Queue the request (kept) behind the others of its kind. fatal(0, 0, caller) when region > 9,
// block >= the block count or (program) offset + length passes the block's end.
void flash_program_async(FlashProgramRequest *request);
void flash_erase_async(FlashEraseRequest *request);

// ---------------------------------------------------------------------------------------------
// The protection area: 16 user bytes in the identifier space of device 0, written once at
// manufacture and then locked. Offsets and lengths in bytes, offset + length at most 16; writes
// take whole 16-bit words (an odd length drops its last byte).

constexpr u32 FLASH_OTP_BYTES = 16;
int flash_otp_read(u32 offset, u32 length, void *dest);          // 0 beyond the 16 bytes
int flash_otp_write(u32 offset, u32 length, const void *data);   // 0 beyond them, or an error
int flash_otp_lock(void);                                        // locks all 16 bytes
int flash_otp_is_locked(u32 offset, u32 length);                 // 1 when the range is locked

// ---------------------------------------------------------------------------------------------
// Start-up and restart.

// Once, from the start routine: finishes an operation the device still holds from before the
// restart (one left suspended, or still running), reads the unique number, empties the queues.
// Fatal when work is already queued.
void flash_init(void);
// true once flash_init ran in this start (a unit test without the flash never runs it).
bool flash_initialised(void);
// Waits until no program or erase is in progress, resuming a suspended one, whoever started it
// (its thread may have been stopped); before a jump to anything other than the firmware's own
// reset entry.
void flash_finish_pending(void);
