// callctl/cp_conv.cpp
#include "callctl/cp_conv.h"

#include "callctl/rfctl.h"

// MINIMAL BODY until P25 conventional mode control is built: the transmitter is keyed at once,
// without the voice preparation, and released to receive at once.
void cp_conv_on_channel_applied(void) { rfctl_request_tx_plain(); }
void cp_conv_post_rf_released(void) { rfctl_end_tx(); }

// MINIMAL BODY until P25 conventional mode control is built: nothing is registered or changed.
const ModeOps cp_conv_mode_ops = {SESS_MODE_NONE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
void cp_conv_init(void) {}
void cp_conv_activate(ChannelRequest *) {}
void cp_conv_deactivate(u32) {}
void cp_conv_set_audio_state(u32) {}
void cp_conv_select_rx_profile(void) {}
void cp_conv_set_rx_profile_by_mode(void) {}
void cp_conv_send_audio_kind(void) {}
u32 cp_conv_tx_engaged(void) { return 0; }
void cp_conv_on_dsp_activity(u32) {}
void cp_conv_on_activity_opcode(u16) {}
void cp_conv_on_squelch(u32) {}
void cp_conv_on_rx_iface_event(u32) {}
void cp_conv_notify(u32) {}
void cp_conv_on_rx_restored(void) {}
void cp_conv_on_tx_started(void) {}
void cp_conv_on_tx_ended(void) {}
void cp_conv_on_rf_released(void) {}
void cp_conv_enter_receive(void) {}
void cp_conv_rx_stop(void) {}
void cp_conv_tx_timers_stop_a(u32) {}
void cp_conv_tx_timers_stop(void) {}
void cp_conv_extend_t1(void) {}
CpConvView cp_conv_view(void) { return {}; }
void cp_conv_reset_for_tests(void) {}
