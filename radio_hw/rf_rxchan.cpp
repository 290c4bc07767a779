// radio_hw/rf_rxchan.cpp
#include "radio_hw/rf_rxchan.h"

// MINIMAL BODY until the receive channel arbiter is built: does the least.
RfRxChannel * rf_rxchan_create(const RfRxParams *params) {
    (void)params;
    return nullptr;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rxchan_invalidate(RfRxChannel *channel) {
    (void)channel;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rxchan_configure(RfRxChannel *channel, RfRxCallback callback, u32 frequency, u32 type, u32 sub_index, u32 flags) {
    (void)channel;
    (void)callback;
    (void)frequency;
    (void)type;
    (void)sub_index;
    (void)flags;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_rxchan_get_frequency(const RfRxChannel *channel) {
    (void)channel;
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
s32 rf_rxchan_get_ref_offset(const RfRxChannel *channel) {
    (void)channel;
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_set_chan_hook(RfChanHook hook) {
    (void)hook;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rxchan_apply(RfRxChannel *channel) {
    (void)channel;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_post_chan_request(RfRxChannel *channel, RfRxCallback callback) {
    (void)channel;
    (void)callback;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_post_chan_release(RfRxChannel *channel, RfRxCallback callback) {
    (void)channel;
    (void)callback;
}

// MINIMAL BODY until the receive channel arbiter is built: answers at once, as if the receiver
// had switched.
void rf_post_job_request(RfRxChannel *channel, RfRxCallback callback) {
    if (callback != nullptr) {
        const RfRxRequestResult result{channel, 3, 0};
        callback(&result, nullptr);
    }
}

// MINIMAL BODY until the receive channel arbiter is built: answers at once, as if the receiver
// had switched.
void rf_post_job_release(RfRxChannel *channel, RfRxCallback callback) {
    if (callback != nullptr) {
        const RfRxRequestResult result{channel, 0, 0};
        callback(&result, nullptr);
    }
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_post_rx_state2_wait(RfRxCallback callback) {
    (void)callback;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_fpga_reg5_state_is2(void) {
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_fpga_reg5_state_is1(void) {
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_arbiter_on_rx_state1(void *unused) {
    (void)unused;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_arbiter_on_rx_state2(void *unused) {
    (void)unused;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_arbiter_on_rx_state3(void *unused) {
    (void)unused;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rx_profile_load(void) {
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u16 rf_rx_profile_word(u32 index) {
    (void)index;
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_rx_profile_for_type(u32 type, u32 frequency) {
    (void)type;
    (void)frequency;
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rx_profile_apply(u32 profile, u32 sub) {
    (void)profile;
    (void)sub;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rx_profile_select(u32 type, u32 frequency) {
    (void)type;
    (void)frequency;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rx_profile_select_sub(u32 type, u32 sub, u32 frequency) {
    (void)type;
    (void)sub;
    (void)frequency;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_set_rx_subindex(u32 sub) {
    (void)sub;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rxchan_set_type(u32 type, u32 frequency) {
    (void)type;
    (void)frequency;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rxchan_set_type_sub(u32 type, u32 sub, u32 frequency) {
    (void)type;
    (void)sub;
    (void)frequency;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_send_profile_word(u32 index) {
    (void)index;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_arbiter_init(void) {
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_arbiter_stop(void) {
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
void rf_rx_rearm(void) {
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_hold_active(void) {
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_chan_set_harmonic(u32 on) {
    (void)on;
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_chan_set_harmonic_from_raster(void) {
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_chan_set_bit16(u32 on) {
    (void)on;
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_chan_set_fpga_value(u32 value) {
    (void)value;
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
u32 rf_chan_get_fpga_value(u32 *value) {
    (void)value;
    return 0;
}

// MINIMAL BODY until the receive channel arbiter is built: does the least.
RfArbiterView rf_arbiter_view_for_tests(void) {
    return {};
}
