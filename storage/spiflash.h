// storage/spiflash.h: the SPI NOR flash driver: byte-addressed reads, page programs and 64 KB
// block erases on the serial flash behind the board's SPI controller (data register
// 0x80000200), serialised by one mutex.
//
// The device is sized at start from its JEDEC SFDP tables; a device without them is used as a
// 2 MB device. A plausible SFDP description of a size below 512 KB or above 16 MB (more needs
// 4-byte addresses) is fatal, as are a header or parameter header other than the JEDEC basic
// table of revision 1.5 or later. Any block protection found at start is cleared once.
//
// Calls: spiflash_init once, from the start routine, before any other operation. The locked
// operations from any thread (never an ISR, DSR or alarm function: they wait on the mutex and
// poll the device); the _unlocked forms only from a caller that serialises the device itself.
// Everything runs in the calling thread: an erase keeps its caller (and every other user of the
// mutex) waiting for about 150 ms of device time.
//
// Failures: an address range past the device's end and a failed mutex lock are fatal
// (fatal(0, 0, caller)). Program and erase read the device's status when it is done and return
// SPIFLASH_FAILED when it reports a program or erase error; a failed program stops at the page
// that failed, the pages before it are programmed.
#pragma once
#include "platform/types.h"

constexpr u32 SPIFLASH_DATA_REG = 0x80000200;
constexpr u32 SPIFLASH_DEFAULT_BYTES = 0x200000;  // without SFDP: 2 MB
constexpr u32 SPIFLASH_MIN_BYTES = 0x80000;       // smallest plausible SFDP size
constexpr u32 SPIFLASH_MAX_BYTES = 0x1000000;     // largest size with 3-byte addresses
constexpr u32 SPIFLASH_PAGE_BYTES = 256;
constexpr u32 SPIFLASH_BLOCK_BYTES = 0x10000;

// Chip commands, in bits 24-31 of a command word.
enum : u8 {
    SPIFLASH_CMD_WRITE_STATUS = 0x01,
    SPIFLASH_CMD_PAGE_PROGRAM = 0x02,
    SPIFLASH_CMD_READ = 0x03,
    SPIFLASH_CMD_READ_STATUS = 0x05,
    SPIFLASH_CMD_WRITE_ENABLE = 0x06,
    SPIFLASH_CMD_READ_SFDP = 0x5A,
    SPIFLASH_CMD_BLOCK_ERASE = 0xD8,
};

// Status register bits the driver reads.
enum : u8 {
    SPIFLASH_STATUS_BUSY = 0x01,
    SPIFLASH_STATUS_ERASE_ERROR = 0x20,
    SPIFLASH_STATUS_PROGRAM_ERROR = 0x40,
    SPIFLASH_STATUS_PROTECTION = 0x80 | 0x10 | 0x08 | 0x04,  // SRWD and block protect
};

enum : int {
    SPIFLASH_FAILED = 0,  // the device reported a program or erase error
    SPIFLASH_DONE = 1,
};

// Creates the mutex and sizes the device (waiting first for an operation a restart left
// running), then clears block protection when the status register shows any.
void spiflash_init(void);
// The device size in bytes: SPIFLASH_DEFAULT_BYTES until spiflash_init has read the SFDP tables.
u32 spiflash_size(void);

// address + length must not pass spiflash_size() (a range ending exactly there is fine).
void spiflash_read(u32 address, void *buf, u32 length);
// Programs length bytes (clearing bits only) in page-sized transfers that never cross a 256-byte
// page, each checked when done.
int spiflash_program(u32 address, const void *data, u32 length);
// Erases the 64 KB block holding address (below spiflash_size()).
int spiflash_erase(u32 address);

// The same without the mutex.
void spiflash_read_unlocked(u32 address, void *buf, u32 length);
int spiflash_program_unlocked(u32 address, const void *data, u32 length);
int spiflash_erase_unlocked(u32 address);

// One chip-select cycle: the command word (command in bits 24-31, 3-byte address in bits 0-23;
// 0 for none) sent most significant byte first, then tx_length bytes of tx, then rx_length bytes
// received into rx. tx and rx are borrowed; either may be null with a length of 0.
void spiflash_transfer(u32 command_word, const u8 *tx, u32 tx_length, u8 *rx, u32 rx_length);

// Event lines: the device reported a failed page program or block erase (address, status).
enum : s32 {
    SPIFLASH_EVLOG_PROGRAM_ERROR = 217,
    SPIFLASH_EVLOG_ERASE_ERROR = 235,
};
