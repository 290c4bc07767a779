// board/spi.h: the serial peripheral controller (registers 0x80000110..0x80000144) and its ten
// numbered devices. A device is a chip-select mask with its polarity, a mode byte and an optional
// leading address byte, on one of three buses:
//
//   device  bus  select  idle  mode  chip select  address byte  use
//   0       0    clear   low   0x41  0x0001       -             converter (board/adc.h)
//   1       2    clear   high  0x43  0x0004       0x06          display data (board/display.h)
//   2       2    clear   high  0x43  0x0004       0x02          display commands
//   3       2    clear   high  0x43  0x0004       0x08          display reset
//   4       2    clear   high  0x43  0x0004       0x10          no user on this board
//   5       2    clear   high  0x43  0x0004       0x01          output expander (board/expander.h)
//   6       2    clear   high  0x43  0x0004       0x80          front-panel arm (frontpanel.h)
//   7       2    clear   high  0x43  0x0004       -             revision byte (board/frontpanel.h)
//   8       1    set     low   0x46  0x0020       -             real-time clock (board/rtc.h)
//   9       1    clear   high  0xC6  0x0040       -             accelerometer
//
// Ownership: every device is used by one owner at a time. A device with an owner lock (a kernel
// mutex, spi_set_owner_lock) may be used only by the thread that holds that lock; a device
// without one belongs to the first thread that uses it (until spi_devices_idle). Buses 1 and 2
// are locked from selection to deselection (the bus mutex); bus 0 relies on the converter's
// owner lock alone. Each register sequence and burst holds the controller mutex.
//
// Transfers poll the controller: a burst is as many bytes as the 16-byte FIFO takes (the address
// byte first), and one that does not complete within SPI_BURST_LIMIT_US is fatal.
//
// Failures: every protocol violation is fatal: a call before spi_init (code: device, aux 10 for
// spi_set_owner_lock; 0, 0 otherwise), a device number above 9 (device, 10), a foreign thread on
// an owned device (device, 1), a second selection on a bus (device, 2), a transfer without the
// selection (device, 3), a busy controller (device, 4), a burst past the time limit (device, 5),
// a receive error (device, 6), a deselection of a bus with nothing selected (device, 7), a second
// spi_init (0, 0).
//
// Calls: spi_init and spi_shutdown from the start routine and the power-down loop; transfers from
// threads (they may wait on the bus mutex), never from a DSR or an alarm function.
#pragma once
#include "platform/kernel/kernel.h"
#include "platform/types.h"

constexpr u32 SPI_DEVICES = 10;
enum : u32 {
    SPI_DEV_ADC = 0,
    SPI_DEV_DISPLAY_DATA = 1,
    SPI_DEV_DISPLAY_CMD = 2,
    SPI_DEV_DISPLAY_RESET = 3,
    SPI_DEV_PANEL_SPARE = 4,
    SPI_DEV_EXPANDER = 5,
    SPI_DEV_PANEL_ARM = 6,
    SPI_DEV_REVISION = 7,
    SPI_DEV_RTC = 8,
    SPI_DEV_ACCEL = 9,
};

// Controller registers.
constexpr u32 SPI_REG_STATUS = 0x80000110;
constexpr u32 SPI_REG_MODE = 0x80000124;
constexpr u32 SPI_REG_CS = 0x80000128;
constexpr u32 SPI_REG_DATA = 0x80000144;
constexpr u32 SPI_STATUS_COMPLETE = 0x1;
constexpr u32 SPI_STATUS_RX_ERROR = 0x2;
constexpr u32 SPI_FIFO_BYTES = 16;
constexpr u64 SPI_BURST_LIMIT_US = 300'000;

// Fatal codes' aux words (the code is the device number).
enum : u32 {
    SPI_FATAL_OWNER = 1,
    SPI_FATAL_DOUBLE_SELECT = 2,
    SPI_FATAL_NOT_SELECTED = 3,
    SPI_FATAL_CONTROLLER_BUSY = 4,
    SPI_FATAL_BURST_TIME = 5,
    SPI_FATAL_RX_ERROR = 6,
    SPI_FATAL_NO_SELECTION = 7,
};

// Event lines.
enum : s32 {
    SPI_EVLOG_SELECTED_AT_SHUTDOWN = 3181,  // a bus still had a device selected (device)
    SPI_EVLOG_TIME_BACKWARDS = 3182,        // the time base went backwards in a burst (now, start)
};

// The controller's operations, in the order of the board description's table.
struct SpiControllerOps {
    void (*init)(void);
    u32 (*burst_complete)(void);                 // 1 when the last burst completed
    void (*mode_select)(u8 mode);
    void (*mode_deselect)(u8 mode);
    void (*cs_update)(u16 mask, bool set);       // the shadow only
    void (*cs_write)(void);                      // the shadow to the register
    void (*cs_set)(u16 mask);                    // shadow bits set and written
    void (*cs_clear)(u16 mask);                  // shadow bits cleared and written
    u32 (*cs_test)(u16 mask);                    // 1 when all bits of mask are set in the shadow
    // Writes as many bytes as the FIFO takes, the pending address byte (0 = none) first;
    // returns the number of data bytes written.
    u32 (*transmit_burst)(u8 mode, const u8 *tx, u32 remaining, u8 address, bool no_receive);
    u32 (*receive)(void);                        // one byte from the FIFO
};
extern const SpiControllerOps kSpiControllerOps;

// Start-up: a second call is fatal. Chip-select shadow 0, the bus source (bit 3) of the
// secondary interrupt controller masked, the FIFO drained, the controller mutex, every device
// idle, the three bus records; then the bus counts as initialised.
void spi_init(void);
// Every device: owner lock and owner thread cleared, chip-select bits at their idle level in the
// shadow; then the shadow is written once.
void spi_devices_idle(void);
// Requires an initialised bus (fatal otherwise): not initialised from now on, every device idle,
// an event for a bus that still has a device selected, bus mutexes and controller mutex
// destroyed.
void spi_shutdown(void);
bool spi_initialised(void);
// Waits (10 ms sleeps) until spi_init has run. Threads only.
void spi_wait_initialised(void);

// The device's owner lock (kept; null: the owner is the first thread that uses the device).
void spi_set_owner_lock(u32 device, KMutex *lock);

// Selects the device, moves length bytes (the address byte first when the device has one) and
// deselects. tx (borrowed) may be rx (full duplex in place); rx may be null (received bytes are
// dropped). length 0 sends the address byte alone.
void spi_transfer(const u8 *tx, u8 *rx, u32 length, u32 device);

// The three steps of spi_transfer, for an exchange that must keep the chip selected between
// steps (the display's reset pulse): select, any number of sends (each sends the address byte
// first when the device has one), deselect. The same rules and failures apply.
void spi_select(u32 device);
void spi_send(const u8 *tx, u8 *rx, u32 length, u32 device);
void spi_deselect(u32 device);
