// tests/ports/uart_port_test.cpp: the UART ports over the channel driver, through the port
// functions: creation per channel, the configuration and how it programs the channel, the
// forwarded operations and close.
#include "ports/uart_port.h"

#include <string>

#include "ports/uart_channel.h"
#include "tests/board/board_layer_fixture.h"
#include "platform/hw/uart_model.h"

namespace {

u32 g_fired_word;
void on_notify(u32 word) { g_fired_word = word; }

class UartPortTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        for (unsigned u = 0; u < UART_UNITS; ++u) {
            uart_model_attach(u, {});
        }
        uart_port_system_init();
        g_fired_word = 0;
    }
    void TearDown() override {
        uart_model_detach_all();
        BoardLayerTest::TearDown();
    }
};

TEST_F(UartPortTest, OnePortPerChannelWithTheInitialConfiguration) {
    PortHandle *h = nullptr;
    ASSERT_EQ(uart_port_open(1, &h, 41), 0u);
    ASSERT_NE(h, nullptr);
    PortHandle *again = reinterpret_cast<PortHandle *>(1);
    EXPECT_EQ(uart_port_open(1, &again, 42), 1u);
    EXPECT_EQ(again, nullptr);

    PortConfig cfg{};
    port_get_config(h, &cfg);
    EXPECT_EQ(cfg.baud_code, 5u);
    EXPECT_EQ(cfg.mode, 0u);
    EXPECT_EQ(cfg.xon, 0x11);
    EXPECT_EQ(cfg.xoff, 0x13);
    EXPECT_EQ(port_device_info(h), 41u);  // slot 10 is empty

    h->ops->close(h);
    ASSERT_EQ(uart_port_open(1, &h, 43), 0u);  // the channel is free again
    EXPECT_EXIT(uart_port_open(3, &h, 0), testing::ExitedWithCode(EXIT_FATAL), fatal_text(3, 0));
}

TEST_F(UartPortTest, SetConfigProgramsSpeedFlowAndHoldOff) {
    PortHandle *h = nullptr;
    ASSERT_EQ(uart_port_open(0, &h, 0), 0u);
    const unsigned unit = uart_channel_unit_for_tests(0);
    const PortConfig cfg = {7, UART_FLOW_XONXOFF, 0x21, 0x22, 30};
    port_set_config(h, &cfg);
    EXPECT_EQ(reg_read32(uart_speed_reg(unit)), 7u);
    advance_ms(1);
    EXPECT_EQ(uart_model_test_take_sent(unit), "\x21");  // XON/XOFF with the port's characters
    PortConfig back{};
    port_get_config(h, &back);
    EXPECT_EQ(back.baud_code, 7u);
    EXPECT_EQ(back.xon, 0x21);
    EXPECT_EQ(back.tx_timeout_ms, 30);

    EXPECT_EQ(port_write(h, "hi", 2), 2u);  // held off 30 ms
    advance_ms(20);
    EXPECT_EQ(uart_model_test_take_sent(unit), "");
    advance_ms(30);
    EXPECT_EQ(uart_model_test_take_sent(unit), "hi");

    // Programmed again in full when only the speed changes: flow control back to none.
    const PortConfig plain = {3, 0, 0x21, 0x22, 0};
    port_set_config(h, &plain);
    advance_ms(5);
    EXPECT_EQ(uart_model_test_take_sent(unit), "\x21");  // leaving XON/XOFF lets the peer go
    uart_model_test_inject(unit, "\x22", 1);
    advance_ms(5);
    EXPECT_EQ(port_rx_available(h), 1u);  // now data
}

// The configured rate code is the line's rate: a byte (10 bits) leaves the unit after its time at
// that rate and not before. Codes 7 (115200) and 8 (38400) are out of ascending order.
struct RateCase {
    const char *name;
    u32 code;
    u32 bits_per_s;
};
void PrintTo(const RateCase &c, std::ostream *os) { *os << c.name; }
class UartPortRate : public UartPortTest, public testing::WithParamInterface<RateCase> {};

TEST_P(UartPortRate, TheConfiguredRateCodeIsTheLinesRate) {
    const RateCase &c = GetParam();
    PortHandle *h = nullptr;
    ASSERT_EQ(uart_port_open(1, &h, 0), 0u);
    const unsigned unit = uart_channel_unit_for_tests(1);
    const PortConfig cfg = {c.code, 0, 0x11, 0x13, 0};
    port_set_config(h, &cfg);
    const u64 byte_ns = (u64{10} * 1'000'000'000 + c.bits_per_s / 2) / c.bits_per_s;
    const u64 start = khw_now_ns();
    ASSERT_EQ(port_write(h, "x", 1), 1u);
    kernel_advance_ns(start + byte_ns - 1 - khw_now_ns());
    EXPECT_EQ(uart_model_test_take_sent(unit), "");
    kernel_advance_ns(1);
    EXPECT_EQ(uart_model_test_take_sent(unit), "x");
}
const RateCase kRateCases[] = {
    {"c0_1200", 0, 1200},       {"c1_2400", 1, 2400},       {"c2_4800", 2, 4800},
    {"c3_9600", 3, 9600},       {"c4_14400", 4, 14400},     {"c5_19200", 5, 19200},
    {"c6_28800", 6, 28800},     {"c7_115200", 7, 115200},   {"c8_38400", 8, 38400},
    {"c9_56000", 9, 56000},     {"c10_230400", 10, 230400}, {"c11_460800", 11, 460800},
    {"c12_other_115200", 12, 115200},
};
INSTANTIATE_TEST_SUITE_P(Uart, UartPortRate, testing::ValuesIn(kRateCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(UartPortTest, OperationsReachTheChannel) {
    PortHandle *h = nullptr;
    ASSERT_EQ(uart_port_open(2, &h, 9), 0u);
    const unsigned unit = uart_channel_unit_for_tests(2);
    EXPECT_EQ(port_tx_space(h), UART_TX_RING_BYTES);
    port_notify_rx(h, 3, 0, on_notify);
    uart_model_test_inject(unit, "abcd", 4);
    advance_ms(5);
    EXPECT_EQ(g_fired_word, 9u);
    char buf[8] = {};
    EXPECT_EQ(port_read(h, buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    port_discard_rx(h);
    EXPECT_EQ(port_rx_available(h), 0u);

    g_fired_word = 0;
    EXPECT_EQ(port_write(h, "xyz", 3), 3u);
    port_notify_tx(h, PORT_LEVEL_REFERENCE, on_notify);
    advance_ms(5);
    EXPECT_EQ(uart_model_test_take_sent(unit), "xyz");
    EXPECT_EQ(g_fired_word, 9u);
}

}  // namespace
