// callctl/p25sig_ops.cpp
#include "callctl/p25sig_ops.h"

#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv.h"

namespace {

// The P25 layer's start as far as call control is concerned: its call processing starts.
void standin_layer_start(void) {
    ++p25_receiver_log().trunk_starts;
    cp_conv_init();
}

void standin_dispatch_unit(u16 nac, u16 duid) {
    P25ReceiverLog &log = p25_receiver_log();
    ++log.units;
    log.last_nac = nac;
    log.last_duid = duid;
}

void standin_handle_block(const RxBlockRecord *block) {
    P25ReceiverLog &log = p25_receiver_log();
    ++log.blocks;
    log.last_block = *block;
}

void standin_post_message(const SignallingMessage *) { ++p25_receiver_log().messages; }
void standin_nothing(void) {}
void standin_own_id(u32) {}
void standin_own_address(u32, u16, u32) {}
void standin_muted(u8) {}
u32 standin_yes(void) { return 1; }
u32 standin_no(void) { return 0; }
u16 standin_none16(void) { return 0; }
u32 standin_admit(const SessAdmissionQuery *) { return 0; }
u32 standin_network_load(ChannelRecord *) { return 0; }
void standin_receive_step(u32) {}
void standin_rx_status_change(u32 activity) {
    P25ReceiverLog &log = p25_receiver_log();
    ++log.rx_status_changes;
    log.last_rx_activity = activity;
}

void standin_code(u32) {}
void standin_log_dsp_rx(u32, u32, u32) {}
void standin_unit(const P25UnitReport *) {}
void standin_fn(void (*)(void)) {}

void standin_audio_mute(u32 unmute, u32 value) {
    P25ReceiverLog &log = p25_receiver_log();
    ++log.mute_lines;
    log.last_unmute = unmute;
    log.last_mute_value = value;
}

constexpr CpP25SigOps kStandIns = {
    .layer_start = standin_layer_start,
    .dispatch_unit = standin_dispatch_unit,
    .handle_block = standin_handle_block,
    .post_message = standin_post_message,
    .reset_unit_state = standin_nothing,
    .clear_lc_marker = standin_nothing,
    .set_own_id = standin_own_id,
    .set_own_address = standin_own_address,
    .set_muted = standin_muted,
    .nac_accepted = standin_yes,
    .call_audio_allowed = standin_yes,
    .audio_allowed_any = standin_yes,
    .gate_veto = standin_no,
    .audio_mute = standin_audio_mute,
    .restart_receive = standin_nothing,
    .stop_rx_timer = standin_nothing,
    .reset_lc_defaults = standin_nothing,
    .log_rx_transition = standin_nothing,
    .log_rxstop = standin_nothing,
    .link_state = standin_no,
    .traffic_kind = standin_no,
    .analogue_hold = standin_no,
    .dsp_metric_c = standin_none16,
    .hunt_searching = standin_no,
    .admit_trunked = standin_admit,
    .admit_mixed = standin_admit,
    .admit_conventional = standin_admit,
    .admit_cancel = standin_nothing,
    .network_load = standin_network_load,
    .receive_step = standin_receive_step,
    .rx_status_change = standin_rx_status_change,
    .link_timer_stop = standin_nothing,
    .link_timer_start = standin_nothing,
    .link_reevaluate = standin_nothing,
    .link_check = standin_code,
    .log_channel_type = standin_code,
    .run_link_hooks = standin_nothing,
    .report_unit = standin_unit,
    .link_observer_add = standin_fn,
    .link_observer_remove = standin_fn,
    .unit_observer_add = standin_fn,
    .unit_observer_remove = standin_fn,
    .rx_hook_add = standin_fn,
    .rx_hook_remove = standin_fn,
    .call_verdict = standin_no,
    .request_group_lookup = standin_nothing,
    .set_talkaround = standin_code,
    .log_dsp_rx = standin_log_dsp_rx,
    .log_config_channel = standin_nothing,
};

CpP25SigOps g_ops = kStandIns;

template <typename F>
void take(F &slot, F given, F standin) {
    slot = given != nullptr ? given : standin;
}

}  // namespace

void cp_set_p25sig_ops(const CpP25SigOps &ops) {
    take(g_ops.layer_start, ops.layer_start, kStandIns.layer_start);
    take(g_ops.dispatch_unit, ops.dispatch_unit, kStandIns.dispatch_unit);
    take(g_ops.handle_block, ops.handle_block, kStandIns.handle_block);
    take(g_ops.post_message, ops.post_message, kStandIns.post_message);
    take(g_ops.reset_unit_state, ops.reset_unit_state, kStandIns.reset_unit_state);
    take(g_ops.clear_lc_marker, ops.clear_lc_marker, kStandIns.clear_lc_marker);
    take(g_ops.set_own_id, ops.set_own_id, kStandIns.set_own_id);
    take(g_ops.set_own_address, ops.set_own_address, kStandIns.set_own_address);
    take(g_ops.set_muted, ops.set_muted, kStandIns.set_muted);
    take(g_ops.nac_accepted, ops.nac_accepted, kStandIns.nac_accepted);
    take(g_ops.call_audio_allowed, ops.call_audio_allowed, kStandIns.call_audio_allowed);
    take(g_ops.audio_allowed_any, ops.audio_allowed_any, kStandIns.audio_allowed_any);
    take(g_ops.gate_veto, ops.gate_veto, kStandIns.gate_veto);
    take(g_ops.audio_mute, ops.audio_mute, kStandIns.audio_mute);
    take(g_ops.restart_receive, ops.restart_receive, kStandIns.restart_receive);
    take(g_ops.stop_rx_timer, ops.stop_rx_timer, kStandIns.stop_rx_timer);
    take(g_ops.reset_lc_defaults, ops.reset_lc_defaults, kStandIns.reset_lc_defaults);
    take(g_ops.log_rx_transition, ops.log_rx_transition, kStandIns.log_rx_transition);
    take(g_ops.log_rxstop, ops.log_rxstop, kStandIns.log_rxstop);
    take(g_ops.link_state, ops.link_state, kStandIns.link_state);
    take(g_ops.traffic_kind, ops.traffic_kind, kStandIns.traffic_kind);
    take(g_ops.analogue_hold, ops.analogue_hold, kStandIns.analogue_hold);
    take(g_ops.dsp_metric_c, ops.dsp_metric_c, kStandIns.dsp_metric_c);
    take(g_ops.hunt_searching, ops.hunt_searching, kStandIns.hunt_searching);
    take(g_ops.admit_trunked, ops.admit_trunked, kStandIns.admit_trunked);
    take(g_ops.admit_mixed, ops.admit_mixed, kStandIns.admit_mixed);
    take(g_ops.admit_conventional, ops.admit_conventional, kStandIns.admit_conventional);
    take(g_ops.admit_cancel, ops.admit_cancel, kStandIns.admit_cancel);
    take(g_ops.network_load, ops.network_load, kStandIns.network_load);
    take(g_ops.receive_step, ops.receive_step, kStandIns.receive_step);
    take(g_ops.rx_status_change, ops.rx_status_change, kStandIns.rx_status_change);
    take(g_ops.link_timer_stop, ops.link_timer_stop, kStandIns.link_timer_stop);
    take(g_ops.link_timer_start, ops.link_timer_start, kStandIns.link_timer_start);
    take(g_ops.link_reevaluate, ops.link_reevaluate, kStandIns.link_reevaluate);
    take(g_ops.link_check, ops.link_check, kStandIns.link_check);
    take(g_ops.log_channel_type, ops.log_channel_type, kStandIns.log_channel_type);
    take(g_ops.run_link_hooks, ops.run_link_hooks, kStandIns.run_link_hooks);
    take(g_ops.report_unit, ops.report_unit, kStandIns.report_unit);
    take(g_ops.link_observer_add, ops.link_observer_add, kStandIns.link_observer_add);
    take(g_ops.link_observer_remove, ops.link_observer_remove, kStandIns.link_observer_remove);
    take(g_ops.unit_observer_add, ops.unit_observer_add, kStandIns.unit_observer_add);
    take(g_ops.unit_observer_remove, ops.unit_observer_remove, kStandIns.unit_observer_remove);
    take(g_ops.rx_hook_add, ops.rx_hook_add, kStandIns.rx_hook_add);
    take(g_ops.rx_hook_remove, ops.rx_hook_remove, kStandIns.rx_hook_remove);
    take(g_ops.call_verdict, ops.call_verdict, kStandIns.call_verdict);
    take(g_ops.request_group_lookup, ops.request_group_lookup, kStandIns.request_group_lookup);
    take(g_ops.set_talkaround, ops.set_talkaround, kStandIns.set_talkaround);
    take(g_ops.log_dsp_rx, ops.log_dsp_rx, kStandIns.log_dsp_rx);
    take(g_ops.log_config_channel, ops.log_config_channel, kStandIns.log_config_channel);
}

const CpP25SigOps &cp_p25sig_ops(void) { return g_ops; }

void cp_p25sig_ops_reset(void) { g_ops = kStandIns; }

void cp_set_rx_activity(u32 state) {
    cp_chanstate_modify()->rx_activity = static_cast<u8>(state);
}

