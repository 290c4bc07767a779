// platform/hw/spi_model.h: the board's serial peripheral controller and the wiring of its chip
// selects. Registers (32-bit accesses only; any other width fails the test):
//
//   0x80000110  status        read: bit 0 burst complete (no byte in flight), bit 1 receive
//                             error (a byte arrived while the receive FIFO held 16; stays set
//                             until the mode register is written 0)
//   0x80000118  auxiliary     read: 0 (read once at start-up); writes fail the test
//   0x80000124  mode          write: the low 8 bits; reads fail the test
//   0x80000128  chip selects  write: the 16 lines, bit n = line n high; reads fail the test
//   0x80000144  data FIFO     write: queue one byte (the low 8 bits) to send; read: the oldest
//                             received byte
//
// Both FIFOs hold 16 bytes. A byte written while 16 wait to go out fails the test. Bytes go out
// one after the other at the clock rate of the mode byte: bits 0-3 give the divisor k and a byte
// takes (k + 1) x 8 x 1/12 us (mode 0x41: 1.33 us, 0x43: 2.67 us, 0x46: 4.67 us). Bits 6-7 are
// the clock's phase and polarity; bits 4-5 are not used. Each byte sent clocks one byte in.
//
// A status read while a byte is in flight makes the reading thread spend CPU time up to the
// end of the last byte queued (one kcpu_consume_until_ns for the burst), so a polling loop moves
// virtual time and takes its interrupts; while the bus is stalled (for tests) each such read
// spends 100 us instead. The line is not stepped byte by byte: each byte written gets the time
// it is through, and the bytes whose time has passed reach their device, in order, at the next
// register access (after that wait, for a status poll), so a device sees a burst's bytes at the
// poll that ends it.
//
// Reading the data FIFO empty returns 0 while no device is addressed (the start-up drain) and
// fails the test while one is.
//
// Devices: each device model is attached with its chip-select line, the level that selects it,
// the mode byte it works in and, on a shared line, its leading byte. A byte goes to the device
// whose chip select is at its selecting level and whose mode equals the mode register; a shared
// line routes a frame by its first byte (the leading byte), which the chosen device also sees.
// A frame ends when the device's chip select leaves its selecting level or the mode register is
// written 0. A byte sent while no device is addressed, a byte that two devices would take, and a
// leading byte no device on the line claims fail the test.
//
// Calls: registers from the simulated processor; attach at board bring-up and in tests (after
// kernel_init). The device side is for the other models of platform/hw/.
#pragma once
#include "platform/types.h"

constexpr u32 SPI_MODEL_REG_STATUS = 0x80000110;
constexpr u32 SPI_MODEL_REG_AUX = 0x80000118;
constexpr u32 SPI_MODEL_REG_MODE = 0x80000124;
constexpr u32 SPI_MODEL_REG_CS = 0x80000128;
constexpr u32 SPI_MODEL_REG_DATA = 0x80000144;
constexpr u32 SPI_MODEL_STATUS_COMPLETE = 0x1;
constexpr u32 SPI_MODEL_STATUS_RX_ERROR = 0x2;
constexpr u32 SPI_MODEL_FIFO_BYTES = 16;

// Time one byte takes on the line in the given mode, in virtual ns.
constexpr u64 spi_model_byte_ns(u8 mode) { return (u64{mode & 0x0Fu} + 1) * 8 * 1000 / 12; }

// The chip-select lines of the board's devices.
constexpr u16 SPI_MODEL_CS_ADC = 0x0001;    // converter, selected low
constexpr u16 SPI_MODEL_CS_PANEL = 0x0004;  // front-panel link (display, expander, ...), low
constexpr u16 SPI_MODEL_CS_RTC = 0x0020;    // clock chip, selected high
constexpr u16 SPI_MODEL_CS_ACCEL = 0x0040;  // accelerometer, selected low

// A device model's side of a frame. index counts the bytes of the frame from 0 (on a shared line
// byte 0 is the leading byte); the result is the byte clocked back to the controller.
struct SpiDeviceOps {
    u8 (*exchange)(void *ctx, u32 index, u8 mosi);
    void (*end)(void *ctx, u32 bytes, u64 selected_ns);  // bytes exchanged; how long it lasted
};
struct SpiDevice {
    u16 cs;            // one chip-select line
    bool select_high;  // the level that selects the device
    u8 mode;           // the mode byte the device works in
    int lead;          // -1: the line is the device's own; else the leading byte that routes to it
    const SpiDeviceOps *ops;
    void *ctx;
    const char *name;
};

// Attaches the controller's registers with no device; power-on: chip selects all low, mode 0.
void spi_model_attach(void);
// Adds a device (kept, not copied: the device lives until the controller is detached).
void spi_model_add_device(const SpiDevice *dev);
void spi_model_detach(void);

// ----------------------------------------------------------------------------------------------
// For tests.

u16 spi_model_cs_lines(void);  // the chip-select lines as last written
u8 spi_model_mode(void);       // the mode register
// true: bursts stop in mid-flight and never complete (a dead clock) until set false again.
void spi_model_stall(bool stalled);
// The next byte received sets the receive error bit (a damaged byte; it is still delivered).
void spi_model_inject_receive_error(void);
// Counts since attach: bytes that went over the line; frames ended (on any device).
u64 spi_model_bytes(void);
u64 spi_model_frames(void);
