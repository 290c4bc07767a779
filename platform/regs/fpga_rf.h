// platform/regs/fpga_rf.h: the RF section's FPGA as its driver (radio_hw/fpga.h) and its model
// (platform/hw/fpga_rf/fpga_rf_model.h) both name it.
//
// Address map:
//   0x80000C00 + 4r   direct register r (0..15), 32 bits
//   0x80000800 + 64b + 4r   bank b (0..15), register r (0..15): write-only; reads answer 0
// The bank window lies 1024 bytes below the register window. Interrupt 14 rises on a new
// sequencer event while the event enables (registers 8 and 9) are set.
#pragma once
#include "platform/types.h"

constexpr u32 FPGA_REG_BASE = 0x80000C00;
constexpr u32 FPGA_BANK_BASE = FPGA_REG_BASE - 1024;
constexpr u32 FPGA_REGS = 16;
constexpr u32 FPGA_BANKS = 16;
constexpr u32 FPGA_BANK_REGS = 16;
constexpr u32 FPGA_VECTOR = 14;

constexpr u32 fpga_reg_addr(u32 reg) { return FPGA_REG_BASE + 4 * reg; }
constexpr u32 fpga_bank_addr(u32 bank, u32 reg) {
    return FPGA_BANK_BASE + 4 * (FPGA_BANK_REGS * bank + reg);
}

// Direct registers by number.
enum : u32 {
    FPGA_R_CONTROL = 0,     // power and start-up (0, 1, 7), power mode (4, 5), IF select (8),
                            // test field (12-15), power control lines (24-29, below)
    FPGA_R_TX_SEQ = 1,      // run 0, power-up 1, transmit 2, go 3, transmit slot 4-6, 8, strobes 9-10
    FPGA_R_TX_STATUS = 2,   // transmit sequencer state 0-2, flags 4-7 and 12
    FPGA_R_TX_EVENT = 3,    // transmit event pending; read clears
    FPGA_R_FRONT_END = 4,   // front-end controls, receive slot 4-6, level output 2 in 16-23
    FPGA_R_RX_STATUS = 5,   // receive sequencer state 0-2, flags 4-7 and 12
    FPGA_R_RX_EVENT = 6,    // receive event pending; read clears
    FPGA_R_DAC = 7,         // write: serial level DAC word; read bit 31: port ready
    FPGA_R_EVENT_EN_A = 8,
    FPGA_R_EVENT_EN_B = 9,
    FPGA_R_CHIP = 10,       // write: RF chip word (register << 16 | value); read bit 30: busy
    FPGA_R_SYNTH = 11,      // synthesizer and reference controls; 12-13 reference select
    FPGA_R_FE_WORD = 12,    // front-end word
    FPGA_R_NCO = 13,        // receive NCO offset word 0-15, front-end word B 16-31
};

// Register 0 bits 24-29: the power control lines the FPGA drives for the RF section and the
// transmitter, one bit a pin, the pin's level. DIG_FCL_INH is driven as the complement of
// DIG_SYN_EN. At power-on the supplies, the synthesizers, the receiver and the transmitter are
// enabled and nothing is inhibited or powered down; register 0's other bits are 0.
constexpr u32 FPGA_LINE_3V0_AN_EN = 1u << 24;          // high: the analogue 3.0 V supply on
constexpr u32 FPGA_LINE_SYN_EN = 1u << 25;             // high: the synthesizers on
constexpr u32 FPGA_LINE_RX_EN = 1u << 26;              // high: the receiver on
constexpr u32 FPGA_LINE_TX_EN = 1u << 27;              // high: the transmitter on
constexpr u32 FPGA_LINE_TX_INH = 1u << 28;             // high: the transmitter inhibited
constexpr u32 FPGA_LINE_CDC_RX_ADC_PWR_DWN = 1u << 29; // high: the codec's receive ADC powered down
constexpr u32 FPGA_LINES_MASK = 0x3Fu << 24;
constexpr u32 FPGA_LINES_POWER_ON = FPGA_LINE_3V0_AN_EN | FPGA_LINE_SYN_EN | FPGA_LINE_RX_EN |
                                    FPGA_LINE_TX_EN;

constexpr u32 FPGA_DAC_READY = 1u << 31;  // register 7
constexpr u32 FPGA_CHIP_BUSY = 1u << 30;  // register 10
constexpr u32 FPGA_EVENT_ENABLES = 0x1F;  // registers 8 and 9 after start-up

// Status registers 2 and 5: sequencer state in bits 0-2; bit 12 the flags are valid; bit 4 lock;
// bit 5 the sequencer enable.
constexpr u32 FPGA_ST_STATE_MASK = 0x7;
constexpr u32 FPGA_ST_LOCK = 1u << 4;
constexpr u32 FPGA_ST_SEQ_ENABLE = 1u << 5;
constexpr u32 FPGA_ST_VALID = 1u << 12;

// Bank register 15 of a channel image: tag in bits 24-31, kind in bits 22-23.
constexpr u32 FPGA_IMAGE_TAG_WRITING = 0xF0;
constexpr u32 FPGA_IMAGE_TAG_COMPLETE = 0x2A;
constexpr u32 FPGA_IMAGE_KIND_RX = 1;
constexpr u32 FPGA_IMAGE_KIND_TX = 2;

// Sequencer timing values in bank 0 registers 4-13 count ticks of 12.288 MHz.
constexpr u32 FPGA_TICKS_PER_MS = 12288;
