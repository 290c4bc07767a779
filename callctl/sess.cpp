// callctl/sess.cpp
#include "callctl/sess.h"

// MINIMAL BODY until the session machine is built: no channel is ever established; the getters
// answer 0 and the setters do nothing.
void sess_init(void) {}
u32 sess_claim(u32, const SessionClientOps *) { return SESS_IN_TRANSITION; }
u32 sess_is_in_transition(void) { return 1; }
u32 sess_is_established(void) { return 0; }
u32 sess_is_idle(void) { return 0; }
u32 sess_get_rx_frequency(void) { return 0; }
u32 sess_get_tx_frequency(void) { return 0; }
u32 sess_get_channel_mode(void) { return 0; }
u32 sess_get_tx_level(void) { return 0; }
u32 sess_get_request_type(void) { return SESS_TYPE_NONE; }
u16 sess_get_channel_number(void) { return 0; }
u32 sess_get_tx_context(void) { return 0; }
SessAdmissionFn sess_get_admission_callback(void) { return nullptr; }
SessCancelFn sess_get_cancel_callback(void) { return nullptr; }
RfRxChannel *sess_get_rx_handle(void) { return nullptr; }
RfTxChannel *sess_get_tx_handle(void) { return nullptr; }
u32 sess_has_tx_frequency(void) { return 0; }
void sess_set_rx_frequency(u32) {}
void sess_set_tx_frequency(u32) {}
void sess_set_channel_mode(u32, u32) {}
u32 sess_set_tx_level(u32) { return 1; }
u32 sess_set_rx_option1(u32) { return 0; }
u32 sess_set_rx_option2(u32) { return 0; }
void sess_post_rf_power_normal(void) {}
u32 sess_tx_ready(void) { return 0; }
void sess_post_level_cap(void) {}
void sess_post_level_uncap(void) {}
u32 sess_capped_level(u32 level) { return level; }
void sess_level_override(u32) {}
void sess_level_request(const TaskMessage *) {}
void sess_level_restore(u32) {}
void sess_level_override_clear(void) {}
void sess_timers_init(void) {}
void sess_timers_load(const ChannelRequest *) {}
void sess_timers_clear(void) {}
void sess_tot_start(void) {}
void sess_tot_stop(void) {}
u32 sess_tot_is_running(void) { return 0; }
u32 sess_tot_enabled(void) { return 0; }
void sess_reminder_control(u32) {}
void sess_post_tot_mute(void) {}
void sess_post_tot_unmute(void) {}
void sess_lock_rx_changed(const u32 *) {}
void sess_lock_tx_changed(const u32 *) {}
void sess_post_supervision_flags(u32) {}
SessView sess_view_for_tests(void) { return {}; }
void sess_reset_for_tests(void) {}
