// radio_hw/rf_txpower.cpp
#include "radio_hw/rf_txpower.h"

#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_txchan.h"

namespace {
constexpr u32 IMAGE_TAG_COMPLETE = 0x2A;
constexpr u32 IMAGE_KIND_TX = 2;
}  // namespace

// MINIMAL BODY until the transmit power rows are built: there are no power tables.
void rf_tx_power_tables_load(void) {}

// MINIMAL BODY until the transmit power rows are built: there are no ramp profiles.
void rf_tx_ramps_release(void) {}

// MINIMAL BODY until the transmit power rows are built: the row is the power level, the image
// values are the tag alone, and the image carries the tuned transmit setting.
u32 rf_tx_image_setup(const RfTxParams *params, RfTxImageRecord *record) {
    record->row = params->power_level < RF_TX_ROWS ? params->power_level : RF_TX_ROWS - 1;
    record->values = RfTxImageValues{};
    record->values.tag = RF_TX_TAG;
    rf_tx_tune(params->frequency, &record->fe);
    for (u32 r = 0; r < FPGA_BANK_REGS; ++r) {
        record->image[r] = 0;
    }
    u32 ok = rf_fe_build_image(&record->fe, record->image);
    ok &= fpga_image_set_field(FPGA_IMAGE_BANK, 14, 8, 0, record->values.tag, record->image);
    ok &= fpga_image_set_field(FPGA_IMAGE_BANK, 15, 8, 24, IMAGE_TAG_COMPLETE, record->image);
    ok &= fpga_image_set_field(FPGA_IMAGE_BANK, 15, 2, 22, IMAGE_KIND_TX, record->image);
    return ok;
}

// MINIMAL BODY until the transmit power rows are built: the image is written as it stands.
void rf_tx_image_apply(const RfTxParams *params, RfTxImageRecord *record) {
    (void)params;
    rf_tx_image_write(record->image);
}

// MINIMAL BODY until the transmit power rows are built: the row follows the level.
void rf_tx_reprogram(const RfTxParams *params, RfTxImageRecord *record) {
    rf_tx_image_setup(params, record);
    rf_tx_image_write(record->image);
}

// MINIMAL BODY until the transmit power rows are built: there is no cut-back to restore.
void rf_tx_cutback_restore(void) {}
