// tests/board/gpio_test.cpp: GPIO banks and shadows, the small board registers, the supply
// switch and the product-code decoders, against the GPIO and register models.
#include <cstring>

#include "board/gpio.h"
#include "tests/board/board_layer_fixture.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/irq2_model.h"
#include "runtime/identity.h"

using GpioTest = BoardLayerTest;

// ---------------------------------------------------------------------------------------------
// GPIO.

TEST_F(GpioTest, NumbersAbove63AreNoGpioAndTouchNothing) {
    const u32 writes = gpio_model_output_writes(0) + gpio_model_output_writes(1) +
                       gpio_model_output_writes(2) + gpio_model_output_writes(3);
    gpio_set(64);
    gpio_clear(64);
    gpio_set(255);
    EXPECT_EQ(gpio_read(200), 0u);
    EXPECT_EQ(gpio_output_latch(64), 0u);
    EXPECT_EQ(gpio_model_output_writes(0) + gpio_model_output_writes(1) +
                  gpio_model_output_writes(2) + gpio_model_output_writes(3),
              writes);
}

TEST_F(GpioTest, OutputsKeepTheOtherPinsOfTheBankFromTheShadow) {
    // Bank 1's shadow starts at 0x0001; GPIO 17 and 18 are its bits 1 and 2.
    gpio_set(17);
    gpio_set(18);
    EXPECT_EQ(gpio_model_output_word(1), 0x0007);
    EXPECT_EQ(gpio_bank_for_tests(1)->out_shadow, 0x0007);
    gpio_clear(16);
    EXPECT_EQ(gpio_model_output_word(1), 0x0006);
    EXPECT_EQ(gpio_output_latch(17), 1u);
    EXPECT_EQ(gpio_output_latch(16), 0u);
    // The other banks kept their power-on shadows, written by the early set-up.
    EXPECT_EQ(gpio_model_output_word(0), 0x0040);
    EXPECT_EQ(gpio_model_output_word(2), 0x0000);
    EXPECT_EQ(gpio_model_output_word(3), 0x007F);
}

TEST_F(GpioTest, ReadGivesThePinLevelAnInputReadsTheOutsideWorld) {
    gpio_model_set_input(33, true);
    EXPECT_EQ(gpio_read(33), 1u);
    gpio_model_set_input(33, false);
    EXPECT_EQ(gpio_read(33), 0u);
    gpio_model_set_input(63, true);
    EXPECT_EQ(gpio_read(63), 1u);
}

TEST_F(GpioTest, InitWritesEveryShadowSetsControlBit1AndUnmasksTheGpioSource) {
    gpio_direction_out(20, true);
    gpio_irq_enable(2, true);
    board_regs_model_set_ctrl(0);
    irq2_mask_clear(IRQ2_BIT_GPIO);
    gpio_init();
    EXPECT_EQ(gpio_model_direction_word(1), 0x0010);
    EXPECT_EQ(gpio_model_enable_word(0), 0x0004);
    EXPECT_EQ(board_regs_model_ctrl() & BOARD_CTRL_GPIO_READY, BOARD_CTRL_GPIO_READY);
    EXPECT_EQ(irq2_model_mask() & IRQ2_BIT_GPIO, IRQ2_BIT_GPIO);
}

TEST_F(GpioTest, FixedGpios) {
    gpio_rf_ctrl_set();
    EXPECT_TRUE(gpio_model_output(2));
    EXPECT_EQ(gpio_rf_ctrl_latch(), 1u);
    gpio_rf_ctrl_clear();
    EXPECT_FALSE(gpio_model_output(2));
    gpio_audio_ctrl_clear();  // GPIO 5 is active low
    EXPECT_EQ(gpio_audio_ctrl_active(), 1u);
    gpio_audio_ctrl_set();
    EXPECT_EQ(gpio_audio_ctrl_active(), 0u);
    gpio_poll_start_set();
    EXPECT_TRUE(gpio_model_output(10));
    gpio_poll_start_clear();
    EXPECT_FALSE(gpio_model_output(10));
    gpio_set(11);
    gpio_aux_clear();
    EXPECT_FALSE(gpio_model_output(11));
    gpio_model_set_input(1, true);
    EXPECT_EQ(gpio_test_input_read(), 1u);
}

TEST_F(GpioTest, AudioStartClearsGpio5OnlyTheFirstTime) {
    gpio_audio_ctrl_set();
    u32 first = 2;
    bool done = false;
    run_in_thread([&] {
        gpio_audio_start_once();  // sleeps: the audio hardware settles
        first = gpio_output_latch(GPIO_AUDIO_CTRL);
        gpio_audio_ctrl_set();
        gpio_audio_start_once();
        done = true;
    });
    advance_ms(50);
    ASSERT_TRUE(done);
    EXPECT_EQ(first, 0u);
    EXPECT_TRUE(gpio_model_output(GPIO_AUDIO_CTRL));
}

// ---------------------------------------------------------------------------------------------
// Board registers.

TEST_F(GpioTest, ControlRegisterChangesAreReadModifyWrite) {
    board_regs_model_set_ctrl(0x00080810);  // bits the board sets itself (4, 11, 19)
    board_ctrl_codec_voice_set();
    board_ctrl_dsp_run_set();
    EXPECT_EQ(board_regs_model_ctrl(), 0x00082A10u);
    EXPECT_EQ(board_ctrl_codec_voice_read(), 1u);
    EXPECT_EQ(board_ctrl_pers_mode_read(), 1u);
    EXPECT_EQ(board_ctrl_uart2_select_read(), 1u);
    EXPECT_EQ(board_ctrl_otap_enable_read(), 0u);
    board_ctrl_dsp_run_clear();
    board_ctrl_codec_voice_clear();
    EXPECT_EQ(board_regs_model_ctrl(), 0x00080810u);
}

TEST_F(GpioTest, AuxiliaryRegisterFollowsItsShadow) {
    board_aux_ctrl_on();
    EXPECT_EQ(board_regs_model_aux(), 0x3);
    board_aux_ctrl_bit1_clear();
    EXPECT_EQ(board_regs_model_aux(), 0x1);
    board_aux_ctrl_off();
    EXPECT_EQ(board_regs_model_aux(), 0x0);
    board_aux_ctrl_bit1_set();
    EXPECT_EQ(board_regs_model_aux(), 0x2);
}

TEST_F(GpioTest, IndirectRegistersAndTheLimitOfRegister37) {
    run_in_thread([] {
        board_ireg_write(12, 0x1234);
        EXPECT_EQ(board_ireg37_write(256), 1u);
        EXPECT_EQ(board_ireg37_write(257), 0u);
    });
    EXPECT_EQ(board_regs_model_ireg(12), 0x1234);
    EXPECT_EQ(board_regs_model_ireg(37), 256);
    EXPECT_EQ(board_regs_model_ireg_writes(), 2u);
    EXPECT_EQ(board_ireg_read(), 256);
}

// ---------------------------------------------------------------------------------------------
// The supply switch.

TEST_F(GpioTest, SupplyStaysOnUntilItsLastUserLetsGo) {
    board_supply_init();
    board_supply_acquire(0x02);
    board_supply_acquire(0x10);
    EXPECT_TRUE(gpio_model_output(GPIO_SUPPLY));
    board_supply_release(0x02);
    EXPECT_TRUE(gpio_model_output(GPIO_SUPPLY));
    EXPECT_EQ(board_supply_in_use(), 1u);
    board_supply_release(0x10);
    EXPECT_FALSE(gpio_model_output(GPIO_SUPPLY));
    EXPECT_EQ(board_supply_in_use(), 0u);
}

TEST_F(GpioTest, DependentSwitchHoldsUserBit8OnceForAllItsUsers) {
    board_supply_init();
    board_supply_gps_acquire();
    board_supply_bt_acquire();
    EXPECT_TRUE(gpio_model_output(GPIO_SUPPLY));
    board_supply_acquire(BOARD_SUPPLY_USER_FPGA);
    board_supply_release(BOARD_SUPPLY_USER_FPGA);
    EXPECT_TRUE(gpio_model_output(GPIO_SUPPLY));  // bit 8 still held for both
    board_supply_gps_release();
    EXPECT_TRUE(gpio_model_output(GPIO_SUPPLY));
    board_supply_sub_release(BOARD_SUPPLY_SUB_BT);
    EXPECT_FALSE(gpio_model_output(GPIO_SUPPLY));
}

TEST_F(GpioTest, SaveReleaseAndRestoreBringBackTheSameUsers) {
    board_supply_init();
    board_supply_acquire(0x12);
    board_supply_save_release();
    EXPECT_FALSE(gpio_model_output(GPIO_SUPPLY));
    board_supply_restore();
    EXPECT_TRUE(gpio_model_output(GPIO_SUPPLY));
    board_supply_release(0x02);
    EXPECT_TRUE(gpio_model_output(GPIO_SUPPLY));  // user 4 came back too
    board_supply_release(0x10);
    EXPECT_FALSE(gpio_model_output(GPIO_SUPPLY));
}

TEST_F(GpioTest, SupplyUseBeforeInitIsRecordedAndStillWorks) {
    evlog_test_clear();
    board_supply_acquire(0x02);
    EXPECT_TRUE(recorded(BOARD_EVLOG_SUPPLY_ACQUIRE));
    EXPECT_TRUE(gpio_model_output(GPIO_SUPPLY));
    board_supply_init();  // releases every user
    EXPECT_FALSE(gpio_model_output(GPIO_SUPPLY));
    evlog_test_clear();
    board_supply_acquire(0x02);
    board_supply_shutdown();
    EXPECT_FALSE(gpio_model_output(GPIO_SUPPLY));
    EXPECT_EQ(evlog_test_count(), 0u);
    board_supply_release(0x02);  // after the shutdown: not initialised any more
    EXPECT_TRUE(recorded(BOARD_EVLOG_SUPPLY_RELEASE));
}

// ---------------------------------------------------------------------------------------------
// The product code.

struct VariantCase {
    const char *code;
    u32 variant;
    u32 digit9;
    u32 vrxl;
};
const VariantCase kVariantCases[] = {
    // product code        variant  digit 9  VRXL model
    {"VRXL4", 1, 0, 0},                 // shorter than 10: digit 9 reads 0
    {"VRXL4000N1AB", 1, 1, 2},          // exactly 12 characters
    {"VRXL4000N2AB1", 0, 2, 2},         // the number at 12 is 1
    {"VRXL4000N0AB2X", 1, 0, 0},        // the number at 12 is 2
    {"ABCD4000N1AB1", 0, 1, 0},         // another model
};

TEST_F(GpioTest, ProductCodeDecoding) {
    for (const VariantCase &c : kVariantCases) {
        SCOPED_TRACE(c.code);
        board_set_product_code(c.code);
        EXPECT_EQ(board_hw_variant(), c.variant);
        EXPECT_EQ(board_pc_digit9(), c.digit9);
        EXPECT_EQ(board_pc_digit9_is_1_or_2(), c.digit9 == 1 || c.digit9 == 2 ? 1u : 0u);
        EXPECT_EQ(board_is_vrxl_model(), c.vrxl);
        // Both variants of this board have band index 3, which both tables map to 2.
        EXPECT_EQ(board_rf_band(), 2u);
        EXPECT_EQ(board_rf_band_code(), 2u);
        EXPECT_EQ(board_variant_word2(), 2u);
    }
}

TEST_F(GpioTest, CharactersSevenAndEight) {
    board_set_product_code("VRXL400N\xE9");
    EXPECT_EQ(board_pc_chars_7_8(), 0x4EE9);
    EXPECT_EQ(board_pc_char7_is_n(), 1u);
    board_set_product_code("VRXL4000X");
    EXPECT_EQ(board_pc_char7_is_n(), 1u);  // computed once
    board_set_product_code("VRXL4\xF0\x41\x42");
    EXPECT_EQ(board_pc_chars_7_8(), 0x4200);  // beyond the end reads 0
}

TEST_F(GpioTest, AnUnknownVariantNumberIsFatalWithThatNumber) {
    board_set_product_code("VRXL4000N1AB3");
    EXPECT_EXIT(board_hw_variant(), testing::ExitedWithCode(EXIT_FATAL), fatal_text(3, 0));
}

TEST_F(GpioTest, ADigitNineOutsideTheTableIsFatalWithThatNumber) {
    board_set_product_code("VRXL4000N7");
    EXPECT_EXIT(board_pc_digit9(), testing::ExitedWithCode(EXIT_FATAL), fatal_text(7, 0));
}

TEST_F(GpioTest, AnEmptyProductCodeIsFatal) {
    board_set_product_code("");
    EXPECT_EXIT(board_hw_variant(), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}
