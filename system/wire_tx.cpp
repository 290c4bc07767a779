// system/wire_tx.cpp: what the transmit sources and the emergency controller (features/) reach
// of the radio services, call control and the platform: the active selection, the current
// network, the group or link state, the network mode. Entries left empty take the answer each
// table names (the services behind them are not in this radio yet).
#include "bluetooth/btapp.h"
#include "bluetooth/btapp_route.h"
#include "callctl/chan_act.h"
#include "callctl/chan_ctx.h"
#include "features/feat_alarm.h"
#include "features/feat_cfg.h"
#include "features/feat_curnet.h"
#include "features/feat_emerg.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_geo.h"
#include "features/feat_geo_events.h"
#include "features/feat_geo_feature.h"
#include "features/feat_geo_queue.h"
#include "features/feat_ptt.h"
#include "features/feat_rxmode.h"
#include "features/feat_txsess.h"
#include "features/feat_uimsg.h"
#include "lines/ioline_out.h"
#include "location/gps_fix.h"
#include "location/gps_geo.h"
#include "location/loc_emg.h"
#include "location/loc_queue.h"
#include "location/loc_trigger.h"
#include "location/locrep.h"
#include "net/dsvc_access.h"
#include "p25sig/pdata/pdctl.h"
#include "p25sig/services/svc_alert.h"
#include "p25sig/services/svc_query.h"
#include "p25sig/trunking/trunk_site.h"
#include "radio_hw/audio_alert.h"
#include "radio_hw/plat_sel.h"
#include "services/dreq_client.h"
#include "services/home_sel.h"
#include "services/msgsvc.h"
#include "services/ind.h"
#include "services/p25app_emerg.h"
#include "services/scan_state.h"
#include "services/sreq.h"
#include "services/sreq_call.h"
#include "services/sreq_emerg.h"
#include "services/sreq_steps.h"
#include "services/tmsg_send.h"
#include "services/tgsel.h"
#include "storage/config_get.h"
#include "storage/db_image.h"
#include "system/wiring.h"
#include "ui/engine/ui_head.h"

namespace {

// A source's request to the call-service providers (service type 0, the group call on a trunked
// network) answers through its own completion, which hands the provider's code on for it.
FeatPttResultFn g_ptt_result = nullptr;
template <u32 Source>
void ptt_provider_result(const DsvcServiceResult *result) {
    if (g_ptt_result != nullptr) {
        g_ptt_result(result->status, Source);
    }
}
constexpr DsvcCompletion kPttCompletion[FEAT_PTT_SOURCES] = {
    ptt_provider_result<0>, ptt_provider_result<1>, ptt_provider_result<2>};
static_assert(FEAT_PTT_SOURCES == 3);

// The emergency start's query answer, withdrawn by its cancel.
FeatEmergByteCallback g_query_answer = nullptr;

// The emergency service request's operations: granted when it may run, refused when it ended
// with a failure or was dropped; the two event questions as the emergency answers them.
void emerg_service_granted(void *client, u32) {
    feat_emerg_service_granted(static_cast<const FeatEmergServiceClient *>(client));
}
void emerg_service_ended(u32, u32, void *, u32) { feat_emerg_service_refused(); }
u32 emerg_service_filter(u32 event, void *) { return feat_emerg_service_filter_event(event); }
u32 emerg_service_consult(u32, u32 kind, void *) { return feat_emerg_service_consult(kind); }
void emerg_service_dropped(u32, u32, void *) { feat_emerg_service_refused(); }
constexpr ServiceOps kEmergServiceOps = {
    emerg_service_granted,
    emerg_service_ended,
    emerg_service_filter,
    emerg_service_consult,
    emerg_service_dropped,
    nullptr,
    nullptr,
    nullptr,
};

// The emergency start's trunking listener: the trunking side's result (its second callback)
// is the answer the start waits for; its events and the traffic channel's end are not.
FeatEmergCallback g_trunk_answer = nullptr;
void emerg_trunk_event(const TrunkEvent *) {}
void emerg_trunk_result(const TrunkResult *) {
    if (g_trunk_answer != nullptr) {
        g_trunk_answer();
    }
}
void emerg_trunk_traffic_end(const u8 *) {}
constexpr TrunkListenerOps kEmergTrunkOps = {
    emerg_trunk_event,
    emerg_trunk_result,
    emerg_trunk_traffic_end,
};

// The alert before a transmit request and before a stopped transmission's end notice: tone
// code 0x51 of the indications.
constexpr u32 kTxAlertCode = 0x51;
bool tx_alert_audible(void) { return ind_is_audible(IND_TYPE_TONE, 0, kTxAlertCode) != 0; }
void (*g_tx_alert_done)(void) = nullptr;

// The acknowledged alarm's request off network mode one: its result's receiver.
void (*g_ack_request_result)(u32 first_word) = nullptr;

// The acknowledged alarm's location report after an answer: its completion.
void ack_location_nothing(void) {}
void (*g_ack_location_done)(void) = ack_location_nothing;

// The channel (record 5) of a channel-list entry; the entry itself when it has none.
u16 entry_channel(u16 entry) {
    u32 channel = entry;
    (void)feat_cfg_read(db_field_id(1, 0x07, 0x01), entry, &channel);
    return static_cast<u16>(channel);
}

u8 group_or_link_usable(void) { return static_cast<u8>(sreq_group_or_link_usable() != 0); }
u8 net_mode_one(void) { return static_cast<u8>(chan_is_net_mode_one() != 0); }

// --- The transmit sources.
u8 ptt_data_service_request(FeatPttResultFn result, u32 source) {
    if (source >= FEAT_PTT_SOURCES) {
        return 0;
    }
    g_ptt_result = result;
    const DsvcServiceRequest request{kPttCompletion[source], 0, 0};
    dsvc_post_service_request(&request);
    return 1;
}
void ptt_data_service_end(void) {
    const u32 type = 0;
    dsvc_post_service_end(&type);
}
u8 ptt_alert_configured(void) { return static_cast<u8>(tx_alert_audible()); }
void tx_alert_sounded(u32, u32, u16) {
    if (g_tx_alert_done != nullptr) {
        g_tx_alert_done();
    }
}
// A tone the indications cannot sound would never call back: the notice goes at once.
void ptt_alert_then(void (*done)(void)) {
    if (!tx_alert_audible()) {
        done();
        return;
    }
    g_tx_alert_done = done;
    p25app_query_with_callback(kTxAlertCode, tx_alert_sounded, 0);
}
void ptt_call_result(u32 cls, u32 code, u8 n, u8 s) {
    feat_ptt_report_result(cls, code, n, s, FEAT_PTT_NO_SOURCE);
}
// Off network mode one the requester's call request goes to the radio services, whose result
// is reported to the requester.
u8 ptt_post_call_request(FeatPttResultFn, u8 node, u8 sub, u16 selection) {
    return sreq_post_call_request(ptt_call_result, node, sub, selection, 0, 16);
}
void wire_ptt(void) {
    FeatPttOps ptt{};
    ptt.data_service_request = ptt_data_service_request;
    ptt.data_service_end = ptt_data_service_end;
    ptt.group_or_link_usable = group_or_link_usable;
    ptt.net_mode_one = net_mode_one;
    ptt.alert_before_tx = chan_alert_before_tx;
    ptt.chan_tx_refusal_code = chan_tx_refusal_code;
    ptt.alert_configured = ptt_alert_configured;
    ptt.audio_alert = audio_post_alert;
    ptt.alert_then = ptt_alert_then;
    ptt.post_call_request = ptt_post_call_request;
    ptt.active_selection = plat_get_active_sel_id;
    ptt.msgsvc_ptt_blocked = msgsvc_ptt_blocked;
    ptt.current_network = chan_get_network_index;
    // The PTT mode keeps the network's receive-mode base off while it is on.
    ptt.rxmode_base_off = feat_rxmode_base_off;
    ptt.rxmode_base_check = feat_rxmode_base_check;
    feat_ptt_set_ops(&ptt);
}

// --- The geofence.
u8 geo_data_status(u8 *group, u16 *selected) {
    DataRequestStatus st{};
    if (sreq_get_data_status(&st) == 0) {
        return u8{0};
    }
    *group = st.list;
    *selected = st.target;
    return u8{1};
}
void geo_output(u32 line, u8 on) { ioline_post_output_request(line, on); }
void geo_location_event(const LocTriggerEvent *e) {
    GeoFix f{};
    f.events = e->events;
    f.valid = e->fix.status == GPS_STATUS_VALID ? 1 : 0;
    f.longitude = GeoPosRecord{e->fix.lon_degrees, e->fix.lon_minutes, e->fix.lon_fraction,
                               e->fix.lon_hemisphere};
    f.latitude = GeoPosRecord{e->fix.lat_degrees, e->fix.lat_minutes, e->fix.lat_fraction,
                              e->fix.lat_hemisphere};
    geo_fix_post(&f);
}
u16 geo_trigger_open(void) {
    const u16 h =
        loc_trigger_open(geo_location_event, LOC_EVT_FIX | LOC_EVT_USABLE_CHANGE, LOC_NEED_RMC);
    if (h != 0) {
        loc_trigger_set_interval(h, 1000, LOC_EVT_FIX | LOC_EVT_USABLE_CHANGE);
    }
    return h;
}
// The geofence's positions: a trigger on every fix and every change of usability, at most one a
// second.
const GeoTriggerOps kGeoTrigger = {geo_trigger_open, loc_trigger_close};
u64 geo_distance(GeoEventPoint a, GeoEventPoint b) {
    return loc_pos_distance(GeoPoint{a.latitude, a.longitude}, GeoPoint{b.latitude, b.longitude});
}
void wire_geo(void) {
    FeatGeoOps geo{};
    geo.net_mode_one = net_mode_one;
    geo.data_status = geo_data_status;
    geo.active_selection = plat_get_active_sel_id;
    feat_geo_set_ops(&geo);
    // The zones' output-line actions go to the line module.
    geo_set_output_hook(geo_output);
    geo_set_trigger_ops(&kGeoTrigger);
    // The zone events measure movement with the location service's distance.
    geo_events_set_distance(geo_distance);
}

// --- The emergency controller and its procedure.
// Option 0x11544 of the current network: the network runs emergencies as alarms.
u8 emerg_net_alarm_option(void) {
    return static_cast<u8>(
        feat_cfg_or(db_field_id(1, 0x15, 0x44), chan_get_network_index(), 0) != 0);
}
void emerg_status_query_start(u32 limit_ms, FeatEmergByteCallback fn) {
    g_query_answer = fn;
    svc_status_query_start(1, limit_ms, fn);
}
void emerg_status_query_cancel(void) { svc_status_query_cancel(g_query_answer); }
// The listener's request: back on the control channel (the slot, flag 0); the trunking side
// answers with the listener's result at once on a control channel or another network.
u8 emerg_trunk_listen(FeatEmergCallback fn) {
    g_trunk_answer = fn;
    const u32 slot = trunk_add_listener(&kEmergTrunkOps);
    trunk_post_traffic_release(slot, 0);
    return static_cast<u8>(slot);
}
void emerg_trunk_remove(u8 slot) { trunk_remove_listener(slot); }
u8 emerg_submit_service(FeatEmergServiceClient *client) {
    return sreq_submit(client->target_channel, FEAT_EMERG_SERVICE_KIND, client->requester_node,
                       client->requester_sub, client, &kEmergServiceOps);
}
void wire_emergency(void) {
    FeatEmergOps emerg{};
    emerg.net_alarm_option = emerg_net_alarm_option;
    // A cancel from another node is taken from a control head the UI has registered.
    emerg.head_registered = ui_head_node_registered;
    feat_emerg_set_ops(&emerg);

    FeatEmergProcOps proc{};
    proc.active_selection = plat_get_active_sel_id;
    proc.tgsel_busy = tgsel_is_busy;
    proc.tgsel_call_when_idle = tgsel_call_when_idle;
    proc.status_query_start = emerg_status_query_start;
    proc.status_query_cancel = emerg_status_query_cancel;
    proc.group_or_link_usable = group_or_link_usable;
    proc.selected_value = sreq_get_selected_value;
    proc.selected_extra = sreq_get_selected_extra;
    proc.group_request = sreq_emerg_group_request;
    proc.location_when_ready = loc_call_when_ready;
    proc.current_network = chan_get_network_index;
    proc.trunk_listen = emerg_trunk_listen;
    proc.trunk_remove = emerg_trunk_remove;
    proc.submit_service = emerg_submit_service;
    proc.packet_data_end = pdctl_emerg_end_request;
    feat_emerg_proc_set_ops(&proc);
}

// --- The alarm cycle and the transmit session.
u8 alarm_send_data_message(u32 type) {
    u8 id = FEAT_ALARM_NO_DATA;
    return sreq_send_data_message(1, type, &id) != 0 ? id : FEAT_ALARM_NO_DATA;
}
u8 alarm_send_text_message(u16 target) {
    u8 id = FEAT_ALARM_NO_DATA;
    return tmsg_send_short(3, 0, &id, target) != 0 && id != 0xFF ? id : FEAT_ALARM_NO_DATA;
}
// The alarm cycle's attempts run the P25 emergency alarm: the network's acknowledge opens the
// attempt's timed transmission, a result without one ends the attempt; the attempt's end stops
// the alarm's repeats.
void wire_alarm(void) {
    FeatAlarmOps alarm{};
    alarm.p25_alarm_start = p25app_emergency_alarm_start;
    alarm.p25_alarm_over = p25app_emergency_alarm_over;
    alarm.net_mode_one = net_mode_one;
    alarm.data_channel_free = sreq_data_channel_free;
    alarm.send_data_message = alarm_send_data_message;
    alarm.send_text_message = alarm_send_text_message;
    alarm.network_type = chan_get_network_type;
    alarm.location_ready = loc_is_ready;
    alarm.emergency_route = loc_emg_audio_route;
    alarm.audio_route_event = btapp_post_audio_route_event;
    feat_alarm_set_ops(&alarm);
}
u8 txs_send_data_message(u32 cls, u32 type) {
    u8 id = FEAT_TXS_NO_DATA;
    return sreq_send_data_message(cls, type, &id) != 0 ? id : FEAT_TXS_NO_DATA;
}
u8 txs_send_status_message(u32 cls) {
    u8 id = FEAT_TXS_NO_DATA;
    return sreq_send_status_message(cls, &id) != 0 ? id : FEAT_TXS_NO_DATA;
}
u8 txs_send_text_message(u32 kind, u32 argument) {
    u8 id = FEAT_TXS_NO_DATA;
    return tmsg_send_short(kind, argument, &id, plat_get_active_sel_id()) != 0 && id != 0xFF
               ? id
               : FEAT_TXS_NO_DATA;
}
u8 txs_send_supp_status(void) {
    u8 id = FEAT_TXS_NO_DATA;
    return sreq_send_supp_status(&id, plat_get_active_sel_id()) != 0 ? id : FEAT_TXS_NO_DATA;
}
u8 txs_send_call_message(u32 source) {
    u8 id = FEAT_TXS_NO_DATA;
    return sreq_send_call_message(source, &id) != 0 ? id : FEAT_TXS_NO_DATA;
}
u8 txs_headset_up(void) { return static_cast<u8>(btapp_headset_audio_is_up() != 0); }
void txs_audio_route_event(u32 source, u32 kind) { btapp_post_audio_route_event(kind, source); }
// The transmit session's data steps go to the service side's message requests, its audio to
// the Bluetooth headset's route.
void wire_tx_session(void) {
    FeatTxsOps txs{};
    txs.data_channel_free = sreq_data_channel_free;
    txs.send_data_message = txs_send_data_message;
    txs.send_status_message = txs_send_status_message;
    txs.send_text_message = txs_send_text_message;
    txs.send_supp_status = txs_send_supp_status;
    txs.send_call_message = txs_send_call_message;
    txs.location_ready = loc_is_ready;
    txs.channel_flag13 = feat_chan_flag13;
    txs.network_type = chan_get_network_type;
    txs.headset_up = txs_headset_up;
    txs.route_for_kind = btapp_route_on_call;
    txs.audio_route_event = txs_audio_route_event;
    feat_txs_set_ops(&txs);
}

// --- The acknowledged alarm.
u8 ack_kind_class_7(u16 entry) { return feat_net_kind_class(entry_channel(entry), 7); }
u16 ack_channel_network(u16 entry) {
    u16 network = 0xFFFF;
    return cfg_channel_network_index(entry_channel(entry), &network) ? network : u16{0xFFFF};
}
u32 ack_system_kind(u16 network) { return u32{cfg_network_system_kind(network)}; }
u8 ack_report_location(u16 network) {
    const u16 option = cfg_network_option_85(network);
    return static_cast<u8>(option != 0xFFFF &&
                           feat_cfg_or(db_field_id(1, 0x2D, 0x03), option, 0) != 0);
}
u8 ack_location_ready(void) {
    return static_cast<u8>(gps_is_enabled() != 0 && locrep_service_enabled() != 0);
}
void ack_location_reported(u32) { g_ack_location_done(); }
u8 ack_request_location(void (*done)(void)) {
    g_ack_location_done = done;
    return locrep_request_report(ack_location_reported, 3, locrep_option_enabled(), 0, nullptr);
}
void ack_send_callalert(u32 flag, void (*result)(int)) {
    (void)svc_send_callalert(flag, 0, result);
}
// Stopping the alarm also withdraws the radio services' alarm request, whose alarm service would
// not answer any more.
void ack_stop_callalert(void) {
    svc_stop_callalert();
    sreq_alarm_request_cancel();
}
u32 ack_alarm_prepare(u16 entry, FeatAlarmRequestBlock *block) {
    return sreq_alarm_prepare(entry_channel(entry), &block->a, &block->b, block->channel_value,
                              100, 5);
}
void ack_request_answered(const u32 *record) {
    if (g_ack_request_result != nullptr) {
        g_ack_request_result(record[0]);
    }
}
u8 ack_post_request(void (*result)(u32), const FeatAlarmRequestBlock *block, u16 resolved,
                    u16 entry, u32 context) {
    g_ack_request_result = result;
    const SreqAlarmBlock b{block->kind, block->channel_value, block->a, block->b, block->flags};
    sreq_post_alarm_request(ack_request_answered, &b, resolved, block->channel_value,
                            entry_channel(entry), context);
    return 1;
}
// The acknowledged alarm: on a network in mode one its attempts are the emergency alarm on the
// air (repeated by the service until the site answers).
void wire_ack_alarm(void) {
    FeatAckAlarmOps ack{};
    ack.net_mode_one = net_mode_one;
    ack.network_type = chan_get_network_type;
    ack.kind_class_7 = ack_kind_class_7;
    ack.channel_network = ack_channel_network;
    ack.system_kind = ack_system_kind;
    ack.report_location = ack_report_location;
    ack.location_ready = ack_location_ready;
    ack.request_location = ack_request_location;
    ack.send_callalert = ack_send_callalert;
    ack.stop_callalert = ack_stop_callalert;
    ack.alarm_prepare = ack_alarm_prepare;
    ack.post_request = ack_post_request;
    feat_ackalarm_set_ops(&ack);
}

}  // namespace

void sys_wire_tx_features(void) {
    wire_ptt();
    wire_geo();
    wire_emergency();
    wire_alarm();
    wire_tx_session();
    wire_ack_alarm();
}
