// ports/uart_port.h: the UART ports, ports 0, 1 and 2 of the port manager. A UART port gives a
// UART channel (ports/uart_channel.h) the port interface of ports/port.h: it keeps the port's
// PortConfig, programs the channel when the configuration changes (speed, then flow control,
// then the transmit hold-off, every time) and forwards every other operation to the channel.
// At most one port exists per channel. Slots 10, 11 and 17 are empty: port_device_info gives the
// device word, and a line callback is not registered.
//
// Calls: uart_port_system_init once, from the DATABASE task's start-up hook, before any port is
// created; create and open from any task (the port manager at start-up); the operations as
// ports/port.h says.
#pragma once
#include "ports/port.h"
#include "platform/types.h"

constexpr u32 UART_PORT_CHANNELS = 3;
// The configuration of a new port; the transmit time-out comes with the first set_config.
constexpr PortConfig UART_PORT_CONFIG_INITIAL = {5, 0, 0x11, 0x13, 0};

// Marks the three channels free and initialises the channel driver.
void uart_port_system_init(void);
// Creates the port of channel 0..2 (above: fatal (channel, 0)) with the device word that its
// notifications pass on, and opens the channel. *ops := the UART operation table. Null when the
// channel has a port already. The port's handle is set up by uart_port_open.
PortHandle *uart_port_create(u32 channel, u32 device_word, const PortOps **ops);
// uart_port_create, then the handle: 0 with *handle set, or 1 with *handle null when the channel
// has a port already. The handle lives until the port's close.
u32 uart_port_open(u32 channel, PortHandle **handle, u32 device_word);

// Event lines: an operation reached with a null object records its line and does nothing.
enum : s32 {
    UART_PORT_EVLOG_CLOSE = 182,
    UART_PORT_EVLOG_GET_CONFIG = 198,
    UART_PORT_EVLOG_SET_CONFIG = 208,
    UART_PORT_EVLOG_NOTIFY_RX = 225,
    UART_PORT_EVLOG_NOTIFY_RX_LEVEL0 = 226,
    UART_PORT_EVLOG_NOTIFY_RX_NO_CB = 227,
    UART_PORT_EVLOG_NOTIFY_TX = 241,
    UART_PORT_EVLOG_NOTIFY_TX_LEVEL0 = 242,
    UART_PORT_EVLOG_NOTIFY_TX_NO_CB = 243,
    UART_PORT_EVLOG_CANCEL_RX = 256,
    UART_PORT_EVLOG_RX_AVAILABLE = 267,
    UART_PORT_EVLOG_TX_SPACE = 278,
    UART_PORT_EVLOG_DISCARD_RX = 289,
    UART_PORT_EVLOG_READ = 300,
    UART_PORT_EVLOG_READ_WAIT = 311,
    UART_PORT_EVLOG_WRITE = 322,
    UART_PORT_EVLOG_WRITE_WAIT = 333,
    UART_PORT_EVLOG_ABORT_WAIT = 344,
    UART_PORT_EVLOG_SET_TX_TIMEOUT = 354,
};
