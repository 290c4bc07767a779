// ports/uart_channel.h: the UART channel driver. Three channels (0, 1, 2) carry the UART ports
// (ports/uart_port.h). Each channel owns a 1200-byte transmit ring, filled by callers and
// drained into the unit's transmit FIFO by bursts from interrupt level, and a 600-byte receive
// ring filled by the receive fast path. It offers software flow control (XON/XOFF), hardware
// flow control through two logical lines (CTS in, RTS out), blocking reads and writes on a
// kernel event flag, and threshold notifications with time-outs.
//
// Hardware: channel 1 uses UART unit 0, channel 0 unit 2, channel 2 unit 2 when board control
// bit 11 is set, else unit 1 (the board description's uart_units give each unit's source bit and
// register indices). Receive ring n belongs to unit n. Unit status bits: 0x02 receive FIFO
// empty, 0x08 transmitter empty, 0x20 transmit FIFO at least half empty (128 of its 256 bytes
// free). A burst on transmitter-empty writes up to 254 bytes, one on half-empty up to 127 (14
// and 1 under flow control), so a burst never overfills the FIFO.
//
// Flow control, receive side: XON/XOFF mode sends the XOFF character once when 344 bytes are
// unread (256 or fewer free) and XON when reading brings the count to 344 or below; line mode
// drops RTS when 35 or fewer bytes are free and raises it when 10 or fewer are unread. Transmit
// side: a received XOFF pauses transmission until XON (both are taken out of the data); in line
// mode nothing is sent while CTS is inactive.
//
// Calls: uart_channels_init once from start-up; the channel operations from any task (one
// blocking reader and one blocking writer per channel); uart_rx_isr at interrupt level with
// interrupts masked; uart_rx_ring_service from the secondary interrupt controller's deferred
// part. Notification callbacks get the channel's argument (the port's device word) and run
// either at once in the caller, or from interrupt level under the scheduler lock with context
// marker UART_CTX_TX / UART_CTX_RX, or in the receive time-out timer's expiry: they must not
// block. Misuse (a channel above 2, a second init, a write above 1200 bytes, a bad notification
// level, a second concurrent blocking call, line flow control without lines) is fatal.
#pragma once
#include "ports/port.h"
#include "platform/types.h"

constexpr u32 UART_CHANNELS = 3;
constexpr u32 UART_RX_RINGS = 3;
constexpr u32 UART_RX_RING_NONE = 3;
constexpr u32 UART_TX_RING_BYTES = 1200;
constexpr u32 UART_RX_RING_BYTES = 600;
constexpr u32 UART_TX_NOTIFY_ALL_SENT = 0xFFFF;  // uart_notify_tx: ring drained, line idle

// Status register bits of a UART unit.
constexpr u32 UART_ST_RX_EMPTY = 0x02;
constexpr u32 UART_ST_TX_EMPTY = 0x08;
constexpr u32 UART_ST_TX_HALF = 0x20;

// Flow-control modes (PortConfig::mode of a UART port).
enum : u32 {
    UART_FLOW_NONE = 0,
    UART_FLOW_XONXOFF = 1,
    UART_FLOW_LINES = 2,
};

// Context markers of the transmit and receive notification callbacks at interrupt level.
constexpr u32 UART_CTX_TX = 29;
constexpr u32 UART_CTX_RX = 30;

// Speed values written to a unit's speed register are the serial ports' rate codes (ports/port.h):
// 0 1200, 1 2400, 2 4800, 3 9600, 4 14400, 5 19200, 6 28800, 7 115200, 8 38400, 9 56000,
// 10 230400, 11 460800 baud; other values 115200. Value 11 is refused by line flow control.
constexpr u32 UART_SPEED_DEFAULT = 5;
constexpr u32 UART_SPEED_NO_LINES = 11;

struct UartChannel;  // opaque

void uart_channels_init(void);

// Opens channel 0..2: *handle := its record (kept until close). argument is passed to the
// notification callbacks. Resets the rings and the defaults (speed 5, XON 0x11, XOFF 0x13, no
// flow control) and unmasks the unit's interrupt source.
void uart_channel_open(u32 channel, UartChannel **handle, u32 argument);
void uart_channel_close(UartChannel *h);

// Non-blocking transfers. uart_write queues all of data or nothing (0 when the ring lacks
// room); len above 1200 is fatal. uart_read copies at most len bytes and returns the count.
u32 uart_write(UartChannel *h, u32 len, const void *data);
u32 uart_read(UartChannel *h, u32 len, void *buf);
// Blocking transfers, on the channel's event flag. uart_write_wait returns the bytes queued:
// len, or fewer when uart_abort_waits broke the wait. uart_read_wait returns len once len bytes
// have been read; an abort returns 0 when nothing was taken yet, else the bytes taken (a read
// longer than 344 bytes takes what has come in as it goes, so that flow control lets the peer
// go on and a request above the ring's 600 bytes completes).
u32 uart_write_wait(UartChannel *h, u32 len, const void *data);
u32 uart_read_wait(UartChannel *h, u32 len, void *buf);
void uart_abort_waits(UartChannel *h);

u32 uart_tx_space(UartChannel *h);      // 1200 - bytes queued
u32 uart_rx_available(UartChannel *h);  // bytes in the receive ring
void uart_discard_rx(UartChannel *h);   // empties the receive ring; releases flow control

// Transmit notification: level 1..1200 free bytes, or UART_TX_NOTIFY_ALL_SENT. Runs cb at once
// when it holds already, else once from interrupt level. Other levels are fatal.
void uart_notify_tx(UartChannel *h, u32 level, PortNotifyFn cb);
// Receive notification: level 0..600 unread bytes (above is fatal), timeout_ms 0 = none. Runs cb
// at once when level bytes are there, else once when they are or when the time-out expires.
void uart_notify_rx(UartChannel *h, u32 level, u32 timeout_ms, PortNotifyFn cb);
void uart_cancel_notify_rx(UartChannel *h);

void uart_set_speed(UartChannel *h, u32 value);
// mode UART_FLOW_*; xon/xoff are the characters of XON/XOFF mode.
void uart_set_flow(UartChannel *h, u32 mode, u8 xon, u8 xoff);
// The logical lines that line flow control uses (IOLINE_NONE: none); one pair for all channels.
void uart_set_flow_lines(u32 cts_line, u32 rts_line);
// Transmit hold-off in ms (0 = none): the transmission that follows a write into an idle
// channel waits this long, unless more than 1180 bytes are queued. A null handle is recorded.
void uart_set_tx_holdoff(UartChannel *h, u32 ms);

// ---------------------------------------------------------------------------------------------
// Receive rings, shared with the receive fast path.

// The deferred handler of a ring: (argument, count, match note, status bit 0x08 set, status
// bit 0x20 set). Match note 1: match byte 1 (XON) came in, 2: match byte 2 (XOFF), 0: none.
using UartRxEventFn = void (*)(u32 argument, u32 count, u32 match, bool tx_empty, bool tx_half);

enum : u32 {
    UART_RING_OK = 0,
    UART_RING_BAD = 2,        // ring above 2
    UART_RING_IN_USE = 3,
    UART_RING_BAD_RANGE = 4,  // end not above start
};
// Activates ring 0..2 over storage start..end (end is the last byte).
u32 uart_rx_ring_attach(u32 ring, u32 argument, u8 *start, u8 *end, UartRxEventFn callback);
void uart_rx_ring_reset(u32 ring);  // empties the ring and marks it inactive
u32 uart_rx_ring_count(u32 ring);
u32 uart_rx_ring_read(u32 ring, u8 *buf, u32 len);  // bytes copied
u32 uart_rx_ring_discard(u32 ring);                 // bytes dropped
// Recognition of XON (match byte 1) and XOFF (match byte 2): such bytes are noted, not stored.
void uart_rx_match_set(u32 ring, u8 xon, u8 xoff);
void uart_rx_match_clear(u32 ring);

// The receive fast path, from the secondary controller's interrupt routine with interrupts
// masked: drains the receive FIFOs of the active rings' units (unit 2, 0, 1). Returns the
// source bits of the units that had data, so that their rings are served even when the
// pending word missed them.
u32 uart_rx_isr(u32 pending);
// The deferred handler of ring 0..2: reads the unit's status and hands the ring's news to its
// callback (nothing for an inactive ring).
void uart_rx_ring_service(u32 ring);

// Event lines.
enum : s32 {
    UART_EVLOG_RING_NO_IRQ = 3201,     // a ring attached before the cascade (ring)
    UART_EVLOG_RING_COUNT = 3202,      // a ring count above its capacity (ring, count)
    UART_EVLOG_HOLDOFF_NULL = 3203,    // uart_set_tx_holdoff without a channel
    UART_EVLOG_LINES_SPEED = 3204,     // line flow control refused at speed 11 (channel)
    UART_EVLOG_RX_OVERFLOW = 3205,     // bytes dropped on a full receive ring (ring)
    UART_EVLOG_RTS_LINE = 3206,        // the RTS line could not be driven (line, result)
};

// ---------------------------------------------------------------------------------------------
// For tests.
u32 uart_rx_ring_services_for_tests(u32 ring);  // deferred handler runs since start
u32 uart_channel_unit_for_tests(u32 channel);   // the unit a channel uses
bool uart_xoff_sent_for_tests(u32 channel);
bool uart_tx_paused_for_tests(u32 channel);
