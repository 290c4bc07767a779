// radio_hw/rf_synth.cpp
#include "radio_hw/rf_synth.h"

// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_synth_select_kind(void) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_kind(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_rx_tune(u32 /*frequency*/, RfFrontEndSetup */*setup*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_tx_tune(u32 /*frequency*/, RfFrontEndSetup */*setup*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_rx_setup_build(const RfRxSetupParams */*params*/, RfRxSetup */*rx_setup*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_synth_compute(u32 /*frequency*/, s32 */*offset_out*/, RfFrontEndSetup */*setup*/, u32 /*is_tx*/, u16 /*band*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_setup_set_tx(u32 /*is_tx*/, RfFrontEndSetup */*setup*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_synth_ratio(const RfFrontEndSetup */*setup*/, u64 */*num*/, u64 */*den*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
s64 rf_synth_freq_of_setup(u32 /*reference*/, u32 /*is_tx*/, const RfFrontEndSetup */*setup*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_if_ratio(const RfFrontEndSetup */*setup*/, s32 */*num*/, u32 */*den*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
s32 rf_if_residual(const RfFrontEndSetup */*setup*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_ref_offset_override(s32 /*offset*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_ref_offset_release(void) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_synth_chip_iter_reset(void) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_chip_iter_next(u32 */*reg*/, u32 */*value*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_mod_numerator(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_synth_a_divide(u32 /*f*/, u32 /*r*/, u32 /*reference*/, u32 /*den*/, u32 */*n*/, u32 */*num*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_b_out_divider(u32 /*f*/, u8 */*code*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_b_pd_delay(u64 /*v*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_synth_set_mod_numerator(u32 /*value*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_rx_r(u32 /*value*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_rx_r(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_tx_r(u32 /*value*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_tx_r(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_rx_w13_high(u32 /*value*/, RfFrontEndSetup */*setting*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_rx_w13_high(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_tx_w13_high(u32 /*value*/, RfFrontEndSetup */*setting*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_tx_w13_high(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_rx_w13(u32 /*value*/, RfFrontEndSetup */*setting*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_rx_w13(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_tx_w13(u32 /*value*/, RfFrontEndSetup */*setting*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_tx_w13(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_rx_w7(u32 /*value*/, RfFrontEndSetup */*setting*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_rx_w7(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_tx_w7(u32 /*value*/, RfFrontEndSetup */*setting*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_tx_w7(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_den(u32 /*value*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_n(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_num(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_den(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_pd_delay(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_set_pd_delay(u32 /*value*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_get_out_divider(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_synth_chip_reg_write(u32 /*reg*/, u16 /*value*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u16 rf_synth_chip_reg_read(u32 /*reg*/) { return 0; }
