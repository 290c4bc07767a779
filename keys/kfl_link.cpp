// keys/kfl_link.cpp: the key-fill text link.
#include "keys/kfl_link.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kfd_link.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Connection {
    u32 state;
    PortHandle *port;
    u32 port_no;
    u32 error;
    u8 pending;
    u8 first_digit;
    u8 second_digit;
    u8 have_first;
    u8 end_with_x;
    u8 heard;
    u8 error_written;  // the error text is in the port; the power-down waits for it to go out
    KfdFrame *link;
};

bool g_open;
Connection g_c;
Timer *g_timer;
u32 g_period = KFL_IDLE_MS;
u32 g_events;
u32 g_last_event;

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(u8 c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void post_port(void (*fn)(void *), u32 port) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof port);
    std::memcpy(p, &port, sizeof port);
    msg_post(TASK_PERS);
}

u32 port_of(void *payload) {
    u32 port;
    std::memcpy(&port, payload, sizeof port);
    return port;
}

void rx_notify(u32 port) {
    post_port([](void *p) { kfl_receive(port_of(p)); }, port);
}
void tx_notify(u32 port) {
    post_port([](void *p) { kfl_transmit_ready(port_of(p)); }, port);
}
void timer_fired(void) {
    msg_post_call(TASK_PERS, [](void *) { kfl_timer_expired(); });
}

// The connection's port, when it still serves the link.
bool our_port(u32 port) {
    return g_open && port == g_c.port_no && portmgr_port_serves(KFL_PORT_SERVICE, port) != 0;
}

void start_timer(u32 ms) {
    if (g_timer != nullptr) {
        tmr_start(g_timer, ms);
    }
}
void stop_timer(void) {
    if (g_timer != nullptr && tmr_is_running(g_timer) != 0) {
        (void)tmr_stop(g_timer);
    }
}

void (*g_power_down)(void);
void power_down(void) {
    if (g_power_down != nullptr) {
        g_power_down();
    }
}

// Writes the text when the port has room for all of it; otherwise asks to be told when it has,
// and answers false (the send is retried from kfl_transmit_ready).
bool send_text(const u8 *text, u16 n) {
    if (port_tx_space(g_c.port) < n) {
        port_notify_tx(g_c.port, n, tx_notify);
        return false;
    }
    const u16 took = port_write(g_c.port, text, n);
    if (took != n) {
        evlog_record(KFL_EVLOG_SHORT_WRITE, SYS_HERE(), n, took);
    }
    return true;
}

// The error text, and the power-down once the port has sent all of it: a power-down that runs
// quickly must not cut the text off on its way to the key-fill device.
void send_error(void) {
    if (g_c.error_written != 0) {
        power_down();
        return;
    }
    const u8 text[5] = {'<', 'E', static_cast<u8>('0' + g_c.error / 10 % 10),
                        static_cast<u8>('0' + g_c.error % 10), '>'};
    if (send_text(text, sizeof text)) {
        g_c.error_written = 1;
        port_notify_tx(g_c.port, 0xFFFF, tx_notify);
    }
}

void fail(u32 code) {
    if (g_c.state == KFL_SENDING_ERROR) {
        return;  // one error text only: the radio is powering down
    }
    evlog_record_input(KFL_EVLOG_ERROR, SYS_HERE(), code, g_c.state);
    if (g_c.link != nullptr && g_c.state == KFL_SENDING_FRAME &&
        kfd_frame_tx_remaining(g_c.link) != 0 && g_c.link->bytes[0] == KFD_OP_KMM) {
        kfd_link_tx_done(1);  // the outgoing KMM never went out whole
    }
    g_c.error = code;
    g_c.state = KFL_SENDING_ERROR;
    stop_timer();
    send_error();
}

void expect_frame(void) {
    kfd_frame_get(&g_c.link);
    g_c.have_first = 0;
    g_c.state = KFL_FRAME_EXPECTED;
}

void send_frame_digits(void);

void send_pending(void) {
    if (!send_text(&g_c.pending, 1)) {
        return;
    }
    switch (g_c.pending) {
    case 'h': case ':': case 'x':
        g_c.state = KFL_READY;
        return;
    case '\r':
        expect_frame();
        return;
    case 'k':
        g_c.state = KFL_SENDING_FRAME;
        send_frame_digits();
        return;
    default:
        fail(KFL_ERR_SEQUENCE);
        return;
    }
}

void send_char(u8 c) {
    g_c.pending = c;
    g_c.state = KFL_SENDING_CHAR;
    send_pending();
}

// The reply's bytes as digit pairs, as many as the port has room for.
void send_frame_digits(void) {
    stop_timer();
    KfdFrame *f = g_c.link;
    if (f == nullptr) {
        fail(KFL_ERR_SEQUENCE);
        return;
    }
    u16 remaining = kfd_frame_tx_remaining(f);
    u16 room = static_cast<u16>(port_tx_space(g_c.port) / 2);
    while (remaining != 0 && room != 0) {
        u8 digits[64];
        const u16 bytes = static_cast<u16>(
            remaining < room ? (remaining < 32 ? remaining : 32) : (room < 32 ? room : 32));
        const u8 *cur = kfd_frame_tx_cursor(f);
        for (u16 i = 0; i < bytes; ++i) {
            digits[2 * i] = static_cast<u8>(kHex[cur[i] >> 4]);
            digits[2 * i + 1] = static_cast<u8>(kHex[cur[i] & 0xF]);
        }
        const u16 want = static_cast<u16>(2 * bytes);
        const u16 took = port_write(g_c.port, digits, want);
        if (took != want) {
            evlog_record(KFL_EVLOG_SHORT_WRITE, SYS_HERE(), want, took);
        }
        kfd_frame_tx_advance(f, static_cast<u16>(took / 2));
        if (took < want) {
            break;
        }
        remaining = kfd_frame_tx_remaining(f);
        room = static_cast<u16>(room - bytes);
    }
    remaining = kfd_frame_tx_remaining(f);
    if (remaining != 0) {
        const u32 digits = 2u * remaining;
        port_notify_tx(g_c.port, static_cast<u16>(digits < KFL_TX_NOTIFY_MAX ? digits : KFL_TX_NOTIFY_MAX),
                       tx_notify);
        return;
    }
    if (f->bytes[0] == KFD_OP_KMM) {
        kfd_link_tx_done(0);
    }
    start_timer(g_period);
    send_char(g_c.end_with_x != 0 ? 'x' : '\r');
}

void reply_ready(void) {
    if (g_c.state != KFL_FRAME_DIGITS) {
        fail(KFL_ERR_SEQUENCE);
        return;
    }
    send_char('k');
}

void frame_digit(u8 c) {
    if (g_c.have_first == 0) {
        g_c.first_digit = c;
        g_c.have_first = 1;
        return;
    }
    g_c.second_digit = c;
    g_c.have_first = 0;
    const int hi = hex_value(g_c.first_digit);
    const int lo = hex_value(g_c.second_digit);
    if (hi < 0 || lo < 0) {
        fail(KFL_ERR_HEX);
        return;
    }
    const u8 byte = static_cast<u8>(hi << 4 | lo);
    if (g_c.link == nullptr || kfd_frame_append(g_c.link, &byte, 1) == 0) {
        fail(KFL_ERR_FULL);
        return;
    }
    kfd_receive_frame(g_c.link);
}

void handle_char(u8 c) {
    if (c >= 'a' && c <= 'z') {
        c = static_cast<u8>(c - 'a' + 'A');
    }
    const u32 s = g_c.state;
    switch (c) {
    case 'H':
        g_period = KFL_IDLE_MS;
        if (s == KFL_READY) {
            send_char('h');
        }
        return;
    case 'Q':
        if (s == KFL_READY) {
            g_c.state = KFL_QUERY;
        }
        return;
    case '\r':
        if (s == KFL_QUERY) {
            g_c.state = KFL_READY;
        }
        return;  // elsewhere the end of a line the loader sent
    case 'S':
        if (s == KFL_READY || s == KFL_SENDING_CHAR || s == KFL_FRAME_DIGITS ||
            s == KFL_SENDING_FRAME) {
            expect_frame();
        }
        return;
    case 'K':
        if (s == KFL_FRAME_EXPECTED) {
            g_c.state = KFL_FRAME_DIGITS;
        }
        return;
    case 'P':
        return;
    case 'R':
        g_period = KFL_IDLE_MS;
        fail(KFL_ERR_LOADER_R);
        return;
    case 'T':
        g_period = KFL_IDLE_MS;
        fail(KFL_ERR_LOADER_T);
        return;
    case '^':
        power_down();
        return;
    default:
        if (s == KFL_FRAME_DIGITS) {
            frame_digit(c);
        } else if (s != KFL_QUERY) {
            fail(KFL_ERR_CHARACTER);
        }
        return;
    }
}

}  // namespace

int kfl_open(PortHandle *port, u32) {
    if (g_open) {
        return 0;  // one connection: the one there is kept
    }
    g_c = Connection{};
    g_c.port = port;
    g_c.port_no = port->device_word;
    g_c.state = KFL_OPENED;
    g_period = KFL_IDLE_MS;
    g_open = true;
    port_notify_rx(port, 1, 0, rx_notify);
    if (g_timer == nullptr) {
        g_timer = tmr_create_callback(timer_fired);
    }
    start_timer(KFL_FIRST_MS);
    return 0;
}

void kfl_close(PortHandle *) {
    stop_timer();
    g_c.end_with_x = 0;
    g_c.link = nullptr;
    g_c.port = nullptr;
    g_open = false;
}

const PortClientOps KFL_PORT_OPS = {kfl_open, kfl_close, nullptr, nullptr};

void kfl_receive(u32 port) {
    if (!our_port(port)) {
        return;
    }
    u16 n = port_rx_available(g_c.port);
    g_c.heard = 1;
    g_period = KFL_TALKING_MS;
    while (n > 0 && g_open && g_c.state != KFL_SENDING_ERROR) {
        stop_timer();
        u8 c = 0;
        if (port_read(g_c.port, &c, 1) != 1) {
            evlog_record(KFL_EVLOG_READ, SYS_HERE(), n, 0);
            break;
        }
        handle_char(c);
        --n;
    }
    if (!g_open || g_c.state == KFL_SENDING_ERROR) {
        return;
    }
    port_notify_rx(g_c.port, 1, 0, rx_notify);
    start_timer(g_period);
}

void kfl_transmit_ready(u32 port) {
    if (!our_port(port)) {
        return;
    }
    switch (g_c.state) {
    case KFL_SENDING_FRAME: send_frame_digits(); return;
    case KFL_SENDING_ERROR: send_error(); return;
    case KFL_SENDING_CHAR: send_pending(); return;
    default: return;
    }
}

void kfl_timer_expired(void) {
    if (!g_open) {
        return;  // the expiry of a closed connection's timer
    }
    switch (g_c.state) {
    case KFL_SENDING_FRAME:
        start_timer(g_period);
        return;
    case KFL_OPENED:
        start_timer(g_period);
        send_char(':');
        return;
    default:
        if (g_c.heard != 0) {
            power_down();
        }
        return;
    }
}

void kfl_link_event(u32 code) {
    ++g_events;
    g_last_event = code;
    if (!g_open) {
        evlog_record(KFL_EVLOG_NO_LINK, SYS_HERE(), code, 0);
        return;
    }
    switch (code) {
    case KFD_PORT_NOTHING: case 5: return;
    case KFD_PORT_BAD_FRAME: fail(KFL_ERR_BAD_FRAME); return;
    case KFD_PORT_CRC: fail(KFL_ERR_CRC); return;
    case KFD_PORT_NO_KEY: fail(KFL_ERR_NO_KEY); return;
    case 4: fail(KFL_ERR_EVENT_4); return;
    case KFD_PORT_SEND: reply_ready(); return;
    case KFD_PORT_SEND_END:
        g_c.end_with_x = 1;
        reply_ready();
        return;
    default: fail(KFL_ERR_EVENT); return;
    }
}

void kfl_set_power_down(void (*request)(void)) { g_power_down = request; }

u32 kfl_state_for_tests(void) { return g_open ? g_c.state : 0xFFFF'FFFFu; }

u32 kfl_link_events_for_tests(u32 *last) {
    if (last != nullptr) {
        *last = g_last_event;
    }
    return g_events;
}

void kfl_link_reset_for_tests(void) {
    if (g_timer != nullptr) {
        tmr_delete(&g_timer);
    }
    g_open = false;
    g_c = Connection{};
    g_period = KFL_IDLE_MS;
    g_events = 0;
    g_last_event = 0;
}
