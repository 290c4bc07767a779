// tests/board/platform_test.cpp: the early set-up, the secondary interrupt controller's cascade
// and the dispatch of its sources, the shutdown sequence and the small conversions.
#include <cstring>
#include <string>
#include <vector>

#include "board/expander.h"
#include "board/frontpanel.h"
#include "board/ioline.h"
#include "board/platform.h"
#include "board/spi.h"
#include "ports/uart_channel.h"
#include "tests/board/board_layer_fixture.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/expander_model.h"
#include "platform/hw/frontpanel_model.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/irq2_model.h"
#include "platform/hw/uart_model.h"

using PlatformTest = BoardLayerTest;

namespace {
std::vector<std::string> g_served;
void on_line(u32, u32) { g_served.push_back("gpio"); }
void on_knob(u32 *) { g_served.push_back("panel"); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Early set-up.

TEST_F(PlatformTest, EarlySetUpOfTheControlRegisterAndTheCascade) {
    board_regs_model_set_ctrl(0xFFFFFFFF);
    gpio_set(GPIO_POLL_START);
    irq2_mask_set(IRQ2_BIT_PANEL);
    board_early_init();
    // (value AND 0x68811) OR 0x16000, then bit 1 by gpio_init and bit 17 cleared.
    EXPECT_EQ(board_regs_model_ctrl(), ((0xFFFFFFFFu & 0x68811) | 0x16000 | 0x2) & ~0x20000u);
    EXPECT_FALSE(gpio_model_output(GPIO_POLL_START));
    // Only the GPIO source is let through (by gpio_init), and interrupt 12 is enabled.
    EXPECT_EQ(irq2_model_mask(), IRQ2_BIT_GPIO);
    EXPECT_EQ(irq2_mask(), IRQ2_BIT_GPIO);
    EXPECT_NE(kirq_mask_word() & (1u << IRQ2_VECTOR), 0u);
}

TEST_F(PlatformTest, AttachMasksEverySourceAndRecordsWhatWasLeftOpen) {
    ASSERT_TRUE(irq2_attached_for_tests());
    irq2_mask_set(IRQ2_BIT_UART1);
    evlog_test_clear();
    irq2_attach();
    EXPECT_TRUE(recorded(IRQ2_EVLOG_MASK_NOT_CLEAR));
    EXPECT_TRUE(recorded(IRQ2_EVLOG_ATTACHED_TWICE));
    EXPECT_EQ(irq2_model_mask(), 0);
    EXPECT_EQ(irq2_mask(), 0);
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

TEST_F(PlatformTest, EachUnmaskedSourceReachesItsHandler) {
    uart_model_attach(0, {});
    uart_model_attach(1, {});
    uart_model_attach(2, {});
    irq2_mask_set(IRQ2_BIT_UART0 | IRQ2_BIT_UART2);  // unit 1 stays masked
    // UART receive: units 0 and 2 reach rings 0 and 2; unit 1 raises its bit, masked.
    uart_model_test_inject(0, "a", 1);
    uart_model_test_inject(1, "b", 1);
    uart_model_test_inject(2, "c", 1);
    advance_ms(1);
    EXPECT_EQ(uart_rx_ring_services_for_tests(0), 1u);
    EXPECT_EQ(uart_rx_ring_services_for_tests(1), 0u);
    EXPECT_EQ(uart_rx_ring_services_for_tests(2), 1u);
    // GPIO: a monitored line's edge.
    ASSERT_EQ(ioline_start_monitor(0, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OK);
    ASSERT_EQ(ioline_attach_irq(0, on_line), IOLINE_OK);
    gpio_model_set_input(2, true);
    run();
    EXPECT_EQ(g_served, std::vector<std::string>{"gpio"});
    EXPECT_EQ(uart_rx_ring_services_for_tests(1), 0u);
    uart_model_detach_all();
}

TEST_F(PlatformTest, FrontPanelStatusIsServedAfterGpioWhenBothArrive) {
    run_in_thread([] {
        spi_init();
        panel_status_start();  // arms the panel and waits for its first status
        panel_field_register(PANEL_FIELD_KNOB1, on_knob);
    });
    advance_ms(200);
    ASSERT_TRUE(frontpanel_model_armed());
    ASSERT_EQ(ioline_start_monitor(0, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OK);
    ASSERT_EQ(ioline_attach_irq(0, on_line), IOLINE_OK);
    g_served.clear();
    // Both sources latch before the processor takes interrupt 12 once.
    frontpanel_model_turn_knob(1, 1);
    gpio_model_set_input(2, true);
    run();
    EXPECT_EQ(g_served, (std::vector<std::string>{"gpio", "panel"}));
}

// ---------------------------------------------------------------------------------------------
// Shutdown.

TEST_F(PlatformTest, ShutdownSwitchesTheBoardOff) {
    bool done = false;
    run_in_thread([&] {
        spi_init();
        expander_init();
        expander_write(1, 0xF, 0xF);
        board_supply_init();
        board_supply_acquire(BOARD_SUPPLY_USER_FPGA);
        gpio_set(GPIO_AUX);
        board_ctrl_set_bits(BOARD_CTRL_DSP_RUN | BOARD_CTRL_IOHI_RUN | BOARD_CTRL_CODEC_VOICE);
        board_aux_ctrl_off();
        board_shutdown();
        done = true;
    });
    advance_ms(100);
    ASSERT_TRUE(done);
    EXPECT_EQ(board_regs_model_ctrl() & (BOARD_CTRL_DSP_RUN | BOARD_CTRL_IOHI_RUN | BOARD_CTRL_GPIO_READY), 0u);
    EXPECT_NE(board_regs_model_ctrl() & BOARD_CTRL_CODEC_VOICE, 0u);  // the others stay
    EXPECT_FALSE(gpio_model_output(GPIO_AUX));
    EXPECT_EQ(expander_model_port(1), 0);
    EXPECT_EQ(board_regs_model_aux(), 0x3);
    EXPECT_FALSE(gpio_model_output(GPIO_SUPPLY));
    EXPECT_FALSE(spi_initialised());
}

// ---------------------------------------------------------------------------------------------
// Small services.

TEST_F(PlatformTest, DeviceNameIsCutAndTerminated) {
    struct NameCase {
        u32 length;
        const char *expected;
    };
    const NameCase cases[] = {{1, ""}, {4, "ZNQ"}, {7, "ZNQW40"}, {12, "ZNQW40"}};
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.length);
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        board_device_name(c.length, buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.length], 'x') << "written past length - 1";
    }
    char guard[2] = {'x', 'x'};
    board_device_name(0, guard + 1);
    EXPECT_EQ(guard[0], 'x');
    EXPECT_EQ(guard[1], 'x');
}

TEST_F(PlatformTest, ScaledDifference) {
    EXPECT_EQ(board_scaled_difference(100, 0), 66);  // 81 x 26843 / 32768
    EXPECT_EQ(board_scaled_difference(0, 0), -15);   // -19 x 26843 / 32768, truncated
    EXPECT_EQ(board_scaled_difference(19, 0), 0);
    evlog_test_clear();
    EXPECT_EQ(board_scaled_difference(40019, 0), 32767);
    EXPECT_EQ(evlog_test_count(), 0u);
    // 40001 x 26843 / 32768 = 32768: recorded and cut to 16 bits.
    EXPECT_EQ(board_scaled_difference(40020, 0), -32768);
    EXPECT_TRUE(recorded(BOARD_EVLOG_SCALED_RANGE));
}

TEST_F(PlatformTest, ConstantAnswersOfThisBoard) {
    EXPECT_EQ(board_platform_type(), 1);
    EXPECT_EQ(board_cap_query_h(), 1u);
    EXPECT_EQ(board_cap_query_i(), 7u);
    EXPECT_EQ(board_cap_query_j(), 250u);
    EXPECT_EQ(board_cap_query_m(), 1u);
    EXPECT_EQ(board_cap_query_a() | board_cap_query_b() | board_cap_query_c() |
                  board_cap_query_d() | board_cap_query_e() | board_cap_query_f() |
                  board_cap_query_g() | board_cap_query_k() | board_cap_query_l() |
                  board_dsp_boot_flag() | board_once_flag_set(),
              0u);
    EXPECT_EQ(board_line_from_sys_id(20), 2u);
    EXPECT_EQ(board_map_marker(0x1234), 0x1234u);
}
