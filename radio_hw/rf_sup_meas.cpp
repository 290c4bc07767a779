// radio_hw/rf_sup_meas.cpp: the DSP's measurement reports, the signal-strength value and level
// output 0, the threshold bits.
#include "radio_hw/rf_sup.h"

// MINIMAL BODY until the measurement reports are built.
void rf_meas_register(void) {}
void rf_meas_report(u32, u16, u16) {}
void rf_meas_set_frequency(u32) {}
u8 rf_meas_reporting_active(void) { return 0; }
u32 rf_meas_latched_frequency(void) { return 0; }
u16 rf_meas_rssi(void) { return RF_MEAS_RSSI_NONE; }
u32 rf_read_cmd43_values(void) { return 0; }
void rf_meas_thresholds_start(u16, const s16 *, const u16 *, u16) {}
void rf_meas_thresholds_stop(void) {}
void rf_meas_reporting_on(void) {}
void rf_meas_reporting_off(void) {}
void rf_meas_reset(void) {}
u32 rf_meas_level_output(s16) { return 0; }
void rf_meas_set_busy_query(u8 (*)(void)) {}
