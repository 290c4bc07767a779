// callctl/instr_rf_tx.h: the transmitter test and adjustment commands of table B (CP task), typed
// by their console numbers:
//   30, 31     FPGA register 1 bits 30-31 := 1, 2;
//   114        the power value of the transmit channel's row (0..1023): read, or set (the first
//              set raises the power override flag);
//   115, 337   the row value of the channel's row (0..255);
//   304        the channel's frequency value (0..255), common to every row;
//   331, 332   the band's row bytes A and B of the channel's row (0..255);
//   326        the requested transmit level: read, or set (above 6: result 3, level kept);
//   330        the sequencer timers: 13 help lines, a read by id, a write by id;
//   296        the power control step test: level 4 := n, level 3 pulsed to 1023 and back, both 0
//              after 60 ms; the final reply [1] when every write succeeded, else [0]; result 2
//              on a board without level outputs 3 and 4;
//   373        64 ramp samples into the profile bank of the channel's row ("Writing TX ramp
//              coefficients to FPGA"); refused (4) while the transmitter is keyed for a test;
//   338        the synthesizer's (RF chip's) registers 0..125: 6 help lines; "r5" reads, "r5 1A2B"
//              writes (the test personality only: elsewhere result 4 with an event);
//   714        a DSP test selection (0..11, none: 0xFFFF); refused (4) while the transmitter is
//              keyed for a test.
// The values are the RF layer's calibration overrides of the current transmit channel; a set
// runs in the IO_HI task, which owns the channel, and rewrites the active bank at once. Without
// a transmit channel a read or a set answers result 4. A value outside the range answers 3.
//
// Calls: instr_rf_tx_register from the start-up wiring; the handlers in the CP task.
#pragma once
#include "console/cmdarg.h"

constexpr u32 INSTR_RF_TX_TIMER_LINES = 13;
extern const char *const kInstrRfTxTimerLines[INSTR_RF_TX_TIMER_LINES];

void instr_rf_tx_register(void);

// The synthesizer command's text: the register in at most three decimal digits, then the value
// in at most four hexadecimal characters (a leading 0x counts among them), blanks before each.
// How many of the two were found (0, 1 or 2); *reg and *value start at 0.
int instr_synth_scan(const char *text, unsigned *reg, unsigned *value);

// Event lines (aux1, aux2).
enum : s32 {
    // a test-only command outside the test personality (id, argument)
    INSTR_RF_TX_EVLOG_NOT_TEST = 18130,
    // a synthesizer register written from the console (register, value)
    INSTR_RF_TX_EVLOG_SYNTH_WRITE = 18131,
};
