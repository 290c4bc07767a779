// platform/hw/uart_model.cpp: the UART units: FIFOs and line pacing in virtual time, and the
// host streams on their far side.
#include "platform/hw/uart_model.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

struct UartUnit {
    unsigned index = 0;
    UartFarKind kind = UartFarKind::TEST;
    bool terminal = false;
    bool echo = false;  // terminal, and a person types at it (the stream is a terminal)
    std::string label;
    u32 speed = UART_RESET_SPEED;

    // Transmit: the holding FIFO feeds the shift register, one byte time per byte.
    std::deque<u8> tx_fifo;
    bool tx_shifting = false;
    u8 tx_shift = 0;
    KHwEvent tx_done{};

    // Receive: bytes on the line enter the FIFO one byte time apart.
    std::deque<u8> rx_fifo;
    std::deque<u8> line;
    KHwEvent rx_next{};

    std::string sent;  // TEST far side
    const UartFarDevice *device = nullptr;  // DEVICE far side

    // Host side. mu guards host_rx, post_queued, handed_total and conn_fd.
    std::mutex mu;
    std::condition_variable handed;
    std::vector<u8> host_rx;  // read from the host, not yet taken by the controller
    bool post_queued = false;
    size_t handed_total = 0;
    int read_fd = -1;
    int write_fd = -1;
    int listen_fd = -1;
    int conn_fd = -1;
    int pty_master = -1;
    int pty_slave = -1;
    int wake[2] = {-1, -1};
    std::thread reader;
    std::string pty_name;
    u16 tcp_port = 0;
};

std::array<std::unique_ptr<UartUnit>, UART_UNITS> g_units;
void (*g_irq_hook)(unsigned unit) = nullptr;

[[noreturn]] void uart_fail(unsigned unit, const char *why) {
    std::fprintf(stderr, "uart%u: %s (%s)\n", unit, why, std::strerror(errno));
    std::fflush(stderr);
    std::abort();
}

UartUnit &unit_at(void *ctx) { return *g_units[reinterpret_cast<uintptr_t>(ctx)]; }

void raise_irq(const UartUnit &u) {
    if (g_irq_hook != nullptr) {
        g_irq_hook(u.index);
    }
}

// ---------------------------------------------------------------------------------------------
// The far side.

void far_write(UartUnit &u, u8 byte) {
    switch (u.kind) {
    case UartFarKind::TEST: u.sent.push_back(static_cast<char>(byte)); return;
    case UartFarKind::DEVICE: u.device->on_byte(u.device->ctx, byte); return;
    case UartFarKind::STDIO:
    case UartFarKind::PTY: {
        static constexpr u8 kCrLf[2] = {'\r', '\n'};
        const bool crlf = u.terminal && byte == '\r';
        const size_t n = crlf ? 2 : 1;
        if (write(u.write_fd, crlf ? kCrLf : &byte, n) != static_cast<ssize_t>(n)) {
            return;  // nobody reading: the byte is lost on the line
        }
        return;
    }
    case UartFarKind::TCP: {
        std::lock_guard<std::mutex> lock(u.mu);
        if (u.conn_fd >= 0) {
            (void)send(u.conn_fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        return;
    }
    }
}

// Bytes towards the unit, now.
void line_append(UartUnit &u, const u8 *data, size_t len) {
    u.line.insert(u.line.end(), data, data + len);
    if (!u.line.empty() && !khw_event_armed(&u.rx_next) && u.rx_fifo.size() < UART_RX_FIFO_BYTES) {
        khw_event_at(&u.rx_next, khw_now_ns() + uart_byte_ns(u.speed));
    }
}

// Runs in the controller: takes what the host thread has read.
void host_rx_post(uintptr_t index) {
    if (index >= UART_UNITS || g_units[index] == nullptr) {
        return;  // detached meanwhile
    }
    UartUnit &u = *g_units[index];
    std::vector<u8> bytes;
    {
        std::lock_guard<std::mutex> lock(u.mu);
        bytes.swap(u.host_rx);
        u.post_queued = false;
    }
    line_append(u, bytes.data(), bytes.size());
}

void host_hand(UartUnit &u, const u8 *data, size_t len) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(u.mu);
        u.host_rx.insert(u.host_rx.end(), data, data + len);
        post = !u.post_queued;
        u.post_queued = true;
    }
    if (post) {
        khost_post(host_rx_post, u.index);
    }
    {
        std::lock_guard<std::mutex> lock(u.mu);
        u.handed_total += len;
    }
    u.handed.notify_all();
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void tcp_accept(UartUnit &u) {
    const int c = accept4(u.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) {
        return;
    }
    // The line's bytes leave one at a time, as the unit sends them: without this the stack holds
    // each byte after the first until the peer acknowledges (up to 40 ms) to fill a segment.
    const int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(u.mu);
    if (u.conn_fd >= 0) {
        u8 peek;
        if (recv(u.conn_fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) != 0) {
            close(c);  // one connection at a time
            return;
        }
        close(u.conn_fd);  // its peer has gone; its end of stream is not read yet
    }
    u.conn_fd = c;
}

void tcp_drop(UartUnit &u) {
    std::lock_guard<std::mutex> lock(u.mu);
    close(u.conn_fd);
    u.conn_fd = -1;
}

// A person typed these bytes at a terminal: Enter (CR, or LF from a terminal in line mode)
// reaches the line as CR, Backspace (DEL) as BS; what was typed is echoed (when the stream is a
// terminal: piped input is not shown again), Enter as CR LF and Backspace as a rubbed-out
// character.
void terminal_typed(UartUnit &u, u8 *buf, size_t len) {
    std::string echo;
    for (size_t i = 0; i < len; ++i) {
        if (buf[i] == '\n') {
            buf[i] = '\r';
        } else if (buf[i] == 0x7F) {
            buf[i] = 0x08;
        }
        if (buf[i] == '\r') {
            echo += "\r\n";
        } else if (buf[i] == 0x08) {
            echo += "\b \b";
        } else if (buf[i] >= 0x20 && buf[i] < 0x7F) {
            echo.push_back(static_cast<char>(buf[i]));
        }
    }
    if (!echo.empty() && u.echo) {
        (void)!write(u.write_fd, echo.data(), echo.size());
    }
}

// The host thread: waits on the stream (and the wake pipe) and hands what it reads to the kernel.
void reader_main(UartUnit *u) {
    bool stream_open = true;  // standard input may end
    for (;;) {
        int conn = -1;
        if (u->kind == UartFarKind::TCP) {
            std::lock_guard<std::mutex> lock(u->mu);
            conn = u->conn_fd;
        }
        const int data_fd = u->kind == UartFarKind::TCP ? conn : (stream_open ? u->read_fd : -1);
        pollfd fds[3] = {{u->wake[0], POLLIN, 0}, {data_fd, POLLIN, 0}, {u->listen_fd, POLLIN, 0}};
        const nfds_t n = u->kind == UartFarKind::TCP ? 3 : 2;
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            uart_fail(u->index, "poll of the far side failed");
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (data_fd >= 0 && fds[1].revents != 0) {
            u8 buf[256];
            const ssize_t r = read(data_fd, buf, sizeof buf);
            if (r > 0) {
                if (u->terminal) {
                    terminal_typed(*u, buf, static_cast<size_t>(r));
                }
                host_hand(*u, buf, static_cast<size_t>(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (u->kind == UartFarKind::TCP) {
                    tcp_drop(*u);
                } else {
                    stream_open = false;
                }
            }
        }
        if (n == 3 && (fds[2].revents & POLLIN) != 0) {
            tcp_accept(*u);
        }
    }
}

void open_pty(UartUnit &u) {
    char name[128] = {};
    if (openpty(&u.pty_master, &u.pty_slave, name, nullptr, nullptr) != 0) {
        uart_fail(u.index, "openpty failed");
    }
    termios t{};
    tcgetattr(u.pty_slave, &t);
    cfmakeraw(&t);
    tcsetattr(u.pty_slave, TCSANOW, &t);  // bytes pass unchanged
    fcntl(u.pty_master, F_SETFD, FD_CLOEXEC);
    fcntl(u.pty_slave, F_SETFD, FD_CLOEXEC);
    set_nonblocking(u.pty_master);
    // The slave stays open here too, so the master never reads as hung up between peers.
    u.pty_name = name;
    u.read_fd = u.pty_master;
    u.write_fd = u.pty_master;
    std::fprintf(stderr, "%s: %s\n", u.label.c_str(), name);
}

void open_tcp(UartUnit &u, u16 port) {
    u.listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (u.listen_fd < 0) {
        uart_fail(u.index, "socket failed");
    }
    const int one = 1;
    setsockopt(u.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(u.listen_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(u.listen_fd, 1) != 0) {
        uart_fail(u.index, "cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof a;
    getsockname(u.listen_fd, reinterpret_cast<sockaddr *>(&a), &len);
    u.tcp_port = ntohs(a.sin_port);
    std::fprintf(stderr, "%s: tcp 127.0.0.1:%u\n", u.label.c_str(), u.tcp_port);
}

// ---------------------------------------------------------------------------------------------
// Line pacing.

void tx_start(UartUnit &u, u8 byte) {
    u.tx_shifting = true;
    u.tx_shift = byte;
    khw_event_at(&u.tx_done, khw_now_ns() + uart_byte_ns(u.speed));
}

void tx_done(uintptr_t index) {
    UartUnit &u = *g_units[index];
    far_write(u, u.tx_shift);
    if (!u.tx_fifo.empty()) {
        const u8 next = u.tx_fifo.front();
        u.tx_fifo.pop_front();
        tx_start(u, next);
        if (u.tx_fifo.size() == UART_TX_FIFO_HALF) {
            raise_irq(u);  // the holding FIFO is half empty now
        }
        return;
    }
    u.tx_shifting = false;
    raise_irq(u);  // the transmitter drained
}

void rx_next(uintptr_t index) {
    UartUnit &u = *g_units[index];
    if (u.line.empty() || u.rx_fifo.size() >= UART_RX_FIFO_BYTES) {
        return;  // a read re-arms when the FIFO has room again
    }
    u.rx_fifo.push_back(u.line.front());
    u.line.pop_front();
    if (!u.line.empty() && u.rx_fifo.size() < UART_RX_FIFO_BYTES) {
        khw_event_at(&u.rx_next, khw_now_ns() + uart_byte_ns(u.speed));
    }
    raise_irq(u);
}

// ---------------------------------------------------------------------------------------------
// Registers.

void expect_32(u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "UART registers take 32-bit accesses only");
    }
}

u32 status_read(void *ctx, u32 addr, unsigned bits) {
    expect_32(addr, bits);
    const UartUnit &u = unit_at(ctx);
    u32 s = 0;
    if (u.rx_fifo.empty()) {
        s |= UART_STATUS_RX_EMPTY;
    }
    if (u.tx_fifo.empty() && !u.tx_shifting) {
        s |= UART_STATUS_TX_EMPTY;
    }
    if (u.tx_fifo.size() <= UART_TX_FIFO_HALF) {
        s |= UART_STATUS_TX_HALF;
    }
    return s;
}

u32 speed_read(void *ctx, u32 addr, unsigned bits) {
    expect_32(addr, bits);
    return unit_at(ctx).speed;
}

void speed_write(void *ctx, u32 addr, u32 value, unsigned bits) {
    expect_32(addr, bits);
    unit_at(ctx).speed = value;
}

u32 data_read(void *ctx, u32 addr, unsigned bits) {
    expect_32(addr, bits);
    UartUnit &u = unit_at(ctx);
    if (u.rx_fifo.empty()) {
        regbus_fail(addr, bits, "UART data read with the receive FIFO empty");
    }
    const u8 byte = u.rx_fifo.front();
    u.rx_fifo.pop_front();
    if (!u.line.empty() && !khw_event_armed(&u.rx_next)) {
        khw_event_at(&u.rx_next, khw_now_ns() + uart_byte_ns(u.speed));
    }
    return byte;
}

void data_write(void *ctx, u32 addr, u32 value, unsigned bits) {
    expect_32(addr, bits);
    UartUnit &u = unit_at(ctx);
    const u8 byte = static_cast<u8>(value);
    if (!u.tx_shifting) {
        tx_start(u, byte);
        return;
    }
    if (u.tx_fifo.size() >= UART_TX_FIFO_BYTES) {
        regbus_fail(addr, bits, "UART data write with the transmit FIFO full");
    }
    u.tx_fifo.push_back(byte);
}

constexpr RegModelOps kStatusOps = {.read = status_read, .write = nullptr};
constexpr RegModelOps kSpeedOps = {.read = speed_read, .write = speed_write};
constexpr RegModelOps kDataOps = {.read = data_read, .write = data_write};

constexpr const char *kStatusNames[UART_UNITS] = {"uart0 status", "uart1 status", "uart2 status"};
constexpr const char *kSpeedNames[UART_UNITS] = {"uart0 speed", "uart1 speed", "uart2 speed"};
constexpr const char *kDataNames[UART_UNITS] = {"uart0 data", "uart1 data", "uart2 data"};

void close_fd(int &fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// A restart closes the pseudo-terminal, and the kernel drops what its peer has not read yet: the
// last words before a power-down (a key-fill device's error text) would be lost when the peer
// reads a little late. The close waits while the peer is still taking bytes, up to a limit; a
// pseudo-terminal nobody reads is closed as soon as it is seen standing.
void drain_pty(const UartUnit &u) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kLimit = std::chrono::seconds(2);
    constexpr auto kStanding = std::chrono::milliseconds(250);
    const auto start = Clock::now();
    auto progress = start;
    int last = -1;
    while (Clock::now() - start < kLimit) {
        int waiting = 0;
        if (ioctl(u.pty_slave, FIONREAD, &waiting) != 0 || waiting <= 0) {
            return;
        }
        if (waiting != last) {
            last = waiting;
            progress = Clock::now();
        } else if (Clock::now() - progress > kStanding) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void uart_detach(unsigned unit) {
    std::unique_ptr<UartUnit> &slot = g_units[unit];
    if (slot == nullptr) {
        return;
    }
    UartUnit &u = *slot;
    if (u.reader.joinable()) {
        const u8 stop = 1;
        (void)!write(u.wake[1], &stop, 1);
        u.reader.join();
    }
    close_fd(u.wake[0]);
    close_fd(u.wake[1]);
    close_fd(u.conn_fd);
    close_fd(u.listen_fd);
    if (u.pty_slave >= 0) {
        drain_pty(u);
    }
    close_fd(u.pty_master);
    close_fd(u.pty_slave);
    khw_event_cancel(&u.tx_done);
    khw_event_cancel(&u.rx_next);
    regbus_detach(uart_status_reg(unit));
    regbus_detach(uart_speed_reg(unit));
    regbus_detach(uart_data_reg(unit));
    slot.reset();
}

}  // namespace

void uart_model_attach(unsigned unit, const UartFarSide &far) {
    if (unit >= UART_UNITS || g_units[unit] != nullptr) {
        uart_fail(unit, "no such unit, or attached twice");
    }
    g_units[unit] = std::make_unique<UartUnit>();
    UartUnit &u = *g_units[unit];
    u.index = unit;
    u.kind = far.kind;
    u.terminal = far.terminal;
    u.label = far.label != nullptr ? far.label : "uart" + std::to_string(unit);
    khw_event_init(&u.tx_done, kDataNames[unit], tx_done, unit);
    khw_event_init(&u.rx_next, kStatusNames[unit], rx_next, unit);

    void *ctx = reinterpret_cast<void *>(uintptr_t{unit});
    regbus_attach({.base = uart_status_reg(unit), .size = 4, .ops = &kStatusOps, .ctx = ctx,
                   .name = kStatusNames[unit]});
    regbus_attach({.base = uart_speed_reg(unit), .size = 4, .ops = &kSpeedOps, .ctx = ctx,
                   .name = kSpeedNames[unit]});
    regbus_attach({.base = uart_data_reg(unit), .size = 4, .ops = &kDataOps, .ctx = ctx,
                   .name = kDataNames[unit]});

    u.device = far.device;
    switch (far.kind) {
    case UartFarKind::TEST: return;
    case UartFarKind::DEVICE:
        if (far.device == nullptr || far.device->on_byte == nullptr) {
            uart_fail(unit, "a device far side without its model");
        }
        return;
    case UartFarKind::STDIO:
        u.read_fd = STDIN_FILENO;
        u.write_fd = STDOUT_FILENO;
        break;
    case UartFarKind::PTY: open_pty(u); break;
    case UartFarKind::TCP: open_tcp(u, far.tcp_port); break;
    }
    u.echo = u.terminal && isatty(u.read_fd) != 0;
    if (pipe2(u.wake, O_CLOEXEC) != 0) {
        uart_fail(unit, "pipe failed");
    }
    u.reader = std::thread(reader_main, &u);
}

void uart_model_detach_all(void) {
    for (unsigned unit = 0; unit < UART_UNITS; ++unit) {
        uart_detach(unit);
    }
}

void uart_model_set_irq_hook(void (*hook)(unsigned unit)) { g_irq_hook = hook; }

const char *uart_model_pty_name(unsigned unit) {
    return unit < UART_UNITS && g_units[unit] != nullptr ? g_units[unit]->pty_name.c_str() : "";
}

u16 uart_model_tcp_port(unsigned unit) {
    return unit < UART_UNITS && g_units[unit] != nullptr ? g_units[unit]->tcp_port : 0;
}

u32 uart_model_speed(unsigned unit) {
    return unit < UART_UNITS && g_units[unit] != nullptr ? g_units[unit]->speed : UART_RESET_SPEED;
}

void uart_model_device_send(unsigned unit, const void *data, size_t len) {
    line_append(*g_units[unit], static_cast<const u8 *>(data), len);
}

void uart_model_test_inject(unsigned unit, const void *data, size_t len) {
    line_append(*g_units[unit], static_cast<const u8 *>(data), len);
}

std::string uart_model_test_take_sent(unsigned unit) {
    std::string out;
    out.swap(g_units[unit]->sent);
    return out;
}

bool uart_model_wait_host_rx(unsigned unit, size_t total_bytes, u32 timeout_ms) {
    UartUnit &u = *g_units[unit];
    std::unique_lock<std::mutex> lock(u.mu);
    return u.handed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return u.handed_total >= total_bytes; });
}
