// platform/hw/uart_model.h: the processor's three UART units. Unit k (0..2) has three 32-bit
// registers at 0x80000100 + 4 * index:
//
//   status   index 1 + k   (0x80000104, 0x80000108, 0x8000010C)   read only
//   speed    index 11 + k  (0x8000012C, 0x80000130, 0x80000134)   baud code, read and write
//   data     index 14 + k  (0x80000138, 0x8000013C, 0x80000140)   read: next received byte;
//                                                                 write: queue a byte to send
//
// Both FIFOs hold 256 bytes. Status bits: 0x02 receive FIFO empty, 0x08 transmitter empty
// (holding FIFO and shift register), 0x20 transmit holding FIFO at least half empty (128 bytes or
// fewer in it), so the driver may write 127 more. Reading the data register with the receive FIFO
// empty, writing it with the holding FIFO full, and any access other than 32 bits fail the test.
//
// Bytes move at the baud rate in virtual time: 10 bits per byte (start, 8 data, stop). The speed
// register takes the serial ports' rate codes as the firmware writes them (UART_BAUD): 0 1200,
// 1 2400, 2 4800, 3 9600, 4 14400, 5 19200, 6 28800, 7 115200, 8 38400, 9 56000, 10 230400,
// 11 460800; any other code 115200. A byte written to an idle transmitter goes to the shift
// register at once; the far side gets it when its 10 bits have gone out, then the next byte of
// the holding FIFO starts. A received byte enters the receive FIFO one byte time after the
// previous one (or after it arrived on an idle line); when the receive FIFO is full the far side
// is held back, nothing is lost. A speed change applies from the next byte.
//
// Each unit raises its interrupt source through the board's hook (uart_model_set_irq_hook): when
// a byte enters the receive FIFO, when the holding FIFO drains to half (status bit 0x20 becomes
// set while the line is still busy) and when the transmitter drains (status bit 0x08 becomes set).
//
// The far side of a unit is a host byte stream: a pseudo-terminal (its name is printed on
// stderr), this process's standard input and output, a TCP port on 127.0.0.1 (one connection at
// a time; a second one is closed at once), or a test buffer. A host thread reads the stream and
// hands the bytes to the kernel (khost_post); transmitted bytes are written from the controller
// context. A far side that does not take the bytes (no TCP peer, a full pseudo-terminal) drops
// them, as a line with nothing on its other end. A far side marked as a terminal maps Enter and
// the line ends for a person (UartFarSide::terminal).
//
// Calls: registers from the simulated processor; attach and detach at board bring-up and in
// tests (after kernel_init; detach before kernel_shutdown).
#pragma once
#include <string>

#include "platform/types.h"

constexpr unsigned UART_UNITS = 3;
constexpr u32 UART_REG_BASE = 0x80000100;
constexpr u32 uart_status_reg(unsigned unit) { return UART_REG_BASE + 4 * (1 + unit); }
constexpr u32 uart_speed_reg(unsigned unit) { return UART_REG_BASE + 4 * (11 + unit); }
constexpr u32 uart_data_reg(unsigned unit) { return UART_REG_BASE + 4 * (14 + unit); }

constexpr u32 UART_STATUS_RX_EMPTY = 0x02;
constexpr u32 UART_STATUS_TX_EMPTY = 0x08;
constexpr u32 UART_STATUS_TX_HALF = 0x20;  // holding FIFO at least half empty

constexpr u32 UART_TX_FIFO_BYTES = 256;  // holding FIFO, besides the shift register
constexpr u32 UART_TX_FIFO_HALF = UART_TX_FIFO_BYTES / 2;
constexpr u32 UART_RX_FIFO_BYTES = 256;
constexpr u32 UART_BITS_PER_BYTE = 10;
constexpr u32 UART_BAUD[12] = {1200,  2400,   4800,  9600,  14400,  19200,
                               28800, 115200, 38400, 56000, 230400, 460800};
constexpr u32 UART_BAUD_OTHER = 115200;  // a code beyond the table
constexpr u32 UART_RESET_SPEED = 7;      // the speed register at power-on

constexpr u32 uart_baud(u32 code) {
    return code < sizeof UART_BAUD / sizeof UART_BAUD[0] ? UART_BAUD[code] : UART_BAUD_OTHER;
}
// One byte on the line, in virtual ns, rounded to nearest.
constexpr u64 uart_byte_ns(u32 code) {
    return (u64{UART_BITS_PER_BYTE} * 1'000'000'000 + uart_baud(code) / 2) / uart_baud(code);
}

enum class UartFarKind : u8 { TEST, STDIO, PTY, TCP, DEVICE };
// DEVICE: a device model is the far side. on_byte gets every byte the unit has finished sending
// (controller context); the model answers through uart_model_device_send.
struct UartFarDevice {
    void (*on_byte)(void *ctx, u8 byte);
    void *ctx;
};
struct UartFarSide {
    UartFarKind kind = UartFarKind::TEST;
    u16 tcp_port = 0;  // TCP: the port on 127.0.0.1; 0 takes a free one (uart_model_tcp_port)
    // STDIO and PTY: a person's terminal is the far side, as a terminal program would map it:
    // Enter (CR, or LF from a terminal in line mode) reaches the line as CR and Backspace (DEL)
    // as BS, typed characters are echoed locally (when the stream is a terminal), and a CR sent
    // shows as CR LF. The line itself
    // carries exactly the bytes the terminal program hands it and the unit sends.
    bool terminal = false;
    // PTY and TCP: what the line printed with the stream's name calls the unit ("serial port
    // 1: /dev/pts/5"); null: "uartN".
    const char *label = nullptr;
    // DEVICE: the model (kept while attached).
    const UartFarDevice *device = nullptr;
};

// Attaches unit's registers (at power-on speed, FIFOs empty) with its far side; a host stream
// that cannot be opened fails the test.
void uart_model_attach(unsigned unit, const UartFarSide &far);
// Stops the host threads, closes the streams and leaves the bus.
void uart_model_detach_all(void);
// The board's secondary interrupt controller: called in the controller context.
void uart_model_set_irq_hook(void (*hook)(unsigned unit));

const char *uart_model_pty_name(unsigned unit);  // PTY far side: the terminal to open
u16 uart_model_tcp_port(unsigned unit);          // TCP far side: the port listened on

// The unit's speed code as the speed register holds it (a device model answers only at its own
// rate); the power-on code when the unit is not attached.
u32 uart_model_speed(unsigned unit);
// DEVICE far side: bytes the device model puts on the line towards the unit now.
void uart_model_device_send(unsigned unit, const void *data, size_t len);

// ----------------------------------------------------------------------------------------------
// For tests.

// TEST far side: bytes put on the line towards the unit now, as if sent by the far end.
void uart_model_test_inject(unsigned unit, const void *data, size_t len);
// TEST far side: every byte the unit has finished sending since the last call.
std::string uart_model_test_take_sent(unsigned unit);
// Host far sides: blocks this host thread until the reader has handed at least total_bytes
// (since attach) to the kernel; false when timeout_ms of host time pass first. The bytes are then
// queued for the controller (run the kernel to take them).
bool uart_model_wait_host_rx(unsigned unit, size_t total_bytes, u32 timeout_ms);
