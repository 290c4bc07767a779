// radio_hw/rf_ref.h: the reference oscillator and the receiver's calibration data.
//
// Every frequency of the RF section comes from one reference oscillator X whose real frequency
// differs from the nominal one by a calibrated offset (one for transmit, one for receive). Mode 0
// (present boards, board reference code 2): the FPGA synthesizes one synthesizer reference F for
// all bands and is given the reference word round(F × 2^28 / (X - offset)). Mode 1 (code 3): each
// band has its oscillator entry and a reference path row (doubler, pre-divider, multiplier) of the
// RF chip.
//
// Also here: the DSP clock dividers (FPGA registers 11, 14, 15), the NCO word conversions of the
// front end, the per-band calibration curves (gain and offset over five frequencies, record
// 0x2A) with the plan values sent as DSP command 45, and the front-end gain table (five control
// levels and five values per band) sent as DSP command 44.
//
// Integer arithmetic only; round(x / y) is (x + y / 2) / y with 64-bit intermediates. A zero
// base or oscillator frequency gives zero words and an event rather than a division by zero.
// Configuration faults (more than 14 band instances, short arrays, curve points that do not
// ascend) fall back to the defaults with an event.
//
// Calls: rf_ref_init from the band table build; the curves and gain table are loaded by the RF
// start-up; the queries from any task; the setters from the IO_HI task and the instrumentation.
#pragma once
#include "platform/types.h"

constexpr u32 RF_REF_MODE_NONE = 3;  // before rf_ref_init
constexpr u32 RF_REF_PATH_ROWS = 12;
constexpr u32 RF_REF_ROW_NONE = 12;  // the unusable row
constexpr u32 RF_CAL_POINTS = 5;
constexpr u32 RF_CAL_BANDS = 14;

// Database 0 fields (ConfigFieldId).
constexpr u32 RF_CFG_SYNTH_REF = 0x005200;    // F, 32 bits (instance 0)
constexpr u32 RF_CFG_OSC_FREQ = 0x002B0D;     // X, 32 bits
constexpr u32 RF_CFG_TX_OFFSET = 0x002B00;    // s32
constexpr u32 RF_CFG_RX_OFFSET = 0x002B01;    // s32
constexpr u32 RF_CFG_CAL_RECORD = 0x002AFF;
constexpr u32 RF_CFG_CAL_GAIN_X = 0x002A00;   // 5 × u32
constexpr u32 RF_CFG_CAL_GAIN_Y = 0x002A01;   // 5 × u32
constexpr u32 RF_CFG_CAL_FREQS = 0x002A02;    // 5 × u32
constexpr u32 RF_CFG_CAL_OFFSET_Y = 0x002A03; // 5 × s16
constexpr u32 RF_CFG_GAIN_LEVELS = 0x002A04;  // 5 × u16, mV
constexpr u32 RF_CFG_GAIN_VALUES = 0x002A05;  // 5 × u16
constexpr u32 RF_CFG_PLAN_A = 0x002A08;       // u16
constexpr u32 RF_CFG_PLAN_B = 0x002A09;       // u16

// The reference part of a tune setting (RfFrontEndSetup, radio_hw/rf_synth.h).
struct RfRefPart {
    // mode 0
    u32 ref_word;
    u16 nco_word;     // transmit reference modulation word; 0 when receiving
    // mode 1
    u8 doubler;
    u8 mult_high;
    u8 multiplier;
    u16 pre_divider;
    u16 reg9;
    u16 reg10;
    u16 reg12;
    u16 zero;
    // both
    s32 offset;       // reference offset, Hz
};

// Event lines (aux1, aux2).
enum : s32 {
    RF_REF_EVLOG_OSC_ZERO = 133,        // oscillator frequency 0: NCO scale 0 (mode, 0)
    RF_REF_EVLOG_GAIN_LEVELS = 170,     // a band without gain levels: defaults (band, 0)
    RF_REF_EVLOG_GAIN_VALUES = 181,     // a band without gain values: defaults (band, 0)
    RF_REF_EVLOG_BASE_ZERO = 193,       // a zero base: reference word 0 (is_tx, offset)
    RF_REF_EVLOG_ROW_SYNTH = 198,       // no path row for the offset: nominal (band, offset)
    RF_REF_EVLOG_ROW_PART = 219,        // likewise while filling a setting (band, offset)
    RF_REF_EVLOG_ENTRIES_CAP = 4111,    // record 0x2B has more than 14 entries (count, 14)
    RF_REF_EVLOG_CURVE_ORDER = 4112,    // curve points not ascending: defaults (band, which)
    RF_REF_EVLOG_CAL_CAP = 4113,        // record 0x2A has more than 14 bands (count, 14)
};

// ---- reference ------------------------------------------------------------------------------
void rf_ref_init(void);  // selects the mode from the board's reference code and loads its data
u32 rf_ref_mode(void);   // 0, 1, or RF_REF_MODE_NONE before rf_ref_init
// The synthesizer reference of a band with an extra offset (Hz).
u32 rf_ref_synth_freq(u32 is_tx, u16 band, s32 offset);
void rf_ref_rx_part(s32 offset, RfRefPart *part, u16 band);
void rf_ref_tx_part(u32 frequency, s32 offset, RfRefPart *part, u16 band);
u32 rf_ref_osc_freq(void);
u32 rf_ref_nominal(void);
void rf_ref_set_tx_offset(s32 value, u32 frequency);
s32 rf_ref_get_tx_offset(u32 frequency);
void rf_ref_set_rx_offset(s32 value, u32 frequency);
s32 rf_ref_get_rx_offset(u32 frequency);
s32 rf_ref_offset_of_part(const RfRefPart *part);
void rf_ref_ratio_of_part(const RfRefPart *part, u32 *num, u32 *den);

// ---- NCO and DSP clocks -------------------------------------------------------------------
u16 rf_nco_word(u32 hz);    // round(hz × 2^28 / X); 0 in mode 1
u16 rf_nco_hz(u16 word);    // (X × word) >> 28; 0 in mode 1
u16 rf_nco_fixed(void);     // 34,062 in mode 0, 0 in mode 1
// The oscillator as a fraction of 24.576 MHz.
void rf_dsp_clock_ratio(u32 *den, u32 *num);
// The clock divider word of clock c (24,576,000 or 24,572,805 Hz) for oscillator X - o.
u32 rf_clock_divider_word(u32 c, s32 offset);
// Programs the clock dividers for a receive offset: FPGA register 11 bits 16-23, registers 14
// and 15.
void rf_clock_apply_offset(s32 offset);

// ---- calibration curves -------------------------------------------------------------------
void rf_cal_load(void);
u32 rf_cal_gain(u16 band, u32 f);
s32 rf_cal_offset(u16 band, u32 f);
void rf_cal_send_plan(u16 band);  // DSP command 45 (-(adjust + A), B - A - adjust)
void rf_cal_set_plan_b(u32 f, u16 value);
void rf_cal_set_adjust(u32 f, s16 value);
s16 rf_cal_get_adjust(void);
void rf_cal_reset_offsets(void);
void rf_cal_reset_plan_a(void);

// ---- front-end gain table -----------------------------------------------------------------
void rf_gain_table_load(void);
void rf_gain_table_send(u16 band);  // DSP command 44: five raw levels, five values negated
// Stores the table of f's band, sends it and restarts the threshold reports; 1 when stored, 0
// when f lies in no band.
u32 rf_gain_table_set(const u16 levels[RF_CAL_POINTS], const u16 values[RF_CAL_POINTS], u32 f);
// The table of a band (for tests and the instrumentation's read-back).
void rf_gain_table_get(u16 band, u16 levels[RF_CAL_POINTS], u16 values[RF_CAL_POINTS]);
