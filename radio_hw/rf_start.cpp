// radio_hw/rf_start.cpp
#include "radio_hw/rf_start.h"

// MINIMAL BODY until the RF start-up is built: nothing is started.
void rf_start(void) {}
void rf_stop(void) {}
void rf_hw_start(void) {}
void rf_hw_stop(void) {}
u32 rf_reg0_bit5_present(void) { return 0; }
u32 rf_power_mode_set(u32 mode) { (void)mode; return 0; }
s32 rf_power_mode_get(void) { return 0; }
void rf_post_power_mode(u32, void *, void *, RfPowerModeCallback) {}
u32 rf_power_to_normal(u32, void *) { return RF_PMODE_FAILED; }
u32 rf_power_to_low(u32, void *, void *) { return RF_PMODE_FAILED; }
u32 rf_rx_slots_init(void) { return 0; }
void rf_rx_slots_free(void) {}
u32 rf_rx_slot_bank(u32, u32 *bank) { *bank = FPGA_BANK_NONE; return 0; }
u32 rf_rx_image_write(const FpgaImage) { return 0; }
u32 rf_tx_slots_init(void) { return 0; }
void rf_tx_slots_free(void) {}
u32 rf_tx_slot_bank(u32, u32 *bank) { *bank = FPGA_BANK_NONE; return 0; }
u32 rf_tx_image_write(const FpgaImage) { return 0; }
u32 rf_rx_active_slot(void) { return 0; }
u32 rf_tx_active_slot(void) { return 0; }
u32 rf_rx_active_set_field(u32, u32, u32, u32, FpgaImage) { return 0; }
u32 rf_tx_active_set_field(u32, u32, u32, u32, FpgaImage) { return 0; }
void rf_test_field_set(u32) {}
u32 rf_test_field_get(void) { return 0; }
u32 rf_bank0_r14_set(u32, u32) { return 0; }
u32 rf_bank0_r14_get(u32 *low_byte, u32 *bit16) { *low_byte = 0; *bit16 = 0; return 0; }
void rf_io_sync(void (*)(u32)) {}
