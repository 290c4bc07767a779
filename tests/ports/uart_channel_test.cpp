// tests/ports/uart_channel_test.cpp: the UART channel driver on the UART models' test far sides,
// in simulated time: the transmit ring and its bursts, baud codes, XON/XOFF both ways, blocking
// reads and writes with their aborts, notifications with time-outs, the transmit hold-off and
// the receive rings' checks.
#include "ports/uart_channel.h"

#include "board/ioline.h"

#include <string>

#include "tests/board/board_layer_fixture.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/uart_model.h"
#include "tests/board/thread_runner.h"

namespace {

std::string pattern(size_t n, u32 seed = 0) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>('0' + (i + seed) % 64);  // no XON or XOFF among them
    }
    return s;
}

u32 g_rx_fired;
u32 g_tx_fired;
u32 g_fired_word;
void on_rx(u32 word) {
    ++g_rx_fired;
    g_fired_word = word;
}
void on_tx(u32 word) {
    ++g_tx_fired;
    g_fired_word = word;
}

class UartChannelTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        for (unsigned u = 0; u < UART_UNITS; ++u) {
            uart_model_attach(u, {});
        }
        uart_channels_init();
        uart_channel_open(0, &ch, 7);
        EXPECT_EQ(reg_read32(uart_speed_reg(uart_channel_unit_for_tests(0))), UART_SPEED_DEFAULT);
        uart_set_speed(ch, SPEED);  // the cases' timings are written for 38,400 bit/s
        unit = uart_channel_unit_for_tests(0);
        g_rx_fired = g_tx_fired = g_fired_word = 0;
    }
    void TearDown() override {
        uart_model_detach_all();
        BoardLayerTest::TearDown();
    }
    void inject(const std::string &s) { uart_model_test_inject(unit, s.data(), s.size()); }
    std::string sent() { return uart_model_test_take_sent(unit); }
    std::string read_all() {
        std::string out(UART_RX_RING_BYTES, 0);
        out.resize(uart_read(ch, UART_RX_RING_BYTES, out.data()));
        return out;
    }
    static constexpr u32 SPEED = 8;  // 38,400 bit/s
    static u64 byte_ns(u32 code = SPEED) { return uart_byte_ns(code); }

    UartChannel *ch = nullptr;
    unsigned unit = 0;
    ThreadRunner threads;
};

TEST_F(UartChannelTest, ChannelsSitOnTheirUnits) {
    EXPECT_EQ(uart_channel_unit_for_tests(0), 2u);
    EXPECT_EQ(uart_channel_unit_for_tests(1), 0u);
    UartChannel *ch2 = nullptr;
    uart_channel_open(2, &ch2, 0);
    EXPECT_EQ(uart_channel_unit_for_tests(2), 1u);  // board control bit 11 clear
    EXPECT_NE(irq2_mask() & IRQ2_BIT_UART2, 0u);    // channel 0 opened: its source unmasked
    uart_channel_close(ch);
    EXPECT_EQ(irq2_mask() & IRQ2_BIT_UART2, 0u);
}

// --- transmission ---------------------------------------------------------------------------------

TEST_F(UartChannelTest, TheRingGoesOutInOrderInBurstsThatFitTheFifo) {
    const std::string data = pattern(UART_TX_RING_BYTES);
    EXPECT_EQ(uart_write(ch, UART_TX_RING_BYTES, data.data()), UART_TX_RING_BYTES);
    EXPECT_EQ(uart_tx_space(ch), 254u);  // the first burst went to the FIFO at once
    advance_ms(UART_TX_RING_BYTES * byte_ns() / 1'000'000 + 10);
    EXPECT_EQ(sent(), data);  // bursts of 254 and 127 never overfill the 256-byte FIFO
    EXPECT_EQ(uart_tx_space(ch), UART_TX_RING_BYTES);
}

TEST_F(UartChannelTest, AFullRingTakesNothingMore) {
    uart_set_flow(ch, UART_FLOW_XONXOFF, 0x11, 0x13);
    inject("\x13");  // the peer holds us: nothing drains
    advance_ms(1);
    const std::string data = pattern(UART_TX_RING_BYTES);
    EXPECT_EQ(uart_write(ch, UART_TX_RING_BYTES, data.data()), UART_TX_RING_BYTES);
    EXPECT_EQ(uart_write(ch, 1, "x"), 0u);
    EXPECT_EQ(uart_tx_space(ch), 0u);
    inject("\x11");
    advance_ms(UART_TX_RING_BYTES * byte_ns() / 1'000'000 + 10);
    EXPECT_EQ(sent(), "\x11" + data);
}

TEST_F(UartChannelTest, WritesAboveTheRingAreFatal) {
    std::string big(UART_TX_RING_BYTES + 1, 'a');
    EXPECT_EXIT(uart_write(ch, UART_TX_RING_BYTES + 1, big.data()),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(1200, 1201));
}

struct BaudCase {
    const char *name;
    u32 code;
};
class UartBaud : public UartChannelTest, public testing::WithParamInterface<BaudCase> {};

TEST_P(UartBaud, TheCodeSetsTheByteTime) {
    const u32 code = GetParam().code;
    uart_set_speed(ch, code);
    const std::string data = pattern(10);
    const u64 start = khw_now_ns();
    ASSERT_EQ(uart_write(ch, 10, data.data()), 10u);
    kernel_advance_ns(start + 10 * byte_ns(code) - 1 - khw_now_ns());
    EXPECT_EQ(sent().size(), 9u);
    kernel_advance_ns(1);
    EXPECT_EQ(sent(), data.substr(9));
}
const BaudCase kBaudCases[] = {
    {"b1200", 0}, {"b9600", 3}, {"b19200", 5}, {"b115200", 7}, {"b38400", 8}};
INSTANTIATE_TEST_SUITE_P(Uart, UartBaud, testing::ValuesIn(kBaudCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(UartChannelTest, HoldOffDelaysTheNextTransmissionOnlyAndALongQueueSkipsIt) {
    uart_set_tx_holdoff(ch, 50);
    ASSERT_EQ(uart_write(ch, 3, "abc"), 3u);
    advance_ms(40);
    EXPECT_EQ(sent(), "");
    advance_ms(30);
    EXPECT_EQ(sent(), "abc");
    ASSERT_EQ(uart_write(ch, 3, "def"), 3u);  // the hold-off was used up
    advance_ms(1);
    EXPECT_EQ(sent(), "def");

    uart_set_tx_holdoff(ch, 50);
    const std::string data = pattern(1190);
    ASSERT_EQ(uart_write(ch, 1190, data.data()), 1190u);  // above 1180: no hold-off
    advance_ms(1);
    EXPECT_FALSE(sent().empty());
}

// --- XON/XOFF ---------------------------------------------------------------------------------

TEST_F(UartChannelTest, XoffOnceAt344UnreadAndXonWhenReadDown) {
    uart_set_flow(ch, UART_FLOW_XONXOFF, 0x11, 0x13);
    advance_ms(1);
    EXPECT_EQ(sent(), "\x11");  // entering the mode lets the peer go
    inject(pattern(343));
    advance_ms(100);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(uart_rx_available(ch), 343u);
    inject(pattern(101));
    advance_ms(100);
    EXPECT_EQ(sent(), "\x13");  // once, at 344, not again for the 100 after it
    EXPECT_EQ(uart_rx_available(ch), 444u);

    std::string buf(100, 0);
    EXPECT_EQ(uart_read(ch, 99, buf.data()), 99u);  // 345 left
    advance_ms(1);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(uart_read(ch, 1, buf.data()), 1u);  // 344 left
    advance_ms(1);
    EXPECT_EQ(sent(), "\x11");
    EXPECT_EQ(uart_read(ch, 100, buf.data()), 100u);
    advance_ms(1);
    EXPECT_EQ(sent(), "");  // once
}

TEST_F(UartChannelTest, APeersXoffPausesTransmissionUntilItsXon) {
    uart_set_flow(ch, UART_FLOW_XONXOFF, 0x11, 0x13);
    advance_ms(1);
    (void)sent();
    const std::string data = pattern(200);
    ASSERT_EQ(uart_write(ch, 200, data.data()), 200u);
    advance_ms(2);
    inject("\x13");
    advance_ms(10);
    const std::string before = sent();
    EXPECT_LT(before.size(), 200u);
    EXPECT_TRUE(uart_tx_paused_for_tests(0));
    advance_ms(500);
    EXPECT_EQ(sent(), "");  // nothing while paused
    inject("\x11");
    advance_ms(100);
    EXPECT_EQ(before + sent(), data);
    EXPECT_EQ(uart_rx_available(ch), 0u);  // XON and XOFF are not data
}

TEST_F(UartChannelTest, WithoutFlowControlXonAndXoffAreData) {
    inject("\x13" "a\x11");
    advance_ms(5);
    EXPECT_EQ(read_all(), "\x13" "a\x11");
    const std::string data = pattern(50);
    ASSERT_EQ(uart_write(ch, 50, data.data()), 50u);
    advance_ms(50);
    EXPECT_EQ(sent(), data);
}

// --- line flow control --------------------------------------------------------------------------

TEST_F(UartChannelTest, LinesHoldTransmissionOnCtsAndDropRtsWhenTheRingFills) {
    // CTS on line 0 (input GPIO 2); RTS on a line with an output GPIO, which this board's own
    // map does not have.
    constexpr u32 CTS_LINE = 0, CTS_GPIO = 2, RTS_LINE = 5, RTS_GPIO = 25;
    BoardDescription wired = kBoardDescription;
    wired.lines[RTS_LINE] = {26, RTS_GPIO, BOARD_LINE_KIND_OUTPUT};
    board_description_use_for_tests(&wired);
    uart_set_flow_lines(CTS_LINE, RTS_LINE);
    uart_set_flow(ch, UART_FLOW_LINES, 0x11, 0x13);
    EXPECT_TRUE(gpio_model_output(RTS_GPIO));

    ASSERT_EQ(uart_write(ch, 5, "abcde"), 5u);
    advance_ms(50);
    EXPECT_EQ(sent(), "");  // CTS inactive
    gpio_model_set_input(CTS_GPIO, true);
    advance_ms(50);
    EXPECT_EQ(sent(), "abcde");

    inject(pattern(564));  // 36 free: RTS stays up
    advance_ms(200);
    EXPECT_TRUE(gpio_model_output(RTS_GPIO));
    inject("x");  // 35 free
    advance_ms(5);
    EXPECT_FALSE(gpio_model_output(RTS_GPIO));
    std::string buf(600, 0);
    ASSERT_EQ(uart_read(ch, 554, buf.data()), 554u);  // 11 left
    EXPECT_FALSE(gpio_model_output(RTS_GPIO));
    ASSERT_EQ(uart_read(ch, 1, buf.data()), 1u);  // 10 left
    EXPECT_TRUE(gpio_model_output(RTS_GPIO));

    uart_set_flow(ch, UART_FLOW_NONE, 0x11, 0x13);  // CTS no longer counts
    gpio_model_set_input(CTS_GPIO, false);
    run();
    ASSERT_EQ(uart_write(ch, 2, "fg"), 2u);
    advance_ms(5);
    EXPECT_EQ(sent(), "fg");
    board_description_use_for_tests(nullptr);
}

TEST_F(UartChannelTest, LineFlowControlIsRefusedAtSpeed11) {
    uart_set_speed(ch, UART_SPEED_NO_LINES);
    evlog_test_clear();
    uart_set_flow(ch, UART_FLOW_LINES, 0x11, 0x13);  // no lines configured: would be fatal
    EXPECT_TRUE(recorded(UART_EVLOG_LINES_SPEED));
}

// --- blocking transfers ------------------------------------------------------------------------

TEST_F(UartChannelTest, BlockingReadReturnsWithTheLastByteOrZeroOnAbort) {
    std::string got(10, 0);
    u32 result = 0xFFFF;
    threads.start_only([&] { result = uart_read_wait(ch, 10, got.data()); });
    inject("123456789");
    advance_ms(10);
    EXPECT_EQ(result, 0xFFFFu);
    inject("0");
    advance_ms(1);
    EXPECT_EQ(result, 10u);
    EXPECT_EQ(got, "1234567890");

    result = 0xFFFF;
    threads.start_only([&] { result = uart_read_wait(ch, 10, got.data()); });
    inject("12");
    advance_ms(100);
    EXPECT_EQ(result, 0xFFFFu);
    uart_abort_waits(ch);
    run();
    EXPECT_EQ(result, 0u);
}

struct LongRead {
    const char *name;
    u32 flow;
    u32 first, total;  // bytes that must not complete the read, then all of it
};
class UartLongRead : public UartChannelTest, public testing::WithParamInterface<LongRead> {};

// A read of 536 bytes or more waits on through wake-ups with fewer bytes until it is met, also
// past the 600 bytes the ring holds.
TEST_P(UartLongRead, WaitsUntilTheRequestIsMet) {
    const LongRead &c = GetParam();
    uart_set_flow(ch, c.flow, 0x11, 0x13);
    const std::string data = pattern(c.total, 3);
    std::string got(c.total, 0);
    u32 result = 0xFFFF;
    threads.start_only([&] { result = uart_read_wait(ch, c.total, got.data()); });
    inject(data.substr(0, c.first));
    advance_ms(c.first * byte_ns() / 1'000'000 + 50);
    EXPECT_EQ(result, 0xFFFFu);
    inject(data.substr(c.first));
    advance_ms((c.total - c.first) * byte_ns() / 1'000'000 + 50);
    EXPECT_EQ(result, c.total);
    EXPECT_EQ(got, data);
}
const LongRead kLongReads[] = {
    {"r536", UART_FLOW_NONE, 535, 536},
    {"r560_past_536", UART_FLOW_NONE, 550, 560},
    {"r600_ring_size", UART_FLOW_NONE, 599, 600},
    {"r1500_above_the_ring", UART_FLOW_NONE, 1000, 1500},
    {"r600_xonxoff", UART_FLOW_XONXOFF, 590, 600},
};
INSTANTIATE_TEST_SUITE_P(Uart, UartLongRead, testing::ValuesIn(kLongReads),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(UartChannelTest, BlockingWriteQueuesEverythingOrWhatFitsBeforeAnAbort) {
    const std::string data = pattern(3000);
    u32 result = 0;
    threads.start_only([&] { result = uart_write_wait(ch, 3000, data.data()); });
    advance_ms(3000 * byte_ns() / 1'000'000 + 20);
    EXPECT_EQ(result, 3000u);
    EXPECT_EQ(sent(), data);

    // A paused peer: the ring fills, the writer waits, the abort returns what was queued.
    uart_set_flow(ch, UART_FLOW_XONXOFF, 0x11, 0x13);
    inject("\x13");
    advance_ms(5);
    result = 0xFFFF;
    threads.start_only([&] { result = uart_write_wait(ch, 2000, data.data()); });
    advance_ms(200);
    EXPECT_EQ(result, 0xFFFFu);
    uart_abort_waits(ch);
    run();
    EXPECT_EQ(result, UART_TX_RING_BYTES);
}

TEST_F(UartChannelTest, SecondConcurrentBlockingReadIsFatal) {
    EXPECT_EXIT(
        {
            char buf[4];
            threads.start_only([&] { (void)uart_read_wait(ch, 4, buf); });
            threads.start_only([&] { (void)uart_read_wait(ch, 4, buf); });
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

// --- notifications -----------------------------------------------------------------------------

TEST_F(UartChannelTest, ReceiveNotificationAtItsLevelOnceOrAtItsTimeOut) {
    uart_notify_rx(ch, 5, 0, on_rx);
    inject("1234");
    advance_ms(10);
    EXPECT_EQ(g_rx_fired, 0u);
    inject("5678");
    advance_ms(10);
    EXPECT_EQ(g_rx_fired, 1u);  // once per arming
    EXPECT_EQ(g_fired_word, 7u);

    uart_notify_rx(ch, 5, 0, on_rx);  // 8 there already: at once
    EXPECT_EQ(g_rx_fired, 2u);

    (void)read_all();
    uart_notify_rx(ch, 100, 50, on_rx);
    inject("ab");
    advance_ms(40);
    EXPECT_EQ(g_rx_fired, 2u);
    advance_ms(30);
    EXPECT_EQ(g_rx_fired, 3u);  // the time-out

    uart_notify_rx(ch, 100, 50, on_rx);
    uart_cancel_notify_rx(ch);
    advance_ms(100);
    EXPECT_EQ(g_rx_fired, 3u);
}

TEST_F(UartChannelTest, TransmitNotificationsForSpaceAndForAllSent) {
    uart_notify_tx(ch, UART_TX_NOTIFY_ALL_SENT, on_tx);  // idle and empty: at once
    EXPECT_EQ(g_tx_fired, 1u);

    const std::string data = pattern(1000);
    ASSERT_EQ(uart_write(ch, 1000, data.data()), 1000u);
    uart_notify_tx(ch, 1100, on_tx);
    uart_notify_tx(ch, UART_TX_NOTIFY_ALL_SENT, on_tx);  // replaces the arming
    advance_ms(1000 * byte_ns() / 1'000'000 - 5);
    EXPECT_EQ(g_tx_fired, 1u);
    advance_ms(10);
    EXPECT_EQ(sent(), data);
    EXPECT_EQ(g_tx_fired, 2u);

    ASSERT_EQ(uart_write(ch, 1000, data.data()), 1000u);
    uart_notify_tx(ch, 500, on_tx);
    advance_ms(1);
    EXPECT_EQ(g_tx_fired, 2u);
    advance_ms(1000 * byte_ns() / 1'000'000);
    EXPECT_EQ(g_tx_fired, 3u);
}

struct BadLevel {
    const char *name;
    void (*call)(UartChannel *ch);
    u32 code, aux;
};
class UartBadLevel : public UartChannelTest, public testing::WithParamInterface<BadLevel> {};
TEST_P(UartBadLevel, IsFatal) {
    EXPECT_EXIT(GetParam().call(ch), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(GetParam().code, GetParam().aux));
}
const BadLevel kBadLevels[] = {
    {"tx_fffe", [](UartChannel *c) { uart_notify_tx(c, 0xFFFE, on_tx); }, 1200, 0xFFFE},
    {"tx_1201", [](UartChannel *c) { uart_notify_tx(c, 1201, on_tx); }, 1200, 1201},
    {"rx_601", [](UartChannel *c) { uart_notify_rx(c, 601, 0, on_rx); }, 600, 601},
    {"open_channel_3", [](UartChannel *) {
         UartChannel *h;
         uart_channel_open(3, &h, 0);
     }, 3, 0},
    {"line_mode_without_lines",
     [](UartChannel *c) { uart_set_flow(c, UART_FLOW_LINES, 0x11, 0x13); }, IOLINE_NONE,
     IOLINE_NONE},
};
INSTANTIATE_TEST_SUITE_P(Uart, UartBadLevel, testing::ValuesIn(kBadLevels),
                         [](const auto &p) { return std::string(p.param.name); });

// --- receive rings -----------------------------------------------------------------------------

TEST_F(UartChannelTest, RingAttachChecksAndAFullRingDropsTheRest) {
    u8 store[8];
    auto cb = [](u32, u32, u32, bool, bool) {};
    EXPECT_EQ(uart_rx_ring_attach(3, 0, store, store + 7, cb), UART_RING_BAD);
    EXPECT_EQ(uart_rx_ring_attach(unit, 0, store, store + 7, cb), UART_RING_IN_USE);
    EXPECT_EQ(uart_rx_ring_attach(0, 0, store + 7, store + 7, cb), UART_RING_BAD_RANGE);
    EXPECT_EQ(uart_rx_ring_attach(0, 0, store, store + 7, cb), UART_RING_OK);

    evlog_test_clear();
    inject(pattern(UART_RX_RING_BYTES + 10));
    advance_ms(300);
    EXPECT_EQ(uart_rx_available(ch), UART_RX_RING_BYTES);
    EXPECT_TRUE(recorded(UART_EVLOG_RX_OVERFLOW));
    EXPECT_EQ(read_all(), pattern(UART_RX_RING_BYTES));
    uart_discard_rx(ch);
    EXPECT_EQ(uart_rx_available(ch), 0u);
}

}  // namespace
