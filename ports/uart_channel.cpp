// ports/uart_channel.cpp: the UART channel driver: transmit rings drained by bursts, receive
// rings filled by the receive fast path, flow control, blocking transfers and notifications.
#include "ports/uart_channel.h"

#include <cstring>

#include "board/gpio.h"
#include "board/ioline.h"
#include "board/platform.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// Event flag bits of a channel.
constexpr u32 EV_TX_SPACE = 0x1;
constexpr u32 EV_RX_DATA = 0x2;
constexpr u32 EV_ABORT_WRITE = 0x4;
constexpr u32 EV_ABORT_READ = 0x8;

constexpr u16 XON_LEVEL = 344;         // unread bytes at or below which XON is sent again
constexpr u16 XOFF_LEVEL = 256;        // free bytes at or below which XOFF is sent
constexpr u16 RTS_RELEASE_LEVEL = 10;  // unread bytes at or below which RTS goes up again
constexpr u16 RTS_ASSERT_LEVEL = 35;   // free bytes at or below which RTS goes down
constexpr u32 READER_WAKE_COUNT = 536; // a blocked reader is woken from this count on
constexpr u32 HOLDOFF_CANCEL_COUNT = 1180;
constexpr u32 WRITER_WAKE_SPACE = UART_TX_RING_BYTES / 2;
constexpr u16 BURST_EMPTY = 254, BURST_HALF = 127;            // without flow control
constexpr u16 BURST_EMPTY_FLOW = 14, BURST_HALF_FLOW = 1;     // with flow control

struct RxRing {
    UartRxEventFn callback;
    u8 *start;  // null: inactive
    u8 *end;    // the last byte
    u32 capacity;
    u8 *read;
    u8 *write;
    u32 count;
    u8 overflow;
    u32 argument;
    u8 match_enable;
    u8 match1;  // XON
    u8 match2;  // XOFF
    u32 match_note;
};

struct Channel {
    u32 index;
    u32 speed;
    u8 xon, xoff;
    u16 xon_level, xoff_level;
    u32 flow;
    bool xoff_sent, paused;
    u32 xon_count;  // the ring's count when XON last went out
    u32 cts_line, rts_line;
    u16 rts_release, rts_assert;
    IolineCallback cts_callback;
    u8 rx_buf[UART_RX_RING_BYTES];
    u8 tx_buf[UART_TX_RING_BYTES];
    u32 tx_count, tx_read, tx_write;
    bool transmitting;
    u16 burst_empty, burst_half;
    u32 rx_level, tx_level;
    PortNotifyFn rx_callback, tx_callback;
    u32 argument;
    u32 holdoff_ms;
    Timer *tx_timer;
    Timer *rx_timer;
    bool cts_active;
    KFlag flag;
    u32 pending_read, pending_write;
    bool reader_busy, writer_busy;
    u32 unit;
    u32 ring;
    s32 flow_char;  // an XON or XOFF the FIFO had no room for, sent ahead of the next burst
};
bool g_initialised = false;
Channel g_channels[UART_CHANNELS];
RxRing g_rings[UART_RX_RINGS];
u32 g_services[UART_RX_RINGS] = {};
u32 g_cts_line = IOLINE_NONE;
u32 g_rts_line = IOLINE_NONE;

Channel &chan(UartChannel *h) { return *reinterpret_cast<Channel *>(h); }

Channel &channel_of(UartChannel *h, const void *caller) {
    if (h == nullptr) {
        fatal(0, 0, caller);
    }
    return chan(h);
}

const BoardUartUnit &unit_regs(u32 unit) { return board_description()->uart_units[unit]; }
u32 status_reg(u32 unit) { return gpio_reg_address(static_cast<u16>(unit_regs(unit).status_reg)); }
u32 tx_reg(u32 unit) { return gpio_reg_address(static_cast<u16>(unit_regs(unit).tx_reg)); }
u32 rx_reg(u32 unit) { return gpio_reg_address(static_cast<u16>(unit_regs(unit).rx_reg)); }
u32 speed_reg(u32 unit) { return gpio_reg_address(static_cast<u16>(unit_regs(unit).speed_reg)); }

// ---------------------------------------------------------------------------------------------
// Transmission. The burst runs with interrupts masked; what it decides to tell (a waiting
// writer, a transmit callback) is done afterwards, with interrupts enabled again.

struct TxNews {
    PortNotifyFn callback = nullptr;
    bool wake_writer = false;
};

// Writes an XON or XOFF ahead of the data; the FIFO takes it when it is at least half empty,
// otherwise it goes out first in the next burst. Interrupts masked.
void send_flow_char(Channel &c, u8 ch) {
    if ((reg_read32(status_reg(c.unit)) & (UART_ST_TX_EMPTY | UART_ST_TX_HALF)) != 0) {
        reg_write32(tx_reg(c.unit), ch);
        return;
    }
    c.flow_char = ch;
}

bool tx_blocked(const Channel &c) {
    return (c.flow == UART_FLOW_XONXOFF && c.paused) || (c.flow == UART_FLOW_LINES && !c.cts_active);
}

TxNews tx_burst(Channel &c, u32 n) {
    TxNews news;
    if (c.flow_char >= 0 && n > 0) {
        reg_write32(tx_reg(c.unit), static_cast<u32>(c.flow_char));
        c.flow_char = -1;
        --n;
    }
    if (c.tx_count == 0) {
        if (c.tx_callback != nullptr && c.tx_level == UART_TX_NOTIFY_ALL_SENT && !c.transmitting) {
            news.callback = c.tx_callback;
            c.tx_callback = nullptr;
        }
        return news;
    }
    if (tx_blocked(c)) {
        return news;
    }
    const u32 m = n < c.tx_count ? n : c.tx_count;
    c.tx_count -= m;
    c.transmitting = c.transmitting || m > 0;
    const u32 data = tx_reg(c.unit);
    for (u32 i = 0; i < m; ++i) {
        reg_write32(data, c.tx_buf[c.tx_read]);
        c.tx_read = c.tx_read + 1 == UART_TX_RING_BYTES ? 0 : c.tx_read + 1;
    }
    const u32 space = UART_TX_RING_BYTES - c.tx_count;
    if (c.pending_write != 0 && space >= c.pending_write) {
        c.pending_write = 0;
        news.wake_writer = true;
    }
    if (c.tx_callback != nullptr && c.tx_level != UART_TX_NOTIFY_ALL_SENT && space >= c.tx_level) {
        news.callback = c.tx_callback;
        c.tx_callback = nullptr;
    }
    return news;
}

void tx_tell(Channel &c, const TxNews &news) {
    if (news.wake_writer) {
        kflag_setbits(&c.flag, EV_TX_SPACE);
    }
    if (news.callback != nullptr) {
        KSchedGuard lock;
        task_set_context(UART_CTX_TX);
        news.callback(c.argument);
        task_clear_context();
    }
}

// Starts the transmitter when it is idle.
void tx_kick(Channel &c) {
    TxNews news;
    {
        KIntrGuard masked;
        if (!c.transmitting) {
            news = tx_burst(c, c.burst_empty);
        }
    }
    tx_tell(c, news);
}

void tx_holdoff_expired(uintptr_t *arg) {
    Channel &c = g_channels[*arg];
    c.holdoff_ms = 0;
    tx_kick(c);
}

// ---------------------------------------------------------------------------------------------
// Receive side.

void rts_drive(Channel &c, u32 level) {
    const u32 result = ioline_set_output(c.rts_line, level);
    if (result != IOLINE_OK) {
        evlog_record(UART_EVLOG_RTS_LINE, SYS_HERE(), c.rts_line, result);
    }
}

// After a read: lets the peer go on when the ring has room again.
void rx_release(Channel &c) {
    bool raise_rts = false;
    {
        KIntrGuard masked;
        const u32 count = g_rings[c.unit].count;
        if (c.flow == UART_FLOW_XONXOFF && count <= c.xon_level && c.xoff_sent) {
            c.xoff_sent = false;
            c.xon_count = count;
            send_flow_char(c, c.xon);
        }
        raise_rts = c.flow == UART_FLOW_LINES && count <= c.rts_release;
    }
    if (raise_rts) {
        rts_drive(c, 1);
    }
}

void run_rx_callback(Channel &c, PortNotifyFn cb, bool interrupt_level) {
    KSchedGuard lock;
    if (interrupt_level) {
        task_set_context(UART_CTX_RX);
    }
    cb(c.argument);
    if (interrupt_level) {
        task_clear_context();
    }
}

// The deferred handler of the channel's receive ring.
void uart_rx_event(u32 channel, u32 count, u32 match, bool tx_empty, bool tx_half) {
    Channel &c = g_channels[channel];
    TxNews news;
    bool wake_reader = false;
    PortNotifyFn rx_cb = nullptr;
    bool drop_rts = false;
    {
        KIntrGuard masked;
        // The status was read before this handler ran: after a restart burst here it is stale.
        bool restarted = false;
        if (c.flow == UART_FLOW_XONXOFF && match == 1) {
            c.paused = false;
            if (!c.transmitting) {
                news = tx_burst(c, c.burst_empty);
                restarted = true;
            }
        } else if (c.flow == UART_FLOW_XONXOFF && match == 2) {
            c.paused = true;
        }
        const u32 free_bytes = UART_RX_RING_BYTES - count;
        // XON goes out at 344 unread and XOFF at 344 too: after an XON, XOFF waits for a byte
        // more than the count it went out at, so that the two do not alternate on every
        // interrupt while the count stands still.
        const bool xoff_due = c.flow == UART_FLOW_XONXOFF && free_bytes <= c.xoff_level &&
                              count > c.xon_count;
        if (c.pending_read != 0) {
            // A long read takes what has come in as it goes (see uart_read_wait).
            if (count >= READER_WAKE_COUNT || count >= c.pending_read || xoff_due) {
                c.pending_read = 0;
                wake_reader = true;
            }
        } else if (c.rx_callback != nullptr && count >= c.rx_level) {
            rx_cb = c.rx_callback;
            c.rx_callback = nullptr;
        }
        if (xoff_due && !c.xoff_sent) {
            send_flow_char(c, c.xoff);
            c.xoff_sent = true;
        }
        drop_rts = c.flow == UART_FLOW_LINES && free_bytes <= c.rts_assert;
        if (c.transmitting && !restarted) {
            if (tx_empty) {
                c.transmitting = false;
                news = tx_burst(c, c.burst_empty);
            } else if (tx_half) {
                news = tx_burst(c, c.burst_half);
            }
        }
    }
    if (wake_reader) {
        kflag_setbits(&c.flag, EV_RX_DATA);
    }
    if (rx_cb != nullptr) {
        tmr_stop(c.rx_timer);
        run_rx_callback(c, rx_cb, true);
    }
    if (drop_rts) {
        rts_drive(c, 0);
    }
    tx_tell(c, news);
}

void rx_timeout_expired(uintptr_t *arg) {
    Channel &c = g_channels[*arg];
    PortNotifyFn cb = nullptr;
    {
        KIntrGuard masked;
        cb = c.rx_callback;
        c.rx_callback = nullptr;
    }
    if (cb != nullptr) {
        cb(c.argument);
    }
}

// ---------------------------------------------------------------------------------------------
// Line flow control.

void cts_changed(Channel &c, u32 line, u32 level) {
    if (line != c.cts_line) {
        return;
    }
    c.cts_active = level == 1;
    if (c.cts_active) {
        tx_kick(c);
    }
}
void cts_changed0(u32 line, u32 level) { cts_changed(g_channels[0], line, level); }
void cts_changed1(u32 line, u32 level) { cts_changed(g_channels[1], line, level); }
void cts_changed2(u32 line, u32 level) { cts_changed(g_channels[2], line, level); }
constexpr IolineCallback kCtsCallbacks[UART_CHANNELS] = {cts_changed0, cts_changed1, cts_changed2};

void leave_flow_mode(Channel &c) {
    if (c.flow == UART_FLOW_XONXOFF) {
        {
            KIntrGuard masked;
            send_flow_char(c, c.xon);
        }
        uart_rx_match_clear(c.unit);
    } else if (c.flow == UART_FLOW_LINES) {
        (void)ioline_detach_irq(c.cts_line);
        rts_drive(c, 1);
    }
    c.xoff_sent = false;
    c.paused = false;
}

u32 rx_ring_count_of(const Channel &c) { return g_rings[c.unit].count; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Receive rings.

u32 uart_rx_ring_attach(u32 ring, u32 argument, u8 *start, u8 *end, UartRxEventFn callback) {
    if (ring >= UART_RX_RINGS) {
        return UART_RING_BAD;
    }
    if (kintr_attached(IRQ2_VECTOR) == nullptr) {
        evlog_record(UART_EVLOG_RING_NO_IRQ, SYS_HERE(), ring, 0);
    }
    KIntrGuard masked;
    RxRing &r = g_rings[ring];
    if (r.start != nullptr) {
        return UART_RING_IN_USE;
    }
    if (end <= start) {
        return UART_RING_BAD_RANGE;
    }
    r = RxRing{};
    r.callback = callback;
    r.argument = argument;
    r.end = end;
    r.capacity = static_cast<u32>(end - start) + 1;
    r.read = start;
    r.write = start;
    r.start = start;
    return UART_RING_OK;
}

void uart_rx_ring_reset(u32 ring) {
    if (ring >= UART_RX_RINGS) {
        return;
    }
    KIntrGuard masked;
    g_rings[ring] = RxRing{};
}

u32 uart_rx_ring_count(u32 ring) {
    if (ring >= UART_RX_RINGS) {
        return 0;
    }
    const RxRing &r = g_rings[ring];
    if (r.count > r.capacity) {
        evlog_record(UART_EVLOG_RING_COUNT, SYS_HERE(), ring, r.count);
    }
    return r.count;
}

u32 uart_rx_ring_read(u32 ring, u8 *buf, u32 len) {
    if (ring >= UART_RX_RINGS || g_rings[ring].start == nullptr) {
        return 0;
    }
    RxRing &r = g_rings[ring];
    const u32 n = len < r.count ? len : r.count;
    // Only the reader moves the read position; the fast path only adds to the count.
    u8 *p = r.read;
    for (u32 i = 0; i < n; ++i) {
        buf[i] = *p;
        p = p == r.end ? r.start : p + 1;
    }
    KIntrGuard masked;
    r.read = p;
    r.count -= n;
    return n;
}

u32 uart_rx_ring_discard(u32 ring) {
    if (ring >= UART_RX_RINGS) {
        return 0;
    }
    KIntrGuard masked;
    RxRing &r = g_rings[ring];
    const u32 n = r.count;
    r.read = r.write;
    r.count = 0;
    return n;
}

void uart_rx_match_set(u32 ring, u8 xon, u8 xoff) {
    if (ring >= UART_RX_RINGS) {
        return;
    }
    KIntrGuard masked;
    RxRing &r = g_rings[ring];
    r.match1 = xon;
    r.match2 = xoff;
    r.match_enable = 1;
}

void uart_rx_match_clear(u32 ring) {
    if (ring >= UART_RX_RINGS) {
        return;
    }
    KIntrGuard masked;
    g_rings[ring].match_enable = 0;
    g_rings[ring].match_note = 0;
}

u32 uart_rx_isr(u32) {
    constexpr u32 kOrder[UART_RX_RINGS] = {2, 0, 1};
    u32 had_data = 0;
    for (u32 unit : kOrder) {
        RxRing &r = g_rings[unit];
        if (r.start == nullptr) {
            continue;
        }
        const u32 status = status_reg(unit);
        const u32 data = rx_reg(unit);
        u8 *write = r.write;
        u32 count = r.count;
        u32 note = 0;
        bool overflow = false;
        bool any = false;
        while ((reg_read32(status) & UART_ST_RX_EMPTY) == 0) {
            const u8 byte = static_cast<u8>(reg_read32(data));
            any = true;
            if (r.match_enable != 0 && (byte == r.match1 || byte == r.match2)) {
                note = byte == r.match1 ? 1 : 2;
                continue;
            }
            if (count >= r.capacity) {
                overflow = true;
                continue;
            }
            *write = byte;
            write = write == r.end ? r.start : write + 1;
            ++count;
        }
        r.write = write;
        r.count = count;
        if (note != 0) {
            r.match_note = note;
        }
        if (overflow) {
            r.overflow = r.match_enable != 0 ? r.match_enable : 1;
        }
        if (any) {
            had_data |= unit_regs(unit).source_bit;
        }
    }
    return had_data;
}

void uart_rx_ring_service(u32 ring) {
    if (ring >= UART_RX_RINGS) {
        return;
    }
    ++g_services[ring];
    RxRing &r = g_rings[ring];
    if (r.start == nullptr) {
        return;
    }
    const u32 status = reg_read32(status_reg(ring));
    u32 note = 0;
    u32 count = 0;
    u8 overflow = 0;
    {
        KIntrGuard masked;
        note = r.match_note;
        r.match_note = 0;
        count = r.count;
        overflow = r.overflow;
        r.overflow = 0;
    }
    if (overflow != 0) {
        evlog_record_input(UART_EVLOG_RX_OVERFLOW, SYS_HERE(), ring, 0);
    }
    r.callback(r.argument, count, note, (status & UART_ST_TX_EMPTY) != 0,
               (status & UART_ST_TX_HALF) != 0);
}

u32 uart_rx_ring_services_for_tests(u32 ring) { return ring < UART_RX_RINGS ? g_services[ring] : 0; }

// ---------------------------------------------------------------------------------------------
// Channels.

void uart_channels_init(void) {
    if (g_initialised) {
        fatal(0, 0, SYS_HERE());
    }
    for (u32 i = 0; i < UART_CHANNELS; ++i) {
        Channel &c = g_channels[i];
        if (c.rx_timer != nullptr || c.tx_timer != nullptr) {
            fatal(0, 0, SYS_HERE());
        }
        c = Channel{};
        c.index = i;
        c.unit = i == 1 ? 0 : 2;  // channel 2's unit is chosen at open, by the board strap
        c.rx_timer = tmr_create_callback_arg(rx_timeout_expired, i);
        c.tx_timer = tmr_create_callback_arg(tx_holdoff_expired, i);
        c.cts_callback = kCtsCallbacks[i];
        c.cts_line = IOLINE_NONE;
        c.rts_line = IOLINE_NONE;
        c.ring = UART_RX_RING_NONE;
        c.flow_char = -1;
        kflag_init(&c.flag);
    }
    g_initialised = true;
}

void uart_channel_open(u32 channel, UartChannel **handle, u32 argument) {
    if (channel >= UART_CHANNELS) {
        fatal(channel, 0, SYS_HERE());
    }
    Channel &c = g_channels[channel];
    *handle = reinterpret_cast<UartChannel *>(&c);
    c.argument = argument;
    if (channel == 2) {
        c.unit = (board_ctrl_read() & BOARD_CTRL_UART2_SELECT) != 0 ? 2 : 1;
    }
    const u32 attached = uart_rx_ring_attach(c.unit, channel, c.rx_buf,
                                             c.rx_buf + UART_RX_RING_BYTES - 1, uart_rx_event);
    if (attached != UART_RING_OK) {
        fatal(attached, c.unit, SYS_HERE());
    }
    c.ring = c.unit;
    c.tx_count = c.tx_read = c.tx_write = 0;
    c.transmitting = false;
    c.speed = UART_SPEED_DEFAULT;
    reg_write32(speed_reg(c.unit), c.speed);
    c.xon = 0x11;
    c.xoff = 0x13;
    c.xon_level = XON_LEVEL;
    c.xoff_level = XOFF_LEVEL;
    c.rts_release = RTS_RELEASE_LEVEL;
    c.rts_assert = RTS_ASSERT_LEVEL;
    c.flow = UART_FLOW_NONE;
    c.xoff_sent = true;
    c.paused = false;
    c.burst_empty = BURST_EMPTY;
    c.burst_half = BURST_HALF;
    c.rx_callback = c.tx_callback = nullptr;
    c.pending_read = c.pending_write = 0;
    c.flow_char = -1;
    tx_kick(c);
    irq2_mask_set(unit_regs(c.unit).source_bit);
}

void uart_channel_close(UartChannel *h) {
    Channel &c = channel_of(h, SYS_HERE());
    irq2_mask_clear(unit_regs(c.unit).source_bit);
    uart_rx_ring_reset(c.unit);
    c.ring = UART_RX_RING_NONE;
    {
        KSchedGuard lock;
        c.rx_callback = nullptr;
        tmr_stop(c.rx_timer);
    }
}

u32 uart_write(UartChannel *h, u32 len, const void *data) {
    Channel &c = channel_of(h, SYS_HERE());
    if (len > UART_TX_RING_BYTES) {
        fatal(UART_TX_RING_BYTES, len, SYS_HERE());
    }
    bool start_timer = false;
    bool stop_timer = false;
    TxNews news;
    {
        KIntrGuard masked;
        if (UART_TX_RING_BYTES - c.tx_count < len) {
            return 0;
        }
        const u8 *src = static_cast<const u8 *>(data);
        const u32 first = len < UART_TX_RING_BYTES - c.tx_write ? len : UART_TX_RING_BYTES - c.tx_write;
        std::memcpy(c.tx_buf + c.tx_write, src, first);
        std::memcpy(c.tx_buf, src + first, len - first);
        c.tx_write = (c.tx_write + len) % UART_TX_RING_BYTES;
        c.tx_count += len;
        if (c.tx_count != 0 && !c.transmitting && !tx_blocked(c)) {
            if (c.tx_count > HOLDOFF_CANCEL_COUNT) {
                c.holdoff_ms = 0;
                stop_timer = true;
            }
            if (c.holdoff_ms != 0) {
                start_timer = true;
            } else {
                news = tx_burst(c, c.burst_empty);
            }
        }
    }
    if (stop_timer) {
        tmr_stop(c.tx_timer);
    }
    if (start_timer && tmr_is_running(c.tx_timer) == 0) {
        tmr_start(c.tx_timer, c.holdoff_ms);
    }
    tx_tell(c, news);
    return len;
}

u32 uart_read(UartChannel *h, u32 len, void *buf) {
    Channel &c = channel_of(h, SYS_HERE());
    const u32 n = uart_rx_ring_read(c.unit, static_cast<u8 *>(buf), len);
    rx_release(c);
    return n;
}

u32 uart_write_wait(UartChannel *h, u32 len, const void *data) {
    Channel &c = channel_of(h, SYS_HERE());
    if (c.writer_busy) {
        fatal(0, 0, SYS_HERE());
    }
    c.writer_busy = true;
    const u8 *src = static_cast<const u8 *>(data);
    u32 done = 0;
    while (done < len) {
        const u32 remaining = len - done;
        const u32 space = uart_tx_space(h);
        const u32 take = remaining < space ? remaining : space;
        if (take > 0 && uart_write(h, take, src + done) == take) {
            done += take;
            continue;
        }
        {
            KIntrGuard masked;
            const u32 want = remaining < WRITER_WAKE_SPACE ? remaining : WRITER_WAKE_SPACE;
            if (UART_TX_RING_BYTES - c.tx_count >= want) {
                continue;
            }
            kflag_maskbits(&c.flag, ~EV_TX_SPACE);
            c.pending_write = want;
        }
        const u32 bits = kflag_wait(&c.flag, EV_TX_SPACE | EV_ABORT_WRITE,
                                    KFLAG_WAIT_OR | KFLAG_WAIT_CLR);
        if (bits == 0 || (bits & EV_ABORT_WRITE) != 0) {
            c.pending_write = 0;
            break;
        }
    }
    c.writer_busy = false;
    return done;
}

u32 uart_read_wait(UartChannel *h, u32 len, void *buf) {
    Channel &c = channel_of(h, SYS_HERE());
    if (c.reader_busy) {
        fatal(0, 0, SYS_HERE());
    }
    c.reader_busy = true;
    u8 *dst = static_cast<u8 *>(buf);
    // A request the ring could not hold at once (or that flow control would hold the peer
    // back from) is taken in pieces: from 536 bytes on, or once XOFF has gone out.
    const u32 piece = c.flow == UART_FLOW_XONXOFF ? UART_RX_RING_BYTES - c.xoff_level
                                                  : READER_WAKE_COUNT;
    u32 done = 0;
    while (done < len) {
        const u32 remaining = len - done;
        const u32 enough = remaining < piece ? remaining : piece;
        if (rx_ring_count_of(c) >= enough) {
            done += uart_read(h, remaining, dst + done);
            continue;
        }
        {
            KIntrGuard masked;
            if (rx_ring_count_of(c) >= enough) {
                continue;
            }
            kflag_maskbits(&c.flag, ~EV_RX_DATA);
            c.pending_read = remaining;
        }
        const u32 bits = kflag_wait(&c.flag, EV_RX_DATA | EV_ABORT_READ,
                                    KFLAG_WAIT_OR | KFLAG_WAIT_CLR);
        if (bits == 0 || (bits & EV_ABORT_READ) != 0) {
            c.pending_read = 0;
            break;
        }
    }
    c.reader_busy = false;
    return done;
}

void uart_abort_waits(UartChannel *h) {
    Channel &c = channel_of(h, SYS_HERE());
    {
        KIntrGuard masked;
        c.pending_read = 0;
        c.pending_write = 0;
    }
    kflag_setbits(&c.flag, EV_ABORT_WRITE | EV_ABORT_READ);
}

u32 uart_tx_space(UartChannel *h) { return UART_TX_RING_BYTES - channel_of(h, SYS_HERE()).tx_count; }

u32 uart_rx_available(UartChannel *h) { return uart_rx_ring_count(channel_of(h, SYS_HERE()).unit); }

void uart_discard_rx(UartChannel *h) {
    Channel &c = channel_of(h, SYS_HERE());
    (void)uart_rx_ring_discard(c.unit);
    rx_release(c);
}

void uart_notify_tx(UartChannel *h, u32 level, PortNotifyFn cb) {
    Channel &c = channel_of(h, SYS_HERE());
    if (level != UART_TX_NOTIFY_ALL_SENT && level > UART_TX_RING_BYTES) {
        fatal(UART_TX_RING_BYTES, level, SYS_HERE());
    }
    bool now = false;
    {
        KIntrGuard masked;
        c.tx_callback = nullptr;
        if (cb == nullptr) {
            return;  // a null callback only disarms
        }
        if (level == UART_TX_NOTIFY_ALL_SENT) {
            now = c.tx_count == 0 && !c.transmitting;
        } else {
            now = UART_TX_RING_BYTES - c.tx_count >= level;
        }
        if (!now) {
            c.tx_level = level;
            c.tx_callback = cb;
        }
    }
    if (now) {
        cb(c.argument);
    }
}

void uart_notify_rx(UartChannel *h, u32 level, u32 timeout_ms, PortNotifyFn cb) {
    Channel &c = channel_of(h, SYS_HERE());
    if (level > UART_RX_RING_BYTES) {
        fatal(UART_RX_RING_BYTES, level, SYS_HERE());
    }
    bool now = false;
    {
        KIntrGuard masked;
        c.rx_callback = nullptr;
        if (cb != nullptr) {
            now = rx_ring_count_of(c) >= level;
            if (!now) {
                c.rx_level = level;
                c.rx_callback = cb;
            }
        }
    }
    if (cb == nullptr || now) {
        tmr_stop(c.rx_timer);
        if (now) {
            run_rx_callback(c, cb, false);
        }
        return;
    }
    if (timeout_ms != 0) {
        tmr_start(c.rx_timer, timeout_ms);
    } else {
        tmr_stop(c.rx_timer);
    }
}

void uart_cancel_notify_rx(UartChannel *h) {
    Channel &c = channel_of(h, SYS_HERE());
    KSchedGuard lock;
    {
        KIntrGuard masked;
        c.rx_callback = nullptr;
    }
    tmr_stop(c.rx_timer);
}

void uart_set_speed(UartChannel *h, u32 value) {
    Channel &c = channel_of(h, SYS_HERE());
    {
        KSchedGuard lock;
        c.speed = value;
        reg_write32(speed_reg(c.unit), value);
    }
    tx_kick(c);
}

void uart_set_flow(UartChannel *h, u32 mode, u8 xon, u8 xoff) {
    Channel &c = channel_of(h, SYS_HERE());
    if (mode == UART_FLOW_LINES && c.speed == UART_SPEED_NO_LINES) {
        evlog_record(UART_EVLOG_LINES_SPEED, SYS_HERE(), c.index, c.speed);
        mode = UART_FLOW_NONE;
    }
    if (mode == UART_FLOW_XONXOFF) {
        if (c.flow == UART_FLOW_LINES) {
            leave_flow_mode(c);
        }
        {
            KIntrGuard masked;
            c.burst_empty = BURST_EMPTY_FLOW;
            c.burst_half = BURST_HALF_FLOW;
            c.xon = xon;
            c.xoff = xoff;
            send_flow_char(c, xon);
            c.xoff_sent = false;
            c.xon_count = 0;
            c.paused = false;
            c.flow = UART_FLOW_XONXOFF;
        }
        uart_rx_match_set(c.unit, xon, xoff);
    } else if (mode == UART_FLOW_LINES) {
        const bool was_lines = c.flow == UART_FLOW_LINES;
        if (c.flow == UART_FLOW_XONXOFF) {
            leave_flow_mode(c);
        }
        if (g_cts_line == IOLINE_NONE || g_rts_line == IOLINE_NONE) {
            fatal(g_cts_line, g_rts_line, SYS_HERE());
        }
        if (was_lines && c.cts_line != g_cts_line) {
            (void)ioline_detach_irq(c.cts_line);
        }
        c.cts_line = g_cts_line;
        c.rts_line = g_rts_line;
        {
            KIntrGuard masked;
            c.burst_empty = BURST_EMPTY_FLOW;
            c.burst_half = BURST_HALF_FLOW;
        }
        // Busy when the line is monitored already (line mode set again); attaching decides.
        (void)ioline_start_monitor(c.cts_line, IOLINE_ACTIVE_HIGH, 0, 0);
        const u32 attached = ioline_attach_irq(c.cts_line, c.cts_callback);
        if (attached != IOLINE_OK) {
            fatal(attached, c.cts_line, SYS_HERE());
        }
        c.cts_active = ioline_read(c.cts_line) == 1;
        (void)ioline_claim_output(c.rts_line, IOLINE_ACTIVE_HIGH);
        c.flow = UART_FLOW_LINES;
        rts_drive(c, 1);
    } else {
        leave_flow_mode(c);
        KIntrGuard masked;
        c.burst_empty = BURST_EMPTY;
        c.burst_half = BURST_HALF;
        c.flow = UART_FLOW_NONE;
    }
    tx_kick(c);
}

void uart_set_flow_lines(u32 cts_line, u32 rts_line) {
    g_cts_line = cts_line;
    g_rts_line = rts_line;
}

void uart_set_tx_holdoff(UartChannel *h, u32 ms) {
    if (h == nullptr) {
        evlog_record(UART_EVLOG_HOLDOFF_NULL, SYS_HERE(), 0, 0);
        return;
    }
    chan(h).holdoff_ms = ms;
}

u32 uart_channel_unit_for_tests(u32 channel) {
    return channel < UART_CHANNELS ? g_channels[channel].unit : UART_RX_RING_NONE;
}
bool uart_xoff_sent_for_tests(u32 channel) { return g_channels[channel].xoff_sent; }
bool uart_tx_paused_for_tests(u32 channel) { return g_channels[channel].paused; }
