// callctl/instr_rf_test.h: RF and synthesizer test commands of table B (CP task):
//   63, 64   the last received signal strength (s16);
//   72       the lock-detect text: "000", then characters 1 to 3 from FPGA register 5 bits 5 to 7
//            while its sequencer state reads 2, and characters 1 and 2 from register 2 bits 5
//            and 6 while that state reads 2;
//   335 b    FPGA register 0: b 1 sets bit 30, b 0 sets bit 31;
//   375 b    FPGA register 4 bit 24 := b;
//   382      FPGA register 4 bit 15 := 0;
//   390 b    FPGA register 4 bits 28-29 := 1 (b 1) or 2 (b 0);
//   391      DSP value 77 (s16);   411  DSP value 146 (u16).
// Any other parameters answer 3.
//
// Calls: instr_rf_test_register from the start-up wiring; the handlers in the CP task.
#pragma once
#include "console/cmdarg.h"

void instr_rf_test_register(void);
