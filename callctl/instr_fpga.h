// callctl/instr_fpga.h: raw access to the RF section's FPGA registers from the console (table B,
// CP task), past the register shadow the RF section keeps (a write here does not update it):
//   500 r [b]     reads register r of bank b (absent or -1: the direct registers) and sends
//                 "FPGA_REG[%2u:%2u] -> 0x%04X : 0x%08X" (register, bank, the address's low 16
//                 bits, value) ahead of an empty final answer;
//   501 r v [b]   writes v and sends the same line with the whole address;
//   507 [n]       bits 0-7 of register 11: read, or bit 8 set and the low byte := n.
// A bank outside -1..16 or a register outside 0..16 answers 3 with nothing read or written; so
// does an address with no register behind it. Bank 16 reaches the direct registers, and register
// 16 of a bank register 0 of the next one.
//
// Calls: instr_fpga_register from the start-up wiring; the handlers in the CP task.
#pragma once
#include "console/cmdarg.h"

// The address of register reg of bank (-1: the direct registers), 0 when either is out of range.
u32 instr_fpga_reg_address(s32 bank, s32 reg);

void instr_fpga_register(void);
