// radio_hw/rf_txchan.cpp
#include "radio_hw/rf_txchan.h"

// MINIMAL BODY until the RF mode machine is built: does the least.
RfTxChannel * rf_chan_alloc(const RfTxParams *params) {
    (void)params;
    return nullptr;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_chan_configure(RfTxChannel *channel, RfModeCallback callback, u32 frequency, u32 mode_index, u32 power_level) {
    (void)channel;
    (void)callback;
    (void)frequency;
    (void)mode_index;
    (void)power_level;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_post_io_request(RfTxChannel *channel, RfModeCallback callback, u32 power_level) {
    (void)channel;
    (void)callback;
    (void)power_level;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rf_chan_get_frequency(const RfTxChannel *channel) {
    (void)channel;
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rf_chan_get_power_level(const RfTxChannel *channel) {
    (void)channel;
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rf_chan_get_power_row(const RfTxChannel *channel) {
    (void)channel;
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
s32 rf_chan_get_ref_offset(const RfTxChannel *channel) {
    (void)channel;
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_chan_apply(RfTxChannel *channel) {
    (void)channel;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_chan_set_mode_index(u32 mode_index) {
    (void)mode_index;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_request_tx(RfTxChannel *channel, RfModeCallback callback) {
    (void)channel;
    (void)callback;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_request_tx_prepare(RfTxChannel *channel, RfModeCallback callback) {
    (void)channel;
    (void)callback;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_request_tx_release(RfTxChannel *channel, RfModeCallback callback) {
    (void)channel;
    (void)callback;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_request_rx(RfTxChannel *channel, RfModeCallback callback) {
    (void)channel;
    (void)callback;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_request_idle(RfTxChannel *channel, RfModeCallback callback) {
    (void)channel;
    (void)callback;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_request_tx_cycle(u32 restore) {
    (void)restore;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_mode_init(void) {
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_mode_suspend(void) {
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rf_tx_on_time(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_set_freq_hook(RfFreqHook hook) {
    (void)hook;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_set_tx_state_hook(RfTxStateHook hook) {
    (void)hook;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_seq_on_rx_reached(void *unused) {
    (void)unused;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_seq_on_tx_on(void *unused) {
    (void)unused;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_seq_on_step_done(void *unused) {
    (void)unused;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_seq_on_failed(void *unused) {
    (void)unused;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_tx_inhibit_take(u8 *token) {
    (void)token;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rf_tx_inhibit_give(u8 *token, u32 hold) {
    (void)token;
    (void)hold;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rf_wait_rx_idle(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rfseq_hold_add(u32 mask) {
    (void)mask;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rfseq_hold_remove(u32 mask) {
    (void)mask;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_hold_mask(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rfseq_reset(void) {
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rfseq_power_up(void) {
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rfseq_enable(void) {
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rfseq_disable(void) {
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_start(u32 transmit, u32 released) {
    (void)transmit;
    (void)released;
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_release_holds(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_to_receive(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rfseq_strobe_image(void) {
}

// MINIMAL BODY until the RF mode machine is built: does the least.
void rfseq_strobe_power(void) {
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_state(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rf_fpga_reg2_state_is2(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_reg2_bit5(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_reg2_bit6(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_test_field_a_set(u32 value) {
    (void)value;
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_test_field_a_get(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_test_field_b_set(u32 value) {
    (void)value;
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rfseq_test_field_b_get(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rf_levels_zero(void) {
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
u32 rf_level_pulse_test(u32 value, void (*callback)(u32 result)) {
    (void)value;
    (void)callback;
    return 0;
}

// MINIMAL BODY until the RF mode machine is built: does the least.
RfModeView rf_mode_view_for_tests(void) {
    return {};
}
