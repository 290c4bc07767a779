// platform/hw/gpio_model.h: the 64 general-purpose I/O lines in four banks of 16. Each bank has
// four 32-bit registers (the low 16 bits used, bit n = line 16 x bank + n):
//
//   bank  enable      data        direction   pending
//   0     0x80000180  0x80000184  0x80000188  0x8000018C
//   1     0x80000150  0x80000154  0x80000158  0x8000015C
//   2     0x80000170  0x80000174  0x80000178  0x8000017C
//   3     0x80000160  0x80000164  0x80000168  0x8000016C
//
// - data: a write sets the output latch; a read gives the pin levels: the latch where the
//   direction bit is set (the pin drives), the level from outside elsewhere.
// - enable (interrupt enable) and direction: write only; a read fails the test.
// - pending: read only; a read returns the latched edges and clears them.
// Any access other than 32 bits fails the test.
//
// An edge (either way) of an input pin whose enable bit is set latches its pending bit and fires
// the GPIO source (0x20) of the secondary interrupt controller (irq2_model.h).
//
// Calls: registers from the simulated processor; attach after irq2_model_attach.
#pragma once
#include "platform/types.h"

constexpr u32 GPIO_MODEL_LINES = 64;
constexpr u32 GPIO_MODEL_BANKS = 4;
constexpr u32 gpio_model_enable_reg(u32 bank) {
    return bank == 0 ? 0x80000180 : bank == 1 ? 0x80000150 : bank == 2 ? 0x80000170 : 0x80000160;
}
constexpr u32 gpio_model_data_reg(u32 bank) { return gpio_model_enable_reg(bank) + 4; }
constexpr u32 gpio_model_direction_reg(u32 bank) { return gpio_model_enable_reg(bank) + 8; }
constexpr u32 gpio_model_pending_reg(u32 bank) { return gpio_model_enable_reg(bank) + 12; }

// Power-on: latches, enables, directions and pending all 0; every outside level low.
void gpio_model_attach(void);
void gpio_model_detach(void);

// ----------------------------------------------------------------------------------------------
// For tests.

// The level the outside world puts on a line (0 or 1); an edge on an enabled input fires as
// above. Lines above 63 fail the test.
void gpio_model_set_input(u32 line, bool high);
// The output latch of a line (what the data register was last written with), and of a bank.
bool gpio_model_output(u32 line);
u16 gpio_model_output_word(u32 bank);
// The level on the pin as the data register reads it.
bool gpio_model_level(u32 line);
u16 gpio_model_enable_word(u32 bank);
u16 gpio_model_direction_word(u32 bank);
// Times the data register of a bank was written since attach.
u32 gpio_model_output_writes(u32 bank);
