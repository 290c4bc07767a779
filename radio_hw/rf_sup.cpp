// radio_hw/rf_sup.cpp: the RF supervision's cycle.
#include "radio_hw/rf_sup.h"

#include "board/adc.h"

// MINIMAL BODY until the supervision's cycle is built: one sampling of the converter, so the
// supply reading is filled.
u32 rf_sup_start(void) {
    adc_sample_cached(0);
    return 1;
}
void rf_sup_adc_done(void) {}
void rf_sup_tx_on(void) {}
void rf_sup_rx_reached(void) {}
u32 rf_sup_inhibit_reasons(void) { return 0; }
u32 rf_sup_tx_inhibited(void) { return 0; }
u8 rf_sup_tx_current_estimate(void) { return 0; }
u8 rf_sup_tx_supervised(void) { return 0; }
void rf_sup_hold_power_on(void) {}
void rf_sup_hold_power_off(void) {}
void rf_sup_test_disable(u32) {}
u32 rf_sup_test_disabled(void) { return 0; }
void rf_sup_test_supply_check(u32) {}
void rf_sup_supply_eval_enable(void) {}
u16 rf_sup_supply_reading(void) { return 0; }
void rf_sup_set_client_ops(const RfSupClientOps &) {}
