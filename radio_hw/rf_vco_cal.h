// radio_hw/rf_vco_cal.h: the transmit VCO sensitivity: a piecewise-linear table of 8 points (x the
// frequency in Hz, y the sensitivity in Hz per converter count), kept in NV items 49 (8 x u32
// frequencies) and 50 (8 x u16 sensitivities), both big-endian, and its report to the radio
// services at start: message RF_MSG_VCO_CAL_REPORT (0x0C36) to the PERS task with one byte, 0 when
// the squelch threshold tables fell back to their built-in defaults, else 1 for success or 0 for
// failure.
//
// Calls: rf_vco_cal_start and rf_vco_cal_load from the CP task at start; rf_tx_sensitivity from
// any task (the synthesizer's transmit tune in IO_HI). The start's steps post to the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId RF_MSG_VCO_CAL_REPORT = 0x0C36;
constexpr u32 RF_VCO_POINTS = 8;
constexpr u32 RF_NV_VCO_FREQS = 49;
constexpr u32 RF_NV_VCO_SENS = 50;

// Database 0 fields: the nine calibration frequencies (u32) and the eight reference
// sensitivities used when NV item 50 cannot be read (u16).
constexpr u32 RF_CFG_VCO_CAL_FREQS = 0x002B03;
constexpr u32 RF_CFG_VCO_CAL_REFS = 0x002B05;
constexpr u32 RF_VCO_CAL_STEPS = RF_VCO_POINTS + 1;
constexpr u32 RF_VCO_CAL_ADC_CHANNEL = 3;
constexpr u32 RF_VCO_CAL_READS = 20;
constexpr u32 RF_VCO_CAL_SETTLE_MS = 20;
constexpr u32 RF_VCO_CAL_RETRY_MS = 1000;
constexpr u8 RF_VCO_CAL_TOLERANCE = 10;          // percent, the start's request
constexpr u8 RF_VCO_CAL_TOLERANCE_DEFAULT = 35;  // without NV item 50
// Status of a procedure.
enum : u32 {
    RF_VCO_CAL_OK = 0,
    RF_VCO_CAL_NO_DB = 1,       // database 0 is not open
    RF_VCO_CAL_SEQ_OFF = 2,     // the transmit sequencer's enable bit was clear at a measurement
    RF_VCO_CAL_NO_RECORD = 3,   // the record was missing at a measurement
};
// The record of one procedure (what its callback sees).
struct RfVcoCalRecord {
    u32 freqs[RF_VCO_CAL_STEPS];
    u16 readings[RF_VCO_CAL_STEPS];
    u32 midpoints[RF_VCO_POINTS];
    u16 refs[RF_VCO_POINTS];
    u16 sens[RF_VCO_POINTS];
    u8 tolerance;
    u8 nv_read;
    u8 point;
};
using RfVcoCalDone = void (*)(u32 status, u8 ok, const RfVcoCalRecord *record);
// Event lines of the procedure (aux1, aux2).
enum : s32 {
    RF_VCO_EVLOG_NO_CHANNEL = 95,  // the test channel could not be taken
    RF_VCO_EVLOG_TAKEOVER = 256,   // a request while one runs: the new callback takes over
    RF_VCO_EVLOG_RECORD = 260,     // a record was still there at a request
    RF_VCO_EVLOG_LOAD_BUSY = 367,  // the table loaded while a procedure holds a record
    RF_VCO_EVLOG_CHAN_9 = 386,     // the test channel answered 9, 10, 8 or a status (code, status)
    RF_VCO_EVLOG_CHAN_10 = 387,
    RF_VCO_EVLOG_CHAN_8 = 388,
    RF_VCO_EVLOG_CHAN_STATUS = 389,
    RF_VCO_EVLOG_SETTLED = 392,    // the settling time ended without a record
    RF_VCO_EVLOG_IDLE_9 = 427,     // the release answered 9, 10, 8 or a status (code, status)
    RF_VCO_EVLOG_IDLE_10 = 428,
    RF_VCO_EVLOG_IDLE_8 = 429,
    RF_VCO_EVLOG_IDLE_STATUS = 430,
};
// Measures the sensitivity over the nine frequencies in IO_HI and calls done once with (status,
// ok, record); ok is 1 only when every slope lies within tolerance percent of its reference.
// On a synthesizer of kind B done is called at once with (0, 1, a zeroed record). Any task.
void rf_vco_cal_request(RfVcoCalDone done, u8 tolerance);
// The slope of one segment: (f1 - f0) / (r1 - r0) rounded half away from zero, 0xFFFF for equal
// readings; and whether s lies within tolerance percent of ref.
u16 rf_vco_cal_slope(u32 f0, u32 f1, u16 r0, u16 r1);
bool rf_vco_cal_within(u16 s, u16 ref, u8 tolerance);
// The calibration at start (CP task): a receive channel on band 0's lower edge, then, with the
// front-end NCO words held, a procedure with tolerance 10; a failed one is tried again once after
// 1 s. A good one is stored in NV items 49 and 50 (written only when they change) and becomes
// the table; the report carries the outcome and the hold ends.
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

// The calibration values of the instrumentation (CP task). The eight values are the VCO
// sensitivities and the block their midpoint frequencies; the four values belong to an
// oscillator calibration this board does not have (always 0).
constexpr u32 RF_CALVALUES_FOUR = 4;
enum : u32 {
    RF_CALVALUES_OK = 0,
    RF_CALVALUES_DB_ERROR = 1,    // database 0 is closed
    RF_CALVALUES_LOCK_ERROR = 2,  // the transmitter's sequencer could not be stepped
};
struct RfCalValuesRecord {
    u32 block[RF_VCO_POINTS];
    u16 values[RF_VCO_POINTS];
};
// (status, ok: every value within tolerance, record); in the CP task.
using RfCalValuesDone = void (*)(u32 status, u8 ok, const RfCalValuesRecord *record);
void rf_calvalues_read4(u16 out[RF_CALVALUES_FOUR]);
void rf_calvalues_read8(u16 out[RF_VCO_POINTS]);
// A VCO calibration with the tolerance (percent); done gets its outcome. Nothing is stored.
void rf_calvalues_cal_start(RfCalValuesDone done, u8 tolerance);
// Stores the values as the sensitivity table (NV items 49 and 50, written only on a change) and
// puts them into use.
void rf_calvalues_apply(const u32 block[RF_VCO_POINTS], const u16 values[RF_VCO_POINTS]);
