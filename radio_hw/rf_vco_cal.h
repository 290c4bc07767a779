// radio_hw/rf_vco_cal.h: the transmit VCO sensitivity: a piecewise-linear table of 8 points (x the
// frequency in Hz, y the sensitivity in Hz per converter count), kept in NV items 49 (8 x u32
// frequencies) and 50 (8 x u16 sensitivities), both big-endian, and its report to the radio
// services at start: message RF_MSG_VCO_CAL_REPORT (0x0C36) to the PERS task with one byte, 0 when
// the squelch threshold tables fell back to their built-in defaults, else 1 for success or 0 for
// failure.
//
// Calls: rf_vco_cal_start and rf_vco_cal_load from the CP task at start; rf_tx_sensitivity from
// any task (the synthesizer's transmit tune in IO_HI).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId RF_MSG_VCO_CAL_REPORT = 0x0C36;
constexpr u32 RF_VCO_POINTS = 8;
constexpr u32 RF_NV_VCO_FREQS = 49;
constexpr u32 RF_NV_VCO_SENS = 50;

// Runs the calibration at start and reports its result.
void rf_vco_cal_start(void);
// The transmit VCO deviation calibration (n: the test's step count, unused here): this radio
// calibrates at 145,640,000 Hz, records that frequency and reports (0, the frequency) through
// done at once.
constexpr u32 RF_TX_DEV_CAL_HZ = 145'640'000;
using RfTxDevCalDone = void (*)(u32 status, u32 value);
void rf_tx_dev_cal(RfTxDevCalDone done, u32 n);
u32 rf_tx_dev_cal_frequency(void);  // 0 before the first calibration
// Builds the table from NV items 49 and 50 and reports success.
void rf_vco_cal_load(void);
// The table's value at f as 16 bits (0xFFFF at most); 0 before the table is built.
u16 rf_tx_sensitivity(u32 f);
// The 8 sensitivities of the table (0 before it is built).
void rf_tx_sensitivity_get(u16 values[RF_VCO_POINTS]);
