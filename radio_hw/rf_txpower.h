// radio_hw/rf_txpower.h: transmit power rows and the transmit part of a channel's bank image: for
// a transmit channel's frequency and power level, the row in use, the image values (registers 11
// to 15), the transmit synthesizer setting and the 16-word transmit bank image; the per-band
// calibration tables behind them, the ramp profiles, and the power cut-back.
//
// A power row is 0 (lowest) to 6 (highest); a channel uses the lower of its power level and the
// cap, which is 6 unless the RF supervision has cut the power back. The tables come from database
// 0 (record 0x29: row bytes, breakpoints and the frequency value per band; record 0x28, instance
// 5 x band + level - 1: the power and row value tables of levels 1..5; record 0x4F: the profile of
// rows 1..5; record 0x50: up to seven 64-sample ramp profiles). Any table error, more than seven
// profiles included, gives the built-in defaults (event RF_TXPOWER_EVLOG_TABLES).
//
// Calls: the IO_HI task and the RF start-up.
#pragma once
#include "platform/types.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_synth.h"

struct RfTxParams;  // radio_hw/rf_txchan.h

constexpr u32 RF_TX_ROWS = 7;
constexpr u32 RF_TX_CAP_FULL = 6;
constexpr u32 RF_TX_BANDS = 14;
constexpr u32 RF_TX_BREAKPOINTS = 20;
constexpr u32 RF_TX_RAMPS = 7;
constexpr u32 RF_TX_RAMP_BYTES = 64;
constexpr u32 RF_TX_CUTBACK_MS = 30'000;
constexpr u8 RF_TX_TAG = 255;
constexpr u8 RF_TX_RAMP_NONE = 255;  // a row whose profile has no bank

// The values of a transmit channel's frequency, per row.
struct RfTxSetup {
    u8 tag;
    u8 freq_value;
    u8 row_value[RF_TX_ROWS];     // 0, levels 1..5 clamped to 255, 255
    u16 power_value[RF_TX_ROWS];  // 0, levels 1..5 clamped to 1023, 1023
};

// The image values of a transmit channel, in the order they are laid into the image.
struct RfTxImageValues {
    u8 tag;
    u8 row_value;
    u8 row_a;
    u8 row_b;
    u8 freq_value;
    u8 spare[3];  // 0
    u16 power_value;
    u8 ramp_bank;
};
// The transmit image record of a transmit channel.
struct RfTxImageRecord {
    u32 row;  // the power row in use
    RfTxImageValues values;
    RfFrontEndSetup fe;  // the transmit setting
    RfTxSetup setup;     // the frequency's values of every row
    FpgaImage image;     // the 16-word transmit bank image
};

// Tables.
void rf_tx_power_tables_load(void);  // from the sequencer's reset at RF start-up
void rf_tx_ramps_release(void);      // the ramp profiles' banks go back (sequencer power-up)
void rf_tx_setup_for_freq(u32 frequency, RfTxSetup *setup);
void rf_tx_row_values(u32 frequency, u32 row, const RfTxSetup *setup, RfTxImageValues *out);

// Applying a channel.
// At configuration: row, transmit setting and image for the parameters; writes nothing to the
// FPGA. 1 when the image was built.
u32 rf_tx_image_setup(const RfTxParams *params, RfTxImageRecord *record);
// When the channel becomes current: the image goes into the spare transmit bank, which becomes
// the active one. 1 when written.
u32 rf_tx_image_apply(const RfTxParams *params, RfTxImageRecord *record);
// A new power level on the current channel: 1 when the row changed and the image values were
// rewritten into the image and the active bank.
u32 rf_tx_reprogram(const RfTxParams *params, RfTxImageRecord *record);
// A new cap (0..6) for the channel: 1 when its row changed and was rewritten as above; 0 for a cap
// above 6 (nothing kept) or an unchanged row.
u32 rf_tx_power_row_set(u32 cap, const RfTxParams *params, RfTxImageRecord *record);

// Cut-back. rf_tx_cutback applies cap to the current transmit channel; with restart the cap is
// lifted again 30 s later, once the sequencer is back in receive, while the channel's frequency
// is unchanged; a channel on another frequency gets the full cap at its application.
void rf_tx_cutback(u32 cap, u32 restart);
u32 rf_tx_cutback_cap(void);
// Lifts a requested cut-back when its timer has run and the sequencer reads receive; tried again
// whenever the sequencer reaches receive. 1 when it ran.
u32 rf_tx_cutback_restore(void);
void rf_tx_cutback_expired(void);  // IO_HI: the 30 s timer's end
// At a channel's application: 1 when a lingering cut-back ends for this frequency (cap 6 again).
u32 rf_tx_cutback_check(u32 frequency);

// Calibration overrides on the current channel (the instrumentation): each rewrites the active
// bank's field and the channel's image, then loads it (register 1 bit 9, bit 10 for the power
// value). 0 without a current channel or for a value out of range.
enum : u32 {
    RF_TX_CAL_ROW_A = 0,  // the band's row byte A of the channel's row
    RF_TX_CAL_ROW_B = 1,
    RF_TX_CAL_TAG = 2,
    RF_TX_CAL_FREQ_VALUE = 3,
    RF_TX_CAL_ROW_VALUE = 4,
    RF_TX_CAL_POWER_VALUE = 5,
    RF_TX_CAL_OPTION_BIT = 6,  // register 15 bit 21
};
u32 rf_tx_cal_set(u32 what, u32 value);
u32 rf_tx_cal_get(u32 what, u32 *value);
u32 rf_tx_cal_ramp_set(u32 row, const u8 *profile);  // 64 samples into the row's profile bank
u32 rf_tx_cal_reset(void);  // every override back to the tables; the image rebuilt and written
// The power override flag: raised by the first power value set from the console; it stays.
u32 rf_power_override_is_clear(void);
void rf_power_override_set(void);

// Event lines (aux1, aux2).
enum : s32 {
    RF_TXPOWER_EVLOG_TABLES = 1170,  // the power tables fell back to the defaults (band, what)
};
