// radio_hw/rf_txpower.h: transmit power rows and the transmit part of a channel's bank image: for
// a transmit channel's frequency and power level, the row in use, the image values (registers 11
// to 15), the transmit synthesizer setting and the 16-word transmit bank image; the tables behind
// them and the ramp profiles.
//
// Calls: the IO_HI task and the RF start-up.
#pragma once
#include "platform/types.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_synth.h"

struct RfTxParams;  // radio_hw/rf_txchan.h

constexpr u32 RF_TX_ROWS = 7;
constexpr u8 RF_TX_TAG = 255;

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
    FpgaImage image;     // the 16-word transmit bank image
};

void rf_tx_power_tables_load(void);
void rf_tx_ramps_release(void);
// At configuration: row, transmit setting and image for the parameters; writes nothing to the
// FPGA. 1 when the image was built.
u32 rf_tx_image_setup(const RfTxParams *params, RfTxImageRecord *record);
// When the channel becomes current: the image goes into the spare transmit bank, which becomes
// the active one.
void rf_tx_image_apply(const RfTxParams *params, RfTxImageRecord *record);
// A new power level on the current channel: the row and image are rebuilt and written.
void rf_tx_reprogram(const RfTxParams *params, RfTxImageRecord *record);
void rf_tx_cutback_restore(void);
