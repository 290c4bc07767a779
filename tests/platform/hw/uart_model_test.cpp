// tests/platform/hw/uart_model_test.cpp: the UART units: status bits, FIFOs, pacing at the baud
// rate in virtual time, the interrupt source, and host far sides on 127.0.0.1 and a
// pseudo-terminal.
#include "platform/hw/uart_model.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>

#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

std::array<u32, UART_UNITS> g_irqs;
void count_irq(unsigned unit) { ++g_irqs[unit]; }

class Uart : public testing::Test {
  protected:
    void SetUp() override {
        KConfig cfg;
        cfg.builtin_tick = false;
        kernel_init(cfg);
        g_irqs = {};
        uart_model_set_irq_hook(count_irq);
    }
    void TearDown() override {
        uart_model_detach_all();
        regbus_detach_all();
        kernel_shutdown();
    }
    static u32 status(unsigned unit) { return reg_read32(uart_status_reg(unit)); }
    static void send(unsigned unit, const std::string &s) {
        for (char c : s) {
            reg_write32(uart_data_reg(unit), static_cast<u8>(c));
        }
    }
    static std::string receive_all(unsigned unit) {
        std::string out;
        while ((status(unit) & UART_STATUS_RX_EMPTY) == 0) {
            out.push_back(static_cast<char>(reg_read32(uart_data_reg(unit))));
        }
        return out;
    }
    static void advance_to_ns(u64 t) { kernel_advance_ns(t - khw_now_ns()); }
};

// --- pacing through the test far side --------------------------------------------------------------

struct SpeedCase {
    const char *name;
    u32 code;
    u64 byte_ns;
};
void PrintTo(const SpeedCase &c, std::ostream *os) { *os << c.name; }

class UartPacing : public Uart, public testing::WithParamInterface<SpeedCase> {};

TEST_P(UartPacing, LoopbackMovesOneByteEveryTenBitTimes) {
    const SpeedCase &c = GetParam();
    EXPECT_EQ(uart_byte_ns(c.code), c.byte_ns);
    uart_model_attach(0, {.kind = UartFarKind::TEST});
    reg_write32(uart_speed_reg(0), c.code);
    EXPECT_EQ(reg_read32(uart_speed_reg(0)), c.code);
    EXPECT_EQ(status(0), UART_STATUS_RX_EMPTY | UART_STATUS_TX_EMPTY | UART_STATUS_TX_HALF);

    const std::string text = "hello";
    const u64 start = khw_now_ns();
    send(0, text);
    EXPECT_EQ(status(0) & UART_STATUS_TX_EMPTY, 0u);
    std::string line;
    for (u64 k = 1; k <= text.size(); ++k) {
        advance_to_ns(start + k * c.byte_ns - 1);
        line += uart_model_test_take_sent(0);
        EXPECT_EQ(line.size(), k - 1) << "byte " << k << " came early";
        advance_to_ns(start + k * c.byte_ns);
        line += uart_model_test_take_sent(0);
        EXPECT_EQ(line.size(), k) << "byte " << k << " came late";
    }
    EXPECT_EQ(line, text);
    EXPECT_NE(status(0) & UART_STATUS_TX_EMPTY, 0u);
    EXPECT_EQ(g_irqs[0], 1u);  // the transmitter drained once

    // The far end sends it back.
    const u64 back = khw_now_ns();
    uart_model_test_inject(0, line.data(), line.size());
    advance_to_ns(back + c.byte_ns - 1);
    EXPECT_NE(status(0) & UART_STATUS_RX_EMPTY, 0u);
    advance_to_ns(back + c.byte_ns);
    EXPECT_EQ(status(0) & UART_STATUS_RX_EMPTY, 0u);
    EXPECT_EQ(g_irqs[0], 2u);
    advance_to_ns(back + text.size() * c.byte_ns);
    EXPECT_EQ(g_irqs[0], 1u + text.size());  // one per received byte
    EXPECT_EQ(receive_all(0), text);
}

// Every rate code of the serial ports' configuration; 7 and 8 are not in ascending order.
const SpeedCase kSpeedCases[] = {
    {"b1200", 0, 8'333'333},     {"b2400", 1, 4'166'667},    {"b4800", 2, 2'083'333},
    {"b9600", 3, 1'041'667},     {"b14400", 4, 694'444},     {"b19200", 5, 520'833},
    {"b28800", 6, 347'222},      {"b115200", 7, 86'806},     {"b38400", 8, 260'417},
    {"b56000", 9, 178'571},      {"b230400", 10, 43'403},    {"b460800", 11, 21'701},
    {"unknown_code_is_115200", 42, 86'806},
};
INSTANTIATE_TEST_SUITE_P(Uart, UartPacing, testing::ValuesIn(kSpeedCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Uart, UnitsAreIndependentAndASpeedChangeTakesTheNextByte) {
    uart_model_attach(1, {.kind = UartFarKind::TEST});
    uart_model_attach(2, {.kind = UartFarKind::TEST});
    reg_write32(uart_speed_reg(1), 7);
    reg_write32(uart_speed_reg(2), 3);
    send(1, "ab");
    send(2, "x");
    reg_write32(uart_speed_reg(1), 3);  // "a" is on the line at 115200; "b" goes at 9600
    advance_to_ns(uart_byte_ns(7));
    EXPECT_EQ(uart_model_test_take_sent(1), "a");
    EXPECT_EQ(uart_model_test_take_sent(2), "");
    advance_to_ns(uart_byte_ns(7) + uart_byte_ns(3) - 1);
    EXPECT_EQ(uart_model_test_take_sent(1), "");
    EXPECT_EQ(uart_model_test_take_sent(2), "x");
    advance_to_ns(uart_byte_ns(7) + uart_byte_ns(3));
    EXPECT_EQ(uart_model_test_take_sent(1), "b");
    EXPECT_EQ(g_irqs[0], 0u);
}

// --- FIFOs ---------------------------------------------------------------------------------------

TEST_F(Uart, HoldingFifoTakes256BytesAndTellsWhenItIsHalfEmpty) {
    uart_model_attach(0, {.kind = UartFarKind::TEST});
    const u64 byte_ns = uart_byte_ns(UART_RESET_SPEED);
    send(0, std::string(1 + UART_TX_FIFO_HALF, 'a'));  // the shift register and half the FIFO
    EXPECT_NE(status(0) & UART_STATUS_TX_HALF, 0u);
    send(0, "b");
    EXPECT_EQ(status(0) & UART_STATUS_TX_HALF, 0u);
    send(0, std::string(UART_TX_FIFO_BYTES - UART_TX_FIFO_HALF - 1, 'c'));  // full
    EXPECT_DEATH(send(0, "d"), "transmit FIFO full");
    // One interrupt when the FIFO is down to half again (128 byte times on), none before.
    const u64 half_at = (UART_TX_FIFO_BYTES - UART_TX_FIFO_HALF) * byte_ns;
    advance_to_ns(half_at - 1);
    EXPECT_EQ(status(0) & UART_STATUS_TX_HALF, 0u);
    EXPECT_EQ(g_irqs[0], 0u);
    advance_to_ns(half_at);
    EXPECT_NE(status(0) & UART_STATUS_TX_HALF, 0u);
    EXPECT_EQ(status(0) & UART_STATUS_TX_EMPTY, 0u);
    EXPECT_EQ(g_irqs[0], 1u);
    kernel_advance_ms(100);
    EXPECT_EQ(g_irqs[0], 2u);  // and one when the transmitter drained
    EXPECT_EQ(uart_model_test_take_sent(0),
              std::string(1 + UART_TX_FIFO_HALF, 'a') + "b" +
                  std::string(UART_TX_FIFO_BYTES - UART_TX_FIFO_HALF - 1, 'c'));
}

TEST_F(Uart, FullReceiveFifoHoldsTheLineBackAndLosesNothing) {
    uart_model_attach(0, {.kind = UartFarKind::TEST});
    const u64 byte_ns = uart_byte_ns(UART_RESET_SPEED);
    std::string text;
    for (u32 i = 0; i < UART_RX_FIFO_BYTES + 40; ++i) {
        text.push_back(static_cast<char>('A' + i % 26));
    }
    uart_model_test_inject(0, text.data(), text.size());
    kernel_advance_ms(100);  // far longer than 296 byte times
    EXPECT_EQ(g_irqs[0], UART_RX_FIFO_BYTES);
    std::string got;
    got.push_back(static_cast<char>(reg_read32(uart_data_reg(0))));
    const u64 freed = khw_now_ns();
    advance_to_ns(freed + byte_ns - 1);
    EXPECT_EQ(g_irqs[0], UART_RX_FIFO_BYTES);
    advance_to_ns(freed + byte_ns);
    EXPECT_EQ(g_irqs[0], UART_RX_FIFO_BYTES + 1);
    while (got.size() < text.size()) {
        got += receive_all(0);
        kernel_advance_ms(10);
    }
    EXPECT_EQ(got, text);
}

// --- accesses the unit does not expect -----------------------------------------------------------

struct BadAccess {
    const char *name;
    void (*access)();
    const char *message;
};
void PrintTo(const BadAccess &c, std::ostream *os) { *os << c.name; }

const BadAccess kBadAccesses[] = {
    {"read_empty_fifo", [] { reg_read32(uart_data_reg(0)); }, "receive FIFO empty"},
    {"byte_access", [] { reg_write8(uart_data_reg(0), 'a'); }, "32-bit accesses only"},
    {"status_write", [] { reg_write32(uart_status_reg(0), 0); }, "not written"},
    {"unit_not_attached", [] { reg_read32(uart_status_reg(1)); }, "no device owns"},
    {"spi_status_is_not_a_uart", [] { reg_read32(0x80000110); }, "no device owns"},
};

class UartFailure : public Uart, public testing::WithParamInterface<BadAccess> {};

TEST_P(UartFailure, StopsTheTestWithTheReason) {
    uart_model_attach(0, {.kind = UartFarKind::TEST});
    EXPECT_DEATH(GetParam().access(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Uart, UartFailure, testing::ValuesIn(kBadAccesses),
                         [](const auto &p) { return std::string(p.param.name); });

// --- host far sides ------------------------------------------------------------------------------

// A host peer's blocking read of n bytes, with a generous safety limit on the host clock.
std::string host_read(int fd, size_t n) {
    std::string out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10'000) <= 0) {
            break;
        }
        char buf[64];
        const ssize_t r = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

int tcp_connect(u16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    return fd;
}

TEST_F(Uart, TcpFarSideOnLoopbackCarriesBothWaysOneConnectionAtATime) {
    uart_model_attach(1, {.kind = UartFarKind::TCP, .tcp_port = 0});
    const u16 port = uart_model_tcp_port(1);
    ASSERT_NE(port, 0);
    const int peer = tcp_connect(port);

    ASSERT_EQ(write(peer, "ping", 4), 4);
    ASSERT_TRUE(uart_model_wait_host_rx(1, 4, 10'000));
    kernel_run_until_blocked();  // the controller takes the host input
    kernel_advance_ms(10);
    EXPECT_EQ(receive_all(1), "ping");

    send(1, "pong");
    kernel_advance_ms(10);
    EXPECT_EQ(host_read(peer, 4), "pong");

    const int second = tcp_connect(port);
    EXPECT_EQ(host_read(second, 1), "");  // closed at once: the line is taken
    close(second);

    close(peer);  // the next peer gets the line
    const int third = tcp_connect(port);
    ASSERT_EQ(write(third, "x", 1), 1);
    ASSERT_TRUE(uart_model_wait_host_rx(1, 5, 10'000));
    kernel_run_until_blocked();
    kernel_advance_ms(10);
    EXPECT_EQ(receive_all(1), "x");
    close(third);
}

TEST_F(Uart, PseudoTerminalFarSidePassesBytesUnchanged) {
    uart_model_attach(2, {.kind = UartFarKind::PTY});
    const int term = open(uart_model_pty_name(2), O_RDWR | O_NOCTTY);
    ASSERT_GE(term, 0) << uart_model_pty_name(2);
    const std::string in = "at\r\n\x03";  // no line discipline in between
    ASSERT_EQ(write(term, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    ASSERT_TRUE(uart_model_wait_host_rx(2, in.size(), 10'000));
    kernel_run_until_blocked();
    kernel_advance_ms(10);
    EXPECT_EQ(receive_all(2), in);

    send(2, "ok\n");
    kernel_advance_ms(10);
    EXPECT_EQ(host_read(term, 3), "ok\n");
    close(term);
}

}  // namespace
