// platform/hw/spi_nor_model.h: the serial NOR flash behind the board's own SPI controller at
// 0x80000200: the controller's data register and the chip on its chip select.
//
// The controller (one 32-bit register; any other width fails the test):
//   write (byte | 0x100)  queues one byte: the controller drives chip select low if it is not
//                         yet, clocks the byte out and keeps the byte clocked in at the same time
//   write 0x200           no more bytes to send: from now on every byte the processor takes
//                         makes the controller clock one more byte in (sending 0xFF), so as many
//                         bytes stay in flight as there were when 0x200 was written
//   write 0               end of the transfer: chip select goes high (the chip acts on the
//                         command now); the bytes still in flight can still be taken
//   read                  0x100 | byte when a received byte is waiting, and takes it
// At most SPI_NOR_IN_FLIGHT_MAX bytes may be in flight (queued and not yet taken). An eighth
// byte, 0x200 with nothing in flight or outside a transfer, a 0 outside a transfer, a byte
// queued after 0x200, a new transfer while bytes of the last are still waiting, and a read with
// nothing in flight (the driver would spin for ever) fail the test. Bytes move at once: the
// only virtual time the chip takes is its busy time.
//
// The chip, 3-byte addresses (the address wraps at the device's end), command first:
//   0x06          write enable (sets WEL)
//   0x05          read status: the status register on every byte that follows
//   0x01, s       write status: SRWD and the block-protect bits from s (busy
//                 SPI_NOR_WRITE_STATUS_NS)
//   0x03, a a a   read data from the address on, wrapping at the device's end
//   0x5A, a a a, dummy   read the SFDP tables (0xFF outside them; a device without SFDP
//                 answers 0xFF to everything: it does not know the command)
//   0x02, a a a, data    page program: the data goes into the 256-byte page buffer from the
//                 address's page offset on, wrapping inside the page (beyond 256 bytes the
//                 later bytes replace the earlier ones); at chip select high the buffer is
//                 programmed, clearing bits only (busy SPI_NOR_PROGRAM_NS)
//   0xD8, a a a   erase the 64 KB block holding the address to 0xFF (busy SPI_NOR_ERASE_NS)
// Program, erase and write status need WEL (set by 0x06, cleared when any of them ends); one
// without it, a command other than 0x05 while the chip is busy, an unknown command and a
// command cut short (address incomplete, page program without data) fail the test, as the
// firmware never sends them.
//
// Status register: 0x01 WIP (busy), 0x02 WEL, 0x04/0x08/0x10 block protect BP0-BP2, 0x20 erase
// error, 0x40 program error, 0x80 SRWD (status register protect). The error bits tell how the
// last program or erase ended; the next program or erase clears them. Any block-protect bit set
// protects the whole array: a program or erase then changes nothing and sets its error bit at
// once. The board ties the chip's write-protect pin high, so SRWD alone locks nothing. SRWD and
// the block-protect bits are non-volatile; WEL and the error bits are cleared by a power cycle. A status read while busy makes the reading thread spend CPU time up to the
// completion or the next hardware event, whichever comes first (kcpu_consume_until_ns), so a
// polling loop moves time and takes its interrupts.
//
// SFDP (JESD216B): the header at 0 ("SFDP", revision 1.6, one parameter header), the JEDEC
// basic flash parameter header at 8 (id 0xFF00, revision 1.6, 16 double words at 0x30) and the
// table at 0x30, whose second double word gives the density (bits - 1); it describes a chip
// with 3-byte addresses and the 64 KB erase only, as this one is. Tests may choose a
// device without SFDP, one whose parameter table says revision 1.4, and any size.
//
// Backing: the supervisor maps a file of spi_nor_backing_bytes(size) that lasts across boots:
// SPI_NOR_STATE_BYTES of the chip's own state (its configuration, the status register, an
// operation in progress with its page buffer, big-endian at fixed offsets), then the array,
// stored complemented (every bit inverted): a new file of zeros is an erased chip, and the
// pages of a 16 MB chip that were never written cost no memory or disk. Outside the model the
// array is reached with spi_nor_model_read_array and spi_nor_model_write_array. The
// processor's reset does not reset the chip: the next boot finds an operation still running
// with the time it had left. A power cycle (spi_nor_model_power_up) ends it partly done:
// - page program at progress p: of the L bytes the program covers, in address order from the
//   start address (wrapping in the page), the first floor(L * p) are programmed; when p > 0 the
//   next one has the lower half of the bits it was to clear cleared, the rest keep their value;
// - erase: as the parallel flash: pre-programming the block to 0x00 from its start during the
//   first half of the time, erasing to 0xFF from its start during the second half;
// - write status: the old status stays.
// A power loss takes p from the time worked; a power cut at step N takes p = (N mod 4) / 4 for
// a page program and ((5N) mod 16) / 16 for an erase.
//
// Calls: the simulated processor, through the register bus; attach/detach/power_up from the
// board's bring-up, the supervisor and tests.
#pragma once
#include "platform/types.h"

constexpr u32 SPI_NOR_DATA_REG = 0x80000200;
constexpr u32 SPI_NOR_IN_FLIGHT_MAX = 7;
constexpr u32 SPI_NOR_PAGE_BYTES = 256;
constexpr u32 SPI_NOR_BLOCK_BYTES = 64u << 10;
constexpr u32 SPI_NOR_DEFAULT_BYTES = 16u << 20;  // 128 Mbit
constexpr u32 SPI_NOR_MIN_BYTES = SPI_NOR_BLOCK_BYTES;
constexpr u32 SPI_NOR_MAX_BYTES = 32u << 20;      // 256 Mbit
constexpr u32 SPI_NOR_STATE_BYTES = 4096;
constexpr size_t spi_nor_backing_bytes(u32 device_bytes) {
    return size_t{device_bytes} + SPI_NOR_STATE_BYTES;
}

constexpr u64 SPI_NOR_PROGRAM_NS = 700'000;         // one page program
constexpr u64 SPI_NOR_ERASE_NS = 150'000'000;       // one 64 KB block
constexpr u64 SPI_NOR_WRITE_STATUS_NS = 5'000'000;

// Status register bits.
constexpr u8 SPI_NOR_STATUS_WIP = 0x01;
constexpr u8 SPI_NOR_STATUS_WEL = 0x02;
constexpr u8 SPI_NOR_STATUS_BP0 = 0x04;
constexpr u8 SPI_NOR_STATUS_BP1 = 0x08;
constexpr u8 SPI_NOR_STATUS_BP2 = 0x10;
constexpr u8 SPI_NOR_STATUS_ERASE_ERROR = 0x20;
constexpr u8 SPI_NOR_STATUS_PROGRAM_ERROR = 0x40;
constexpr u8 SPI_NOR_STATUS_SRWD = 0x80;
constexpr u8 SPI_NOR_STATUS_PROTECT_BITS =
    SPI_NOR_STATUS_BP0 | SPI_NOR_STATUS_BP1 | SPI_NOR_STATUS_BP2;
constexpr u8 SPI_NOR_STATUS_WRITABLE = SPI_NOR_STATUS_PROTECT_BITS | SPI_NOR_STATUS_SRWD;

// What the SFDP read answers.
enum class SpiNorSfdp : u8 {
    JESD216B = 0,  // header and basic parameter table revision 1.6
    NONE = 1,      // the chip does not know 0x5A: every byte reads 0xFF
    MINOR_4 = 2,   // the basic parameter header says revision 1.4
};

// A chip as it leaves the factory.
struct SpiNorConfig {
    u32 bytes = SPI_NOR_DEFAULT_BYTES;  // a multiple of 64 KB, SPI_NOR_MIN_BYTES..MAX_BYTES
    SpiNorSfdp sfdp = SpiNorSfdp::JESD216B;
    u8 status = 0;                      // its non-volatile status bits (SRWD, BP0-BP2)
};

// Makes a fresh chip in backing (bytes >= spi_nor_backing_bytes(config.bytes)): every array byte
// 0xFF (only the 64 KB blocks that are not erased yet are written), the configuration and status
// register stored, nothing in progress. new_file: the backing is known to be all zero (a file
// just made), so the array is erased as it stands and is not even read.
void spi_nor_model_format(u8 *backing, size_t bytes, const SpiNorConfig &config,
                          bool new_file = false);
// The device size a formatted backing holds; 0 when it was never formatted.
u32 spi_nor_model_device_bytes(const u8 *backing);
// The array as the chip holds it, read or set directly in a backing (attached or not), for the
// supervisor and tests: a write sets the bytes as given, without program or erase semantics.
// A range outside the device fails the test.
void spi_nor_model_read_array(const u8 *backing, u32 address, void *dest, size_t length);
void spi_nor_model_write_array(u8 *backing, u32 address, const void *src, size_t length);

// Attaches the controller and the chip to the register bus with the chip in backing (kept until
// detach). A backing never formatted (all zero, as a new file) is formatted first with the
// default configuration. Call after kernel_init.
void spi_nor_model_attach(u8 *backing, size_t bytes);
// Leaves the bus; the chip's state stays in the backing. A transfer in progress is dropped.
void spi_nor_model_detach(void);
// A power cycle of the chip in backing (not attached): an operation in progress ends partly
// done, WEL and the error bits clear.
void spi_nor_model_power_up(u8 *backing);

// ----------------------------------------------------------------------------------------------
// For tests.

// Counts page programs and block erases from this call; at step n (1 = the next one accepted)
// the operation is left partly done and the boot ends with board_end_boot(BootEnd::POWER_CUT,
// n), the chip powered off as by spi_nor_model_power_up. 0 never cuts. The setting lives in the
// process (a boot forked after the call inherits it).
void spi_nor_model_cut_power_at_step(u32 n);
// The n-th page program (erase) accepted from this call runs its busy time, changes nothing and
// ends with the program (erase) error bit set. 0 cancels.
void spi_nor_model_fail_program_at(u32 n);
void spi_nor_model_fail_erase_at(u32 n);
// The n-th page program accepted from this call runs its busy time and changes nothing, and
// the chip reports no error: only a read-back finds it. 0 cancels.
void spi_nor_model_quiet_program_at(u32 n);
// The n-th read-data command (0x03) from this call answers every data bit inverted, as a
// failing read would. 0 cancels.
void spi_nor_model_fail_read_at(u32 n);
u32 spi_nor_model_programs(void);  // page programs accepted
u32 spi_nor_model_erases(void);    // block erases accepted
void spi_nor_model_clear_counts(void);
// Called at every chip-select high with the command byte, the address (0 for commands without
// one) and the number of data bytes sent after the address (page program, write status). Null
// stops it.
using SpiNorObserver = void (*)(u8 command, u32 address, u32 data_bytes);
void spi_nor_model_set_observer(SpiNorObserver observer);
