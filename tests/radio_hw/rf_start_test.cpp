// tests/radio_hw/rf_start_test.cpp: the receive and transmit slot pairs and the power modes
// against the FPGA's model.
#include "radio_hw/rf_start.h"

#include <gtest/gtest.h>

#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "tests/board/board_layer_fixture.h"

namespace {

class RfStartTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        fpga_banks_reset();
    }
};

TEST_F(RfStartTest, ImageWritesAlternateBetweenTheTwoBanksOfAPair) {
    ASSERT_EQ(rf_rx_slots_init(), 1u);
    u32 bank0 = 0, bank1 = 0;
    ASSERT_EQ(rf_rx_slot_bank(0, &bank0), 1u);
    ASSERT_EQ(rf_rx_slot_bank(1, &bank1), 1u);
    ASSERT_NE(bank0, 0u);
    ASSERT_NE(bank0, bank1);
    EXPECT_EQ(rf_rx_slot_bank(2, &bank0), 0u);
    ASSERT_EQ(rf_rx_slot_bank(0, &bank0), 1u);
    EXPECT_EQ(fpga_rf_model_bank(bank0, 15), 0xF0u << 24 | 1u << 22) << "kind 1, being written";

    FpgaImage first{}, second{};
    first[3] = 0x1111;
    second[3] = 0x2222;
    first[15] = second[15] = 0xF0u << 24 | 1u << 22;
    ASSERT_EQ(rf_rx_image_write(first), 1u);
    EXPECT_EQ(fpga_read_field(FPGA_R_FRONT_END, 3, 4), 1u);
    ASSERT_EQ(rf_rx_image_write(second), 1u);
    EXPECT_EQ(fpga_read_field(FPGA_R_FRONT_END, 3, 4), 0u);
    EXPECT_EQ(fpga_rf_model_bank(bank1, 3), 0x1111u) << "the first image, now the spare";
    EXPECT_EQ(fpga_rf_model_bank(bank0, 3), 0x2222u) << "the second image, active";
    EXPECT_EQ(fpga_rf_model_bank(bank0, 15) >> 24, FPGA_IMAGE_TAG_COMPLETE);

    // Field writes go to the active bank and the caller's image together.
    FpgaImage copy{};
    ASSERT_EQ(rf_rx_active_set_field(14, 8, 0, 0x5A, copy), 1u);
    EXPECT_EQ(fpga_rf_model_bank(bank0, 14) & 0xFF, 0x5Au);
    EXPECT_EQ(copy[14], 0x5Au);

    // A pair without banks refuses, and bank 0 is left alone.
    rf_rx_slots_free();
    const u32 bank0_r15 = fpga_rf_model_bank(0, 15);
    EXPECT_EQ(rf_rx_image_write(first), 0u);
    EXPECT_EQ(rf_rx_active_set_field(14, 8, 0, 1, nullptr), 0u);
    EXPECT_EQ(fpga_rf_model_bank(0, 15), bank0_r15);
    EXPECT_EQ(fpga_rf_model_bank(0, 0), 0u);
}

TEST_F(RfStartTest, TransmitPairSwapsRegisterOneAndTheImageCarriesItsOwnTag) {
    ASSERT_EQ(rf_tx_slots_init(), 1u);
    RfTxImageRecord record{};
    record.values = RfTxImageValues{.tag = 0x11, .row_value = 0x22, .row_a = 0x33, .row_b = 0x44,
                                    .freq_value = 0x55, .spare = {0x66, 0x77, 0x88},
                                    .power_value = 0x3FF, .ramp_bank = 0x9};
    FpgaImage image{};
    rf_tx_image_build(&record, image);
    EXPECT_EQ(image[12], 0x9u << 28 | 0x3FFu << 16 | 0x44u << 8 | 0x33u);
    EXPECT_EQ(image[13] & 0xFFFF, 0x8855u);
    EXPECT_EQ(image[14] & 0xFFFF, 0x2211u);
    EXPECT_EQ(image[11] & 0xFFFF, 0x7766u);
    EXPECT_EQ(image[15] >> 22, FPGA_IMAGE_TAG_COMPLETE << 2 | FPGA_IMAGE_KIND_TX);
    ASSERT_EQ(rf_tx_image_write(image), 1u);
    EXPECT_EQ(fpga_read_field(FPGA_R_TX_SEQ, 3, 4), 1u);
    u32 bank = 0;
    rf_tx_slot_bank(1, &bank);
    EXPECT_EQ(fpga_rf_model_bank(bank, 12), image[12]);
    EXPECT_EQ(fpga_rf_model_bank(bank, 15) >> 24, FPGA_IMAGE_TAG_COMPLETE);
}

TEST_F(RfStartTest, PowerModeReadsBackFromRegisterZero) {
    struct Case {
        u32 bits;
        s32 mode;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{2, 0}}) {
        fpga_write_field(FPGA_R_CONTROL, 2, 4, c.bits);
        EXPECT_EQ(rf_power_mode_get(), c.mode) << "bits " << c.bits;
    }
    // Already in mode 0: answered at once, the hardware untouched.
    fpga_write_field(FPGA_R_CONTROL, 32, 0, 0x123);
    EXPECT_EQ(rf_power_to_normal(0, nullptr), RF_PMODE_DONE);
    EXPECT_EQ(fpga_rf_model_reg(FPGA_R_CONTROL), 0x123u);
    int channel = 0;
    EXPECT_EQ(rf_power_to_normal(1, &channel), RF_PMODE_REFUSED);
    EXPECT_EQ(rf_power_mode_set(3), 0u);
}

}  // namespace
