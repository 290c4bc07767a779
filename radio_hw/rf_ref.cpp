// radio_hw/rf_ref.cpp
#include "radio_hw/rf_ref.h"

// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_ref_init(void) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_ref_mode(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_ref_synth_freq(u32 /*is_tx*/, u16 /*band*/, s32 /*offset*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_ref_rx_part(s32 /*offset*/, RfRefPart */*part*/, u16 /*band*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_ref_tx_part(u32 /*frequency*/, s32 /*offset*/, RfRefPart */*part*/, u16 /*band*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_ref_osc_freq(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_ref_nominal(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_ref_set_tx_offset(s32 /*value*/, u32 /*frequency*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
s32 rf_ref_get_tx_offset(u32 /*frequency*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_ref_set_rx_offset(s32 /*value*/, u32 /*frequency*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
s32 rf_ref_get_rx_offset(u32 /*frequency*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
s32 rf_ref_offset_of_part(const RfRefPart */*part*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_ref_ratio_of_part(const RfRefPart */*part*/, u32 */*num*/, u32 */*den*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u16 rf_nco_word(u32 /*hz*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u16 rf_nco_hz(u16 /*word*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u16 rf_nco_fixed(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_dsp_clock_ratio(u32 */*den*/, u32 */*num*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_clock_divider_word(u32 /*c*/, s32 /*offset*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_clock_apply_offset(s32 /*offset*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_cal_load(void) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_cal_gain(u16 /*band*/, u32 /*f*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
s32 rf_cal_offset(u16 /*band*/, u32 /*f*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_cal_send_plan(u16 /*band*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_cal_set_plan_b(u32 /*f*/, u16 /*value*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_cal_set_adjust(u32 /*f*/, s16 /*value*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
s16 rf_cal_get_adjust(void) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_cal_reset_offsets(void) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_cal_reset_plan_a(void) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_gain_table_load(void) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_gain_table_send(u16 /*band*/) {  }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
u32 rf_gain_table_set(const u16 /*levels*/ *, const u16 /*values*/ *, u32 /*f*/) { return 0; }
// MINIMAL BODY until the RF tables are built: answers 0 and does nothing.
void rf_gain_table_get(u16 /*band*/, u16 /*levels*/ *, u16 /*values*/ *) {  }
