// radio_hw/rf_level.cpp
#include "radio_hw/rf_level.h"

// MINIMAL BODY until receive level detection is built: nothing is configured or reported.
void rf_det_init(void) {}
void rf_det_configure(const RfDetectorSetup &, u32) {}
void rf_det_configure_for_freq(const RfDetectorSetup &, u32) {}
void rf_det_override(s16, u16, u32) {}
void rf_det_level_reset(u32) {}
void rf_det_level_select(u32, u32) {}
void rf_det_on_report(u16, u32, u16) {}
void rf_det_on_change(u16, u32, u16, u16) {}
u32 rf_det_kind_state(u32) { return 0; }
void rf_status_observer_set(RfStatusObserver, u32, u32, u8) {}
void rf_status_observer_remove(RfStatusObserver) {}
void rf_det_observer_add(u32, RfDetObserver) {}
void rf_det_observer_remove(u32, RfDetObserver) {}
void rf_mon_add(s16, s16, u32, u32, u32, u32, RfMonCallback) {}
void rf_mon_remove(RfMonCallback) {}
void rf_mon_sample(u32, s16) {}
void rf_mon_list_init(void) {}
void rf_mon_list_destroy(void) {}
u32 rf_mon_count(void) { return 0; }
void rf_get_rssi_raw(RfRssiRaw *out) { *out = {}; }
u16 rf_get_rssi_cached(void) { return 0xFAEC; }
void rf_rx_stop_detect(void) {}
