// tests/platform/hw/board_models_test.cpp: the board's I/O models at register level: the
// secondary interrupt controller's cascade, GPIO edges, the serial peripheral controller's
// timing and routing, the converter's pipelined words, the accelerometer's FIFO and the loud
// failures of accesses the models do not expect.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/hw/accel_model.h"
#include "platform/hw/adc_model.h"
#include "platform/hw/board_models.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/irq2_model.h"
#include "platform/hw/lcd_model.h"
#include "platform/hw/regbus.h"
#include "platform/hw/spi_model.h"
#include "platform/kernel/kernel.h"

namespace {

class BoardModelsTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        kernel_init(KConfig{});
        board_models_attach();
    }
    void TearDown() override {
        board_models_detach();
        kernel_shutdown();
    }

    // A frame on the serial bus from the controller context: select, bytes, wait, read, release.
    static std::vector<u8> frame(u8 mode, u16 cs_selected, u16 cs_idle, std::vector<u8> tx) {
        reg_write32(SPI_MODEL_REG_MODE, 0);
        reg_write32(SPI_MODEL_REG_MODE, mode & 0xC0u);
        reg_write32(SPI_MODEL_REG_MODE, mode);
        reg_write32(SPI_MODEL_REG_CS, cs_selected);
        std::vector<u8> rx;
        for (size_t at = 0; at < tx.size(); at += SPI_MODEL_FIFO_BYTES) {
            const size_t n = std::min<size_t>(SPI_MODEL_FIFO_BYTES, tx.size() - at);
            for (size_t i = 0; i < n; ++i) {
                reg_write32(SPI_MODEL_REG_DATA, tx[at + i]);
            }
            kernel_advance_ns(n * spi_model_byte_ns(mode) + 1);
            EXPECT_EQ(reg_read32(SPI_MODEL_REG_STATUS), SPI_MODEL_STATUS_COMPLETE);
            for (size_t i = 0; i < n; ++i) {
                rx.push_back(static_cast<u8>(reg_read32(SPI_MODEL_REG_DATA)));
            }
        }
        reg_write32(SPI_MODEL_REG_CS, cs_idle);
        reg_write32(SPI_MODEL_REG_MODE, mode & 0x3Fu);
        reg_write32(SPI_MODEL_REG_MODE, 0);
        return rx;
    }
    static constexpr u16 IDLE = 0x0045;  // converter released, panel and accelerometer high
    static std::vector<u8> accel(std::vector<u8> tx) { return frame(0xC6, IDLE & ~0x40, IDLE, tx); }
    static std::vector<u8> adc(std::vector<u8> tx) { return frame(0x41, IDLE & ~0x01, IDLE, tx); }
};

}  // namespace

TEST_F(BoardModelsTest, SourcesLatchAndCascadeOnlyWhenLetThrough) {
    reg_write32(IRQ2_MODEL_REG_MASK, IRQ2_MODEL_SRC_GPIO);
    irq2_model_fire(IRQ2_MODEL_SRC_PANEL);  // masked: latched, no interrupt
    EXPECT_FALSE(kirq_pending(IRQ2_MODEL_VECTOR));
    reg_write32(IRQ2_MODEL_REG_MASK, IRQ2_MODEL_SRC_GPIO | IRQ2_MODEL_SRC_PANEL);
    EXPECT_TRUE(kirq_pending(IRQ2_MODEL_VECTOR));  // let through: the latched bit interrupts
    EXPECT_EQ(reg_read32(IRQ2_MODEL_REG_PENDING), IRQ2_MODEL_SRC_PANEL);
    EXPECT_EQ(reg_read32(IRQ2_MODEL_REG_PENDING), 0u);  // the read acknowledged it
}

TEST_F(BoardModelsTest, GpioEdgesOfEnabledInputsOnly) {
    reg_write32(IRQ2_MODEL_REG_MASK, IRQ2_MODEL_SRC_GPIO);
    reg_write32(gpio_model_enable_reg(1), 0x0006);     // lines 17 and 18
    reg_write32(gpio_model_direction_reg(1), 0x0004);  // 18 drives
    gpio_model_set_input(16, true);                    // not enabled
    gpio_model_set_input(18, true);                    // an output: the pin follows the latch
    EXPECT_EQ(reg_read32(gpio_model_pending_reg(1)), 0u);
    gpio_model_set_input(17, true);
    gpio_model_set_input(17, false);  // both edges latch the same bit
    EXPECT_TRUE(kirq_pending(IRQ2_MODEL_VECTOR));
    EXPECT_EQ(reg_read32(gpio_model_pending_reg(1)), 0x0002u);
    EXPECT_EQ(reg_read32(gpio_model_pending_reg(1)), 0u);
    reg_write32(gpio_model_data_reg(1), 0x0005);
    EXPECT_EQ(reg_read32(gpio_model_data_reg(1)), 0x0001u | 0x0004u);  // 16 outside, 18 latch
    EXPECT_EQ(gpio_model_output_word(1), 0x0005);
}

TEST_F(BoardModelsTest, ConverterAnswersTheWordBefore) {
    adc_model_set_mv(0, 1000);
    adc_model_set_mv(2, 3000);
    adc_model_set_mv(5, 4500);  // above the reference: full scale
    const std::vector<u8> rx = adc({2 << 3, 0, 5 << 3, 0, 0, 0});
    ASSERT_EQ(rx.size(), 6u);
    EXPECT_EQ(rx[0] << 8 | rx[1], 1365);  // input 0 first: round(1000 x 4095 / 3000)
    EXPECT_EQ(rx[2] << 8 | rx[3], 4095);
    EXPECT_EQ(rx[4] << 8 | rx[5], 4095);
    EXPECT_EQ(adc_model_conversions(2), 1u);
}

TEST_F(BoardModelsTest, ABurstArmsNoEventPerByteAndOnePollWaitsItsLineTime) {
    adc_model_set_mv(2, 3000);
    reg_write32(SPI_MODEL_REG_MODE, 0);
    reg_write32(SPI_MODEL_REG_MODE, 0x41 & 0xC0u);
    reg_write32(SPI_MODEL_REG_MODE, 0x41);
    reg_write32(SPI_MODEL_REG_CS, IDLE & ~0x01);
    const u64 next_event = khw_next_event_ns();
    const u64 t0 = khw_now_ns();
    for (u32 i = 0; i < SPI_MODEL_FIFO_BYTES; ++i) {
        reg_write32(SPI_MODEL_REG_DATA, i % 2 == 0 ? 2 << 3 : 0);
    }
    EXPECT_EQ(khw_next_event_ns(), next_event) << "the line is not stepped byte by byte";
    EXPECT_EQ(spi_model_bytes(), 0u);
    EXPECT_EQ(reg_read32(SPI_MODEL_REG_STATUS), SPI_MODEL_STATUS_COMPLETE);
    EXPECT_EQ(khw_now_ns(), t0 + SPI_MODEL_FIFO_BYTES * spi_model_byte_ns(0x41))
        << "one poll spends the burst's line time";
    EXPECT_EQ(spi_model_bytes(), u64{SPI_MODEL_FIFO_BYTES});
    std::vector<u8> rx;
    for (u32 i = 0; i < SPI_MODEL_FIFO_BYTES; ++i) {
        rx.push_back(static_cast<u8>(reg_read32(SPI_MODEL_REG_DATA)));
    }
    EXPECT_EQ(rx[2] << 8 | rx[3], 4095) << "the converter took the burst's words in order";
    EXPECT_EQ(adc_model_conversions(2), 7u) << "each word answers the one before";
    reg_write32(SPI_MODEL_REG_CS, IDLE);
    reg_write32(SPI_MODEL_REG_MODE, 0);
}

TEST_F(BoardModelsTest, AccelerometerStreamsSamplesThroughItsFifo) {
    EXPECT_EQ(accel({0x80, 0})[1], ACCEL_MODEL_DEVICE_ID);
    accel({0x38, 0x96});  // stream mode, watermark 22
    accel({0x2C, 0x0A});  // 100 Hz
    accel_model_feed({{10, -20, 250}, {11, -21, 251}, {12, -22, 252}});
    accel({0x2D, 0x08});  // measure
    kernel_advance_ms(50);  // five samples: three fed, then the last one again
    EXPECT_EQ(accel({0xB9, 0})[1], 5);
    const std::vector<u8> s = accel({0xF2, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(static_cast<s16>(s[1] | s[2] << 8), 10);
    EXPECT_EQ(static_cast<s16>(s[3] | s[4] << 8), -20);
    EXPECT_EQ(static_cast<s16>(s[5] | s[6] << 8), 250);
    EXPECT_EQ(accel({0xB9, 0})[1], 4);
    EXPECT_EQ(accel({0xB0, 0})[1], 0x80);  // data ready, under the watermark
    kernel_advance_ms(400);                // 40 more: the FIFO overruns
    EXPECT_EQ(accel({0xB9, 0})[1], 32);
    EXPECT_EQ(accel({0xB0, 0})[1], 0x80 | 0x02 | 0x01);
    EXPECT_EQ(accel({0xB0, 0})[1], 0x80 | 0x02);  // overrun cleared by the read
    // A multi-byte write of the thresholds lands register by register.
    accel({0x61, 0x20, 0x20, 0x80, 0x0A, 0x02, 0x01, 0xFF, 0x05, 0x14, 0x07});
    EXPECT_EQ(accel_model_reg(0x21), 0x20);
    EXPECT_EQ(accel_model_reg(0x2A), 0x07);
}

TEST_F(BoardModelsTest, IndirectRegistersAreBusyFor25Us) {
    reg_write32(BOARD_REGS_MODEL_IREG_DATA, 0x1234);
    reg_write32(BOARD_REGS_MODEL_IREG_INDEX, 37);
    EXPECT_EQ(board_regs_model_ireg(37), 0x1234);
    EXPECT_DEATH(reg_read32(BOARD_REGS_MODEL_IREG_DATA), "25 us");
    kernel_advance_ns(BOARD_REGS_MODEL_IREG_BUSY_NS);
    EXPECT_EQ(reg_read32(BOARD_REGS_MODEL_IREG_DATA), 0x1234u);
}

TEST_F(BoardModelsTest, LevelRegistersHoldEightBitLevels) {
    EXPECT_EQ(reg_read32(BOARD_REGS_MODEL_KEYPAD_LEVEL), 0u);
    reg_write32(BOARD_REGS_MODEL_KEYPAD_LEVEL, 128);
    reg_write32(BOARD_REGS_MODEL_INDICATOR_LEVEL, 25);
    EXPECT_EQ(reg_read32(BOARD_REGS_MODEL_KEYPAD_LEVEL), 128u);
    EXPECT_EQ(board_regs_model_keypad_level(), 128);
    EXPECT_EQ(board_regs_model_indicator_level(), 25);
    EXPECT_EQ(board_regs_model_level_writes(), 2u);
    EXPECT_DEATH(reg_write32(BOARD_REGS_MODEL_INDICATOR_LEVEL, 0x100), "8-bit levels");
    EXPECT_DEATH(reg_write8(BOARD_REGS_MODEL_KEYPAD_LEVEL, 1), "32-bit");
    EXPECT_DEATH(reg_read32(BOARD_REGS_MODEL_KEYPAD_LEVEL + 4), "");  // 0x800001C0: no register
}

TEST_F(BoardModelsTest, UnexpectedAccessesFailLoudly) {
    EXPECT_DEATH(
        {
            reg_write32(SPI_MODEL_REG_DATA, 0x55);
            kernel_advance_ms(1);
            (void)reg_read32(SPI_MODEL_REG_STATUS);  // the byte reaches the line's far end
        },
        "no device addressed");
    EXPECT_DEATH(adc({0x01, 0}), "bits outside 3-5");
    EXPECT_DEATH(frame(0x43, IDLE & ~0x04, IDLE, {0x10}), "leading byte");
    EXPECT_DEATH(frame(0x43, IDLE & ~0x04, IDLE, {0x02, 0x99}), "unknown command");
    EXPECT_DEATH(frame(0x43, IDLE & ~0x04, IDLE, {0x08}), "shorter than 1000 us");
    EXPECT_DEATH(frame(0x43, IDLE & ~0x04, IDLE, {0x01, 0x30}), "exactly one port");
    EXPECT_DEATH(accel({0x00, 0x12}), "read-only");
    EXPECT_DEATH(reg_read32(gpio_model_enable_reg(0)), "write only");
    EXPECT_DEATH(reg_read16(IRQ2_MODEL_REG_MASK), "32-bit");
    EXPECT_DEATH(
        {
            reg_write32(SPI_MODEL_REG_MODE, 0xC6);
            reg_write32(SPI_MODEL_REG_CS, IDLE & ~0x40);
            for (int i = 0; i < 18; ++i) {
                reg_write32(SPI_MODEL_REG_DATA, 0x80);
            }
        },
        "full transmit FIFO");
}
