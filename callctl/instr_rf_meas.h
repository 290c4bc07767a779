// callctl/instr_rf_meas.h: the averaged receive measurements of table B (CP task):
//   313 ref   the level check: 50 readings of the receive level field, 10 ms apart; the answer
//             (tagged 29) is the mean in millivolts and ref less the DSP's reference reading,
//             or 4 when the DSP cannot give it;
//   378       the mean of 50 DSP readings of command 43, at once;
//   387       the level average: 50 DSP level readings, 10 ms apart; the answer is their mean.
//   117 f [c [n]] the receive tuning sweep on frequency f (50 MHz to 1 GHz): a coarse pass over
//             the tuning settings 0, 5, ... 255 and a fine pass of one step over the 21 settings
//             around the best one, each setting's c (coarse) or n (fine) DSP readings of command
//             43 (10 each when not given) averaged, one setting every 10 ms; the best setting is
//             left in use and the final reply (tagged 49) is (best setting, its mean).
// The level check and the level average share one averager: while either runs, a second 313 or
// 387 answers 4. The pacing timer only posts to the CP task, which takes every reading.
//
// Calls: instr_rf_meas_register from the start-up wiring; the handlers in the CP task.
#pragma once
#include "console/cmdarg.h"

constexpr u32 INSTR_MEAS_READINGS = 50;
constexpr u32 INSTR_MEAS_PERIOD_MS = 10;
constexpr u32 INSTR_SWEEP_SAMPLES = 10;
constexpr u32 INSTR_SWEEP_LOW_HZ = 50'000'000;
constexpr u32 INSTR_SWEEP_HIGH_HZ = 1'000'000'000;
constexpr u32 INSTR_SWEEP_COARSE_STEP = 5;
constexpr u32 INSTR_SWEEP_FINE_HALF = 10;

// Event lines (aux1, aux2).
enum : s32 {
    INSTR_SWEEP_EVLOG_TUNE = 18241,  // the sweep's tune reported a problem (code, problem); it goes on
};

void instr_rf_meas_register(void);
u8 instr_rf_meas_running(void);  // for tests: a level check or level average is under way
u8 instr_sweep_running(void);    // for tests: a tuning sweep is under way
