// platform/hw/board_regs_model.h: the board's small control registers (32-bit accesses only):
//
//   0x80000198  board control     read and write, 32 bits; power-on value
//                                 BOARD_REGS_MODEL_CTRL_POWER_ON (bit 4 set: the board's strap).
//                                 Bit 9 is the DSP's run line (DIG_DSP_RST: clear holds the
//                                 DSP in reset); bits 13 (DIG_CDC_VCE_PDN), 14 (DIG_MMI_RESET)
//                                 and 16 (BT_WIFI_CLK_EN) are power control lines, set for on,
//                                 which the model only holds
//   0x800001B0  indirect index    write only: stores the data register's value into the
//                                 indirect register of that number (0..255); the write starts a
//                                 25 us busy time, and any access to the pair during it fails
//                                 the test
//   0x800001B4  indirect data     read and write, low 16 bits: a write holds the value for the
//                                 next index write; a read gives the indirect register last
//                                 addressed
//   0x800001B8  auxiliary control write only, bits 0 and 1; reads fail the test
//   0x800001BC  keypad backlight  read and write, low 8 bits: the backlight's duty, 0 dark to
//                                 255 full; a value above 255 fails the test; power-on 0
//   0x800001C4  indicator level   the indicators' brightness, as 0x800001BC
//   0x800001D8  revision          read only, low 16 bits: the board's revision word
//
// Calls: registers from the simulated processor; attach after kernel_init.
#pragma once
#include "platform/types.h"

constexpr u32 BOARD_REGS_MODEL_CTRL = 0x80000198;
constexpr u32 BOARD_REGS_MODEL_IREG_INDEX = 0x800001B0;
constexpr u32 BOARD_REGS_MODEL_IREG_DATA = 0x800001B4;
constexpr u32 BOARD_REGS_MODEL_AUX = 0x800001B8;
constexpr u32 BOARD_REGS_MODEL_KEYPAD_LEVEL = 0x800001BC;
constexpr u32 BOARD_REGS_MODEL_INDICATOR_LEVEL = 0x800001C4;
constexpr u32 BOARD_REGS_MODEL_REVISION = 0x800001D8;
constexpr u32 BOARD_REGS_MODEL_CTRL_POWER_ON = 0x00000010;
constexpr u64 BOARD_REGS_MODEL_IREG_BUSY_NS = 25'000;
constexpr u16 BOARD_REGS_MODEL_REVISION_POWER_ON = 0x0A31;

void board_regs_model_attach(void);
void board_regs_model_detach(void);

// ----------------------------------------------------------------------------------------------
// For tests.
u32 board_regs_model_ctrl(void);
void board_regs_model_set_ctrl(u32 value);  // as the board's straps and signals set it
u16 board_regs_model_aux(void);
u16 board_regs_model_ireg(u32 index);       // index 0..255
u32 board_regs_model_ireg_writes(void);
void board_regs_model_set_revision(u16 value);
u8 board_regs_model_keypad_level(void);
u8 board_regs_model_indicator_level(void);
u32 board_regs_model_level_writes(void);    // writes to either level register since attach
// Called after every write that changes a level register (from the writing thread); null stops it.
void board_regs_model_set_level_observer(void (*observer)(void));
