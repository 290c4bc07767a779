// ports/uart_port.cpp: the UART ports over the UART channel driver.
#include "ports/uart_port.h"

#include "ports/uart_channel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

struct UartPort {
    PortHandle handle;  // first: the object and its handle share an address
    UartChannel *channel;
    u32 index;
    PortConfig config;
};

struct ChannelEntry {
    u8 in_use;
    UartPort *port;
};
ChannelEntry g_table[UART_PORT_CHANNELS];

// The object behind a handle; null (recorded under line) when there is none.
UartPort *port_of(PortHandle *h, s32 line) {
    if (h == nullptr) {
        evlog_record(line, __builtin_return_address(0), 0, 0);
        return nullptr;
    }
    return reinterpret_cast<UartPort *>(h);
}

void uart_get_config(PortHandle *h, PortConfig *out, u32 len) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_GET_CONFIG);
    if (p != nullptr && len >= sizeof(PortConfig)) {
        *out = p->config;
    }
}

void uart_set_config(PortHandle *h, const PortConfig *cfg) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_SET_CONFIG);
    if (p == nullptr) {
        return;
    }
    p->config = *cfg;
    uart_set_speed(p->channel, cfg->baud_code);
    uart_set_flow(p->channel, cfg->mode, cfg->xon, cfg->xoff);
    uart_set_tx_holdoff(p->channel, cfg->tx_timeout_ms);
}

u16 uart_port_rx_available(PortHandle *h) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_RX_AVAILABLE);
    return p == nullptr ? 0 : static_cast<u16>(uart_rx_available(p->channel));
}

u16 uart_port_tx_space(PortHandle *h) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_TX_SPACE);
    return p == nullptr ? 0 : static_cast<u16>(uart_tx_space(p->channel));
}

void uart_port_discard_rx(PortHandle *h) {
    if (UartPort *p = port_of(h, UART_PORT_EVLOG_DISCARD_RX)) {
        uart_discard_rx(p->channel);
    }
}

u16 uart_port_read(PortHandle *h, void *buf, u16 len) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_READ);
    return p == nullptr ? 0 : static_cast<u16>(uart_read(p->channel, len, buf));
}

u16 uart_port_write(PortHandle *h, const void *data, u16 len) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_WRITE);
    return p == nullptr ? 0 : static_cast<u16>(uart_write(p->channel, len, data));
}

void uart_port_cancel_rx_notify(PortHandle *h) {
    if (UartPort *p = port_of(h, UART_PORT_EVLOG_CANCEL_RX)) {
        uart_cancel_notify_rx(p->channel);
    }
}

void uart_port_notify_rx(PortHandle *h, u16 threshold, u16 timeout_ms, PortNotifyFn cb) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_NOTIFY_RX);
    if (p == nullptr) {
        return;
    }
    if (threshold == 0) {
        evlog_record(UART_PORT_EVLOG_NOTIFY_RX_LEVEL0, SYS_HERE(), 0, 0);
    }
    if (cb == nullptr) {
        evlog_record(UART_PORT_EVLOG_NOTIFY_RX_NO_CB, SYS_HERE(), 0, 0);
    }
    uart_notify_rx(p->channel, threshold, timeout_ms, cb);
}

void uart_port_notify_tx(PortHandle *h, u16 level, PortNotifyFn cb) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_NOTIFY_TX);
    if (p == nullptr) {
        return;
    }
    if (level == 0) {
        evlog_record(UART_PORT_EVLOG_NOTIFY_TX_LEVEL0, SYS_HERE(), 0, 0);
    }
    if (cb == nullptr) {
        evlog_record(UART_PORT_EVLOG_NOTIFY_TX_NO_CB, SYS_HERE(), 0, 0);
    }
    uart_notify_tx(p->channel, level, cb);
}

void uart_port_close(PortHandle *h) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_CLOSE);
    if (p == nullptr) {
        return;
    }
    if (p->index >= UART_PORT_CHANNELS) {
        fatal(p->index, 0, SYS_HERE());
    }
    uart_channel_close(p->channel);
    g_table[p->index] = ChannelEntry{};
    p->handle.magic = 0;  // a stale handle is refused by the port functions
    mem_free(p);
}

void uart_port_set_tx_timeout(PortHandle *h, u16 timeout_ms) {
    if (UartPort *p = port_of(h, UART_PORT_EVLOG_SET_TX_TIMEOUT)) {
        uart_set_tx_holdoff(p->channel, timeout_ms);
    }
}

u16 uart_port_read_wait(PortHandle *h, void *buf, u16 len) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_READ_WAIT);
    return p == nullptr ? 0 : static_cast<u16>(uart_read_wait(p->channel, len, buf));
}

u16 uart_port_write_wait(PortHandle *h, const void *data, u16 len) {
    UartPort *p = port_of(h, UART_PORT_EVLOG_WRITE_WAIT);
    return p == nullptr ? 0 : static_cast<u16>(uart_write_wait(p->channel, len, data));
}

void uart_port_abort_wait(PortHandle *h) {
    if (UartPort *p = port_of(h, UART_PORT_EVLOG_ABORT_WAIT)) {
        uart_abort_waits(p->channel);
    }
}

constexpr PortOps kUartPortOps = {
    .get_config = uart_get_config,
    .set_config = uart_set_config,
    .rx_available = uart_port_rx_available,
    .tx_space = uart_port_tx_space,
    .discard_rx = uart_port_discard_rx,
    .read = uart_port_read,
    .write = uart_port_write,
    .cancel_rx_notify = uart_port_cancel_rx_notify,
    .notify_rx = uart_port_notify_rx,
    .notify_tx = uart_port_notify_tx,
    .device_info = nullptr,
    .set_line_callback = nullptr,
    .close = uart_port_close,
    .set_tx_timeout = uart_port_set_tx_timeout,
    .read_wait = uart_port_read_wait,
    .write_wait = uart_port_write_wait,
    .abort_wait = uart_port_abort_wait,
    .link = nullptr,
};

}  // namespace

void uart_port_system_init(void) {
    for (ChannelEntry &e : g_table) {
        e = ChannelEntry{};
    }
    uart_channels_init();
}

PortHandle *uart_port_create(u32 channel, u32 device_word, const PortOps **ops) {
    if (channel >= UART_PORT_CHANNELS) {
        fatal(channel, 0, SYS_HERE());
    }
    *ops = &kUartPortOps;
    if (g_table[channel].in_use != 0) {
        return nullptr;
    }
    UartPort *p = static_cast<UartPort *>(mem_alloc(sizeof(UartPort)));
    p->handle = PortHandle{};
    p->config = UART_PORT_CONFIG_INITIAL;
    uart_channel_open(channel, &p->channel, device_word);
    p->index = channel;
    g_table[channel] = {1, p};
    return &p->handle;
}

u32 uart_port_open(u32 channel, PortHandle **handle, u32 device_word) {
    const PortOps *ops = nullptr;
    PortHandle *h = uart_port_create(channel, device_word, &ops);
    if (h == nullptr) {
        *handle = nullptr;
        return 1;
    }
    port_handle_init(h, device_word, ops);
    *handle = h;
    return 0;
}
