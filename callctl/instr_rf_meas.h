// callctl/instr_rf_meas.h: the averaged receive measurements of table B (CP task):
//   313 ref   the level check: 50 readings of the receive level field, 10 ms apart; the answer
//             (tagged 29) is the mean in level units and ref less the DSP's reference reading,
//             or 4 when the DSP cannot give it;
//   378       the mean of 50 DSP readings of command 43, at once;
//   387       the level average: 50 DSP level readings, 10 ms apart; the answer is their mean.
// The level check and the level average share one averager: while either runs, a second 313 or
// 387 answers 4. The pacing timer only posts to the CP task, which takes every reading.
//
// Calls: instr_rf_meas_register from the start-up wiring; the handlers in the CP task.
#pragma once
#include "console/cmdarg.h"

constexpr u32 INSTR_MEAS_READINGS = 50;
constexpr u32 INSTR_MEAS_PERIOD_MS = 10;

void instr_rf_meas_register(void);
u8 instr_rf_meas_running(void);  // for tests: a level check or level average is under way
