// system/wire_pers.cpp: what the PERS task reaches of the folders beside it: the packet-data
// personality (net/), the clients of the serial-port roles, the start decision's checks.
#include <cstring>
#include "services/accaud.h"

#include "bluetooth/btapp_link.h"
#include "api/api_core.h"
#include "bluetooth/btcmd.h"
#include "board/gpio.h"
#include "board/rtc.h"
#include "hooks/heap.h"
#include "lines/ioline_func.h"
#include "ports/netser.h"
#include "callctl/chan_change.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "callctl/chan_ctx.h"
#include "callctl/cp_task.h"
#include "callctl/feat_rxgate.h"
#include "callctl/cp_vdata.h"
#include "features/feat_alink.h"
#include "features/feat_testlink.h"
#include "features/feat_pers.h"
#include "features/feat_persinit.h"
#include "features/feat_inhibit.h"
#include "features/feat_power.h"
#include "features/feat_report.h"
#include "features/signalling/vdata.h"
#include "features/feat_uimsg.h"
#include "instrumentation/commands/net_selftest.h"
#include "instrumentation/eclient.h"
#include "instrumentation/smlog.h"
#include "keys/kfd_link.h"
#include "keys/kfl_link.h"
#include "keys/kmm_api.h"
#include "keys/kmm_suid.h"
#include "keys/kmm_transport.h"
#include "location/gps_fix.h"
#include "location/gps_port.h"
#include "services/locrep_select.h"
#include "services/unitrep.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "location/loc_input.h"
#include "location/locrep.h"
#include "location/locrep_repeat.h"
#include "location/locrep_routing.h"
#include "location/locrep_sched.h"
#include "location/locrep_signal.h"
#include "net/datareg.h"
#include "net/dclient_link.h"
#include "net/dport.h"
#include "net/dclient.h"
#include "net/hexep.h"
#include "net/nat_fwd.h"
#include "net/pers_p25.h"
#include "net/rquery.h"
#include "net/sndcp_testcmd.h"
#include "otap/activation/otap_activation.h"
#include "keys/keystore.h"
#include "net/pdnet_bearer.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/requests/treq.h"
#include "services/ids_secure.h"
#include "p25sig/services/mfr_alias.h"
#include "p25sig/services/mfr_data.h"
#include "net/llc.h"
#include "net/txtmsg.h"
#include "p25sig/services/svc.h"
#include "p25sig/services/svc_extfn.h"
#include "p25sig/services/svc_netset.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_site.h"
#include "otap/transfer/otap_entity.h"
#include "platform/byteorder.h"
#include "ports/portmgr.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/plat_rip.h"
#include "radio_hw/plat_sel.h"
#include "radio_hw/rf_band.h"
#include "sockets/hostlink_netif.h"
#include "sockets/ip_hooks.h"
#include "sockets/net_link.h"
#include "features/feat_opreg.h"
#include "serial/sci_frame.h"
#include "serial/sci_port.h"
#include "serial/sci_report.h"
#include "serial/sci_services.h"
#include "serial/sdi.h"
#include "serial/siscm.h"
#include "services/home_sel.h"
#include "services/ids_names.h"
#include "services/msgstore.h"
#include "services/p25app.h"
#include "services/p25app_data.h"
#include "services/p25app_emerg.h"
#include "services/p25app_ready.h"
#include "services/p25app_status.h"
#include "services/ids_group.h"
#include "services/ids_secure.h"
#include "services/dreq_client.h"
#include "services/rsvc_main.h"
#include "services/tmsg.h"
#include "services/vdata.h"
#include "services/svcclient.h"
#include "services/p25app_reg.h"
#include "services/ids_monitor.h"
#include "services/pers_ports.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "services/pers_task_handlers.h"
#include "services/scan_state.h"
#include "services/svc_glue.h"
#include "services/sreq_dmode.h"
#include "storage/config_get.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/evlog.h"
#include "system/wiring.h"
#include "serial/sci_diag.h"
#include "serial/sci_cmd.h"
#include "serial/sci_report.h"
#include "callctl/sess.h"
#include "callctl/cp_chanstate.h"
#include "features/feat_appf.h"
#include "callctl/sess_mode.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "ui/screens/list_services.h"
#include "ui/screens/msgstore_list.h"

namespace {
// The location-report profile option of a network (record 21 field 84): 0 none, 1 on.
constexpr u32 kNetReportProfileOption = 0x11554;
u8 report_profile_option(u16 network) {
    if (!db_is_open(1) || !db_has_instance(nullptr, kNetReportProfileOption, network)) {
        return 0;
    }
    return static_cast<u8>(
        db_read_field(nullptr, kNetReportProfileOption, network, 0, 8, false, false));
}
}  // namespace

namespace {
// The serial command interface's transparent blocks are answered through the operation registry
// in its slot order: started, failed, done, aborted, ignored.
void sci_block_started(u32, u32) { sci_block_ops.started(); }
void sci_block_failed(u32, u32, u32 *) { sci_block_ops.failed(); }
void sci_block_done(u32, u32) { sci_block_ops.done(); }
void sci_block_aborted(u32, u32, u32 *) { sci_block_ops.aborted(); }
void sci_block_ignored(u32, u32) { sci_block_ops.ignored(); }
const CpOpOps kSciTransmitOps = {sci_block_started, sci_block_failed, sci_block_done,
                                 sci_block_aborted, sci_block_ignored};
const PortClientOps kGpsOps = {gps_port_attach, gps_port_detach, nullptr, nullptr};
const PortClientOps kDataOps = {dclient_port_assigned, dclient_port_released, nullptr, nullptr};
const PortClientOps kLogOps = {smlog_port_attach, smlog_port_detach, nullptr, nullptr};
// What the packet-data access pipeline reports to a client with its access: the transmit
// protection of the moment, the transmit key's record (any key set, active), the notified scan
// state and whether the radio sits on the control channel.
u32 pdch_key_reference(void) {
    const u16 key = ids_get_tx_key();
    const KeyRecord *rec = nullptr;
    if (key == 0 || !keystore_find_key(&rec, key, 0, KEY_KIND_TRAFFIC, KEYSET_STATE_ACTIVE) ||
        rec == nullptr) {
        return 0;
    }
    return rec->sln;
}
u32 sreq_state_on(void) { return static_cast<u32>(sreq_notified_state_on() != 0); }
u32 on_control_channel(void) { return static_cast<u32>(ids_on_control_channel()); }
u32 data_flag_set(void) { return 1u; }
const PdchAppOps kPdchAppOps = {
    .tx_encrypted_now = ids_tx_encrypted_now,
    .tx_key_reference = pdch_key_reference,
    .notified_state_on = sreq_state_on,
    .on_control_channel = on_control_channel,
    .data_flag = data_flag_set,
};

// --- The PERS task's hooks.
void rip_reopen_call(void *) { plat_rip_reopen(); }
void rip_start_call(void *) { plat_rip_start(); }
// After the network self-test: the application interface's CoAP socket and the default-route
// listener open again, and the host link's bearer is withdrawn and offered again, so the
// programming bearer opens its socket again as at the start.
void restore_after_selftest(void) {
    api_core_reopen();
    netdev_registry_reopen();
    msg_post_call(TASK_SISCM_LOW_LATENCY, rip_reopen_call);
    if (hostlink_netif_started()) {
        dclient_link_status(hostlink_local_address(), false);
        dclient_link_status(hostlink_local_address(), true);
    }
}
// The packet-data links' table; the echo flag follows the configuration once it is read.
void net_start(void) {
    net_link_init();
    pdch_api_init();
    pdnet_notice_open();
    nat_fwd_load();
    dsvc_init_data_clients(nullptr, 0);
    // The default-route listener, in the stack's task.
    msg_post_call(TASK_SISCM_LOW_LATENCY, rip_start_call);
}
void ping_reply(bool on) { net_set_ping_reply(on ? 1 : 0); }
bool persinit_listener(void (*listener)(u32)) { return feat_persinit_add_listener(listener) != 0; }
// The serial side's start: the line-52 hold sequence joins the PERS start-up listeners.
void serial_start(void) { (void)hold_init(persinit_listener); }
void testlink_message(TaskMessage *m) { feat_testlink_on_message(m); }
PersHooks pers_hooks(void) {
    PersHooks hooks{};
    // The P25 personality passes what it does not take to the normal one.
    hooks.packet_data_handler = pers_p25_handle_message;
    hooks.packet_data_start = pers_p25_start;
    hooks.api_start = api_start;
    hooks.location_start = locrep_start_location;
    hooks.api_dispatch_event = api_dispatch_event;
    // The key-loading start opens the key-management session on the key-fill device link.
    hooks.kmm_start_keyloading = kmm_api_enter_kfd_mode;
    hooks.net_link_up = dclient_host_link_up;
    hooks.net_start = net_start;
    hooks.net_set_ping_reply = ping_reply;
    hooks.otap_entity_start = otap_post_entity_start;
    hooks.otap_start_check = otap_start_check;
    hooks.power_down_handler = feat_pers_powerdown_handler;
    // The test personality's final reply to a pending test command (400, 32), once call control
    // has reported its outcome.
    hooks.con_post_status_reply = cmdarg_post_status_reply;
    hooks.serial_start = serial_start;
    // The test digit reporter's text, a console reply of the test personality.
    hooks.con_post_text_reply = cmdarg_post_text_reply;
    // The serial side's block transfers run as engine-client sessions through the test bridge,
    // which holds the data access while an engine client owns the path.
    hooks.testlink_handler = testlink_message;
    return hooks;
}

// --- The test bridge's data access.
void testlink_acquire(void) { (void)feat_testlink_request(); }
constexpr EclientOwnerHooks kTestlinkOwner = {
    .on_acquire = testlink_acquire,
    .on_release = feat_testlink_release,
};
void testlink_granted(u32, u32, u32) { feat_testlink_granted(); }
void testlink_failed(u32, u32, u32, u32) { feat_testlink_ended(); }
void testlink_finished(u32, u32, u32, u32, u32) { feat_testlink_ended(); }
constexpr DataRequestOps kTestlinkGrant = {
    .started = testlink_granted,
    .failed = testlink_failed,
    .interrupted = nullptr,
    .resumed = nullptr,
    .finished = testlink_finished,
};
u32 testlink_request(u32 *state) {
    return sreq_queue_data_request(12, 3, 2, 1, state, &kTestlinkGrant, 0xFFFF, 0, 0) == 2 ? 1u
                                                                                            : 0u;
}
u32 testlink_release(u32 state) {
    return sreq_release_data_request(state, 3, 2, nullptr) != 0 ? 1u : 0u;
}
const TestlinkAccessOps kTestlinkAccess = {.request = testlink_request,
                                           .release = testlink_release};

// --- The power-down, start and P25 personality links.
// The power-down sequence stops the programming entity in its own task and takes the PERS
// task into personality 6. The audio platform and the data ports have no shutdown step of
// their own yet: those steps complete at once.
const FeatShutdownOps kShutdownOps = {.otap_stop = otap_entity_stop,
                                      .audio_shutdown = nullptr,
                                      .close_data_ports = nullptr,
                                      .enter_power_down = pers_enter_power_down};
// An activation or rollback due halts the normal start: the engine runs instead.
// The start decision counts the RF bands and enables them all (until then every receive and
// transmit range check fails).
u32 rf_band_count(void) { return static_cast<u32>(rf_get_band_count()); }
const PersStartChecks kStartChecks = {.rf_band_count = rf_band_count,
                                      .rf_enable_all_bands = rf_enable_all_bands,
                                      .otap_operation_due = otap_operation_due};
const OtapEngineOps kOtapEngineOps = {.set_shutdown_blocked = feat_shutdown_set_blocked,
                                      .request_shutdown = feat_request_shutdown};
// The ID history view follows the receive-audio gate: shown while a call is heard.
const FeatRxGateClientFn kHistoryGateClient = ids_history_gate_client;
void history_gate_start(void) { feat_rxgate_post_client(&kHistoryGateClient); }
const PersP25Links kPersP25Links = {.normal_handler = pers_normal_handler,
                                    .start_normal = pers_start_normal,
                                    .node_trusted = pers_node_trusted,
                                    .put_node_bytes = pers_put_node_bytes,
                                    .cp_notice = p25app_on_cp_notice,
                                    .supplementary_start = svc_supplementary_start,
                                    .supplementary = svc_handle_message,
                                    .emergency_request = p25app_emergency_set_from_request,
                                    .start_report = pers_post_personality_query,
                                    .rekey_request = kmm_api_request_rekey,
                                    .local_keyload = kmm_api_enter_local_keyload,
                                    .history_gate_start = history_gate_start};
// Local key loading gives port 0 to the data-port service.
void local_load_data_clients(void) { dsvc_init_data_clients(nullptr, 1); }
const KmmLocalLoadOps kLocalLoad = {
    .init_data_clients = local_load_data_clients,
    .port_ops = &kDataOps,
    .rate_done = nullptr,
};

// --- The supplementary services, the talker alias, the maker's data and received texts.
u32 group_usable(void) { return sreq_group_usable() != 0 ? 1u : 0u; }
// An obeyed inhibit or uninhibit selects the pending talkgroup again (its own address only).
void reselect_pending_group(u32 delay_ms) {
    ids_select_group_address(P25GroupAddress{ids_get_pending_talkgroup(), 0, 0}, delay_ms);
}
u32 registration_needed(void) { return p25app_registration_needed() ? 1u : 0u; }
SvcAppOps svc_app_ops(void) {
    SvcAppOps svc{};
    svc.group_usable = group_usable;
    svc.selected_talkgroup = p25app_get_working_talkgroup;
    svc.monitor_request = ids_monitor_request;
    svc.finish_identity_request = ids_monitor_clear_request;
    svc.reselect_group = reselect_pending_group;
    svc.registration_needed = registration_needed;
    return svc;
}
u32 format_id_name(const P25Address &address, u32 size, char *text, u32 *length) {
    return ids_format_id_name(address, chan_get_profile(), size, text, length, nullptr);
}
// The talker alias: the registration's system class, the caller's programmed name when no
// alias is held, and the received-ID history view's hooks.
const MfrAliasOps kMfrAliasOps = {.system_class = p25app_get_reg_system_class,
                                  .format_id_name = format_id_name,
                                  .add_hook = p25app_add_hook};
u32 own_unit_id(void) { return chan_read_net_field(0x1C801); }
u32 mfr_inhibited(void) { return feat_inhibit_active() ? 1u : 0u; }
u32 mfr_messages_enabled(void) { return svc_net_flag_enabled(SVC_FIELD_CAP_23); }
u32 current_profile(void) { return u32{chan_get_profile()}; }
// The maker's short data messages: this radio's unit id on the network in use, its working
// talkgroup, the network's flag for such messages and the inhibit; a received message goes
// to the stored received list. The answer waits the packet-data link's response time for each
// of its tries.
const MfrDataOps kMfrDataOps = {.own_unit_id = own_unit_id,
                                .working_talkgroup = p25app_get_working_talkgroup,
                                .answer_ms = llc_answer_ms,
                                .inhibited = mfr_inhibited,
                                .messages_enabled = mfr_messages_enabled,
                                .clock_time = nullptr,
                                .profile = current_profile,
                                .message_received = mfr_data_store_received,
                                .delivered = nullptr,
                                .send = nullptr};
// A message update another unit sent, shown by the radio features, is a received text: the
// stored received list takes a copy addressed to the radio or to the talkgroup in use.
void report_message_received(const char *text, u32 length, u32 source, u32 group) {
    auto *copy = static_cast<char *>(mem_alloc(length));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, text, length);
    const u32 destination = group != 0 ? SVC_GROUP_BASE + p25app_get_working_talkgroup()
                                       : p25app_get_working_unit_id();
    const time_t now = rtc_get_time(nullptr);
    txtmsg_post_received(copy, length, source, destination, group != 0 ? 1 : 0,
                         now < 0 ? 0u : static_cast<u32>(now), chan_get_profile());
}
const FeatReportOps kFeatReportOps = {.message_received = report_message_received};
void inhibit_to_mfr_data(const u32 *state) { mfr_data_on_inhibit(state != nullptr ? *state : 0); }

// --- The channel change and the channel context.
u32 group_or_link_usable(void) { return sreq_group_or_link_usable() != 0 ? 1u : 0u; }
u32 notified_state(void) { return sreq_notified_state_on() != 0 ? 1u : 0u; }
// Off the trunked network the registration listeners release first.
void app_change_starting(void) {
    if (!p25app_request_release()) {
        chan_change_post_ready();
    }
}
u32 shutdown_started(void) { return feat_shutdown_started(); }
u32 add_shutdown_hook(void (*hook)(ChanChangeDoneFn)) { return feat_add_shutdown_hook(hook); }
// The channel-change procedure asks the service-request manager and the radio features. An
// observer that registers after the power-up selection learns it from the data status: kind 0
// is the stored entry, kind 2 the selected value with its confirmed flag.
const ChanChangeServices kChanChangeServices = {.usable_group = group_or_link_usable,
                                                .notified_state = notified_state,
                                                .needs_registration = registration_needed,
                                                .app_change_starting = app_change_starting,
                                                .shutdown_started = shutdown_started,
                                                .add_shutdown_hook = add_shutdown_hook,
                                                .data_status = sreq_data_selection};
u8 route_mode_one(void) {
    return static_cast<u8>(chan_net_has_mode_one() != 0 && chan_is_net_mode_one() != 0);
}
u16 route_network_type(u16 network) { return static_cast<u16>(cfg_network_type(network)); }
// The reports' routes follow call control's network: its mode one and its type.
const LocrepRoutingServices kRoutingServices = {.mode_one = route_mode_one,
                                                .network_type = route_network_type};
// Every channel load times the outbound request queue.
void request_timing(u8 attempts, u16 interval_ms, u32 overall_ms) {
    treq_set_retry_params(attempts, interval_ms,
                          static_cast<u16>(overall_ms < 0xFFFF ? overall_ms : 0xFFFF));
}
u32 sreq_confirmed(void) { return sreq_get_confirmed_flag() != 0 ? 1u : 0u; }
u32 link_value_from_ids(u32, u32) { return ids_link_state_class(); }
void status_source(u32 trunked) {
    feat_set_link_value_source(trunked != 0 ? link_value_from_ids
                                            : static_cast<FeatLinkValueFn>(nullptr));
}
u32 link_state_known(void) { return ids_link_state_known() ? 1u : 0u; }
void reaffiliate(void) { (void)p25app_request_affiliation(); }
u32 location_active(void) { return u32{locrep_service_enabled()}; }
u32 own_alias_length(char *text, u32 size) {
    u8 enabled = 0;
    u32 length = 0;
    mfr_read_own_alias(&enabled, text, size, &length);
    return enabled != 0 ? length : 0u;
}
void load_report_profile(u16 network) {
    locrep_select_profile(network, report_profile_option(network));
    locrep_signal_configure();
    // The network's reporting mode picks the reports' route.
    locrep_route_select(network);
}
// The data mode's call services open (the radio unit monitor follows the channel's network).
// They join the trunking layer that call control's P25 start starts: P25 personality only.
void data_mode_setup(void) {
    if (cp_get_state() == CP_STATE_P25) {
        p25app_data_call_service_open();
    } else {
        ids_monitor_init();
    }
}
// The maker's data messages take the applied channel as their key; the extended-function
// acceptance flags (key management's with them) follow the applied channel's network.
void open_maker_sap(u32, u16 channel) {
    mfr_alias_setup();
    mfr_data_open(nullptr, channel);
    svc_extfn_load_config(chan_get_network_index());
}
// The channel context asks the radio services whether trunked services are usable, for the
// programmed keys and for the entry to re-apply; the status and display step of every apply
// reads the service-request manager. The other steps of every apply: the identity and P25
// application services take nothing from the link-timer, emergency-flag, channel, link and
// registration-field steps: they read the network's fields themselves when they act (the
// emergency its 0x1C809, the registration its timing), so those steps stay unset.
const ChanCtxServices kChanCtxServices = {.trunk_link_ready = p25app_trunk_link_ready,
                                          // The group of the applied channel.
                                          .channel_notified = ids_group_for_channel,
                                          .load_db_keys = ids_load_db_keys,
                                          .reapply_entry = sreq_reapply_entry,
                                          .selection_values = nullptr,
                                          .system_unit_list = nullptr,
                                          .request_timing = request_timing,
                                          .sreq_usable = group_or_link_usable,
                                          .sreq_confirmed = sreq_confirmed,
                                          .sreq_notified_channel = sreq_get_notified_value,
                                          .sreq_state_on = notified_state,
                                          .status_source = status_source,
                                          .link_state_known = link_state_known,
                                          .reaffiliate = reaffiliate,
                                          .service_flags = svc_capabilities,
                                          .location_active = location_active,
                                          .own_alias = own_alias_length,
                                          .trunk_network = trunk_take_network,
                                          .service_flags_reload = svc_load_network_setting,
                                          .reselect_group = ids_reselect_group,
                                          .load_report_profile = load_report_profile,
                                          .data_mode_setup = data_mode_setup,
                                          .status_refresh = p25app_status_refresh,
                                          .open_maker_sap = open_maker_sap,
                                          .persinit_notify = feat_persinit_notify,
                                          .reopen_query_sap = rquery_sap_open};

// --- The message service and the service-request clients.
u32 build_frame(FrameRecord *record, const u16 *words, u32 count, u32 serial_flag) {
    return svcclient_build_frame(count, words, record, serial_flag, 0);
}
void write_raw(const u8 *bytes, u32 count) {
    sci_write_raw(sci_get_context(), bytes, static_cast<u16>(count));
}
// The framed path's identifier word is the alternate sync word that stamps the preamble frame
// carrying the sender's 8-character address.
void take_sender_id(const u16 *assembly, u32) {
    char alias[VDATA_ALIAS_BYTES + 1];
    const u32 n = vdata_rx_alias(assembly, TMSG_ASSEMBLY_WORDS, alias, sizeof alias);
    if (n != 0) {
        tmsg_set_sender_id(alias, n);
    }
}
void progress_report(u8 event, s32 a, s32 b) {
    sci_send_progress_report(event, static_cast<u32>(a), static_cast<u32>(b));
}
void context_flags(u32 context, u8 flags[2]) {
    const SciPortContext *c = sci_get_context();
    if (context != 0 && c != nullptr) {
        flags[0] = c->transparent;
        flags[1] = c->crlf;
    }
}
// The message service's received blocks: the audio path's stored tone word is a destination;
// the service-request clients build the frames, hold the own address and deliver a frame; the
// location service takes the location frames.
const TmsgOps kTmsgOps = {.own_address = svcclient_own_address,
                          .build_frame = build_frame,
                          .deliver_frame = svcclient_deliver_frame,
                          .data_state = svcclient_data_state,
                          .accessory_attached = sci_accessory_attached,
                          .write_raw = write_raw,
                          .take_location_frame = loc_take_location_frame,
                          .take_sender_id = take_sender_id,
                          .ack_word = vdata_ack_word,
                          .clear_ack_pending = vdata_clear_ack_pending,
                          .ack_done = vdata_ack_received,
                          .progress_report = progress_report,
                          .tone_word = audio_get_tone_level,
                          .id_word = feat_vdata_get_alt_sync,
                          .context_flags = context_flags,
                          .transmit_ops = &kSciTransmitOps,
                          .post_reload = cp_vdata_post_frame};
// The clients' transparent data state is the serial command interface's transparent mode.
u32 transparent_state(void) {
    const SciPortContext *context = sci_get_context();
    return context != nullptr && context->transparent != 0 ? u32{1} : u32{0};
}
const SvcclientOps kSvcclientOps = {.data_state = transparent_state,
                                    .accessory_attached = sci_accessory_attached};

// --- The serial command interface.
void post_rx_area(u32) { tmsg_post_rx_area(); }
bool serial_session_ready(void) { return sreq_serial_session_ready() != 0; }
// The current network's raw system kind (7 without one) and its field 0x11541.
u32 network_system_kind(void) { return chan_read_net_system_kind(); }
bool network_flag(void) { return chan_net_field_nonzero(0x11541); }
bool net_mode_one(void) { return chan_is_net_mode_one() != 0; }
bool trunk_link_ready(void) { return p25app_trunk_link_ready() != 0; }
void dispatch_sdi_frame(u16 length, const char *frame) { (void)sdi_dispatch_frame(length, frame); }
void sdi_event(TaskMessage *message) { sdi_radio_event(message); }
void report_radio_event(TaskMessage *message) {
    sci_report_radio_event(sci_get_context(), message);
}
// The serial command interface's reach into the radio. The claim tables and the message
// service's shared buffer are left unset until their owners offer them.
const SciOps kSciOps = {.request_shutdown = feat_request_shutdown,
                        .inhibit_permanent = feat_inhibit_permanent,
                        .normal_operation = pers_start_mode_is_1_or_2,
                        .clear_message_pending = tmsg_clear_pending,
                        .post_transparent = tmsg_post_vdata_option,
                        .post_vdata_enable = tmsg_post_vdata_rx,
                        .post_vdata_target = post_rx_area,
                        .rx_record = tmsg_tx_buffer,
                        .set_buffer_length = tmsg_set_tx_length,
                        .serial_session_ready = serial_session_ready,
                        .network_system_kind = network_system_kind,
                        .network_flag = network_flag,
                        .net_mode_one = net_mode_one,
                        .trunk_link_ready = trunk_link_ready,
                        .sdi_dispatch_frame = dispatch_sdi_frame,
                        .sdi_radio_event = sdi_event,
                        .sdi_escape_release = sdi_escape_release,
                        .report_radio_event = report_radio_event,
                        .report_progress = sci_send_progress_report};
void own_alias(char *text, u32 size, u32 *length) {
    u8 enabled = 0;
    mfr_read_own_alias(&enabled, text, size, length);
}
bool site_ids(u32 *system_id, u32 *wacn) {
    *system_id = trunk_get_site_system_id();
    *wacn = trunk_get_site_wacn();
    return true;
}
u32 emergency_on(void) { return static_cast<u32>(p25app_emergency_on()); }
bool sci_data_status(SciDataStatus *status) {
    DataRequestStatus st{};
    if (sreq_get_data_status(&st) == 0) {
        return false;
    }
    *status = {st.list, st.target_state, st.target};
    return true;
}
// The capture registrations, the P25 layers' report and test switches and group selection are
// left unset until their owners offer them.
const SciServiceOps kSciServiceOps = {.own_alias = own_alias,
                                      .site_ids = site_ids,
                                      .emergency_on = emergency_on,
                                      .service_enabled = svc_is_enabled,
                                      .active_selection = plat_get_active_sel_id,
                                      .data_status = sci_data_status};

// --- The serial command interface's command handlers.
u32 group_request(u16 list, u16 number) { return feat_appf_set_request(list, number, 0, 0, 1); }
bool serial_session_idle(void) { return sreq_serial_session_idle() != 0; }
// 's' and 'a': the record (type, selector, count, data) goes to the serial data session; type 1
// chooses the session's second entry.
bool submit_data(const u8 *record, u32 length) {
    if (length < 12) {
        return false;
    }
    const u32 selector = be32_get(record + 4);
    const u32 count = be32_get(record + 8);
    return sreq_serial_session_start(record[0] == 1 ? 1 : 0, selector, count, record + 12,
                                     nullptr) == 0;
}
u32 sdi_start_blocked(void) {
    return sreq_notified_state_on() != 0 || ioline_get_reported_state() != 0 ? 1u : 0u;
}
// The voice-activity reports: the arbiter's source mask as the sources that are on.
void voice_activity(u32, const u16 *sources, const u16 *) {
    const SciVoiceActivity record{1, sources != nullptr ? sources[0] : 0u};
    sci_post_voice_activity(&record);
}
void voice_observer(u32 add) {
    if (add != 0) {
        audio_vact_post_observer_add(voice_activity);
    } else {
        audio_vact_post_observer_remove(voice_activity);
    }
}
// Alert code 8 sounds on input line 20: the board must have that line as an input.
bool alert_input_20(void) {
    const BoardLineMap &line = board_description()->lines[20];
    return line.input_gpio != GPIO_NONE && line.kind != BOARD_LINE_KIND_ABSENT &&
           line.kind != BOARD_LINE_KIND_OUTPUT;
}
void vdata_switch(u32 on) { tmsg_post_vdata_switch(on != 0 ? 1 : 0); }
u32 packet_test(SciPortContext *context, u32 cls, u32 sub, u16 length, const char *data) {
    return cls == 2 ? sndcp_s1_command(context, sub, length, data)
                    : sndcp_s2_command(context, sub, length, data);
}
bool gps_enabled(void) { return gps_is_enabled() != 0; }
void gps_inject(const char *sentence, u32, u32 type) { gps_process_sentence(type, sentence); }
// The store belongs to the PERS task: the serial task hands the clearing over to it.
void clear_store_call(void *) { unitrep_clear_all(); }
void clear_record_store(void) { msg_post_call(TASK_PERS, clear_store_call); }
void bt_revo_post(const u8 *record) { btcmd_revo_post(record); }
u32 bt_revo_handler(void (*reply)(const char *)) { return btcmd_revo_register(reply); }
bool location_enabled(void) { return locrep_service_enabled() != 0; }
u32 network_type(void) { return static_cast<u32>(chan_get_network_type()); }
// The command handlers' reach: group selection, the network's options, the serial data
// interface's start conditions, location and GPS state, GPS sentence injection (an injected
// sentence is taken as the receiver's own, after the fix timing is applied), the Bluetooth test
// commands, the serial data session, the record store's clearing and the location calls.
const SciCommandOps kSciCommandOps = {.selected_group_list = list_get_selected_group,
                                      .group_request = group_request,
                                      .serial_session_idle = serial_session_idle,
                                      .network_option = chan_read_net_field,
                                      .submit_data = submit_data,
                                      .sdi_start_blocked = sdi_start_blocked,
                                      .voice_observer = voice_observer,
                                      .alert_input_20 = alert_input_20,
                                      .vdata_switch = vdata_switch,
                                      .packet_test = packet_test,
                                      .gps_enabled = gps_enabled,
                                      .gps_take_over = gps_fix_configure_start,
                                      .gps_inject = gps_inject,
                                      .clear_record_store = clear_record_store,
                                      .bt_revo_post = bt_revo_post,
                                      .bt_revo_handler = bt_revo_handler,
                                      .event_log_records = evlog_count_records,
                                      .location_enabled = location_enabled,
                                      .network_type = network_type,
                                      .current_entry = chan_get_profile,
                                      .own_unit_id = chan_read_own_unit_id,
                                      .location_call = locrep_post_report_call};

// --- The system-management log's stream and sources.
void smlog_queued(const u8 *queued) { smlog_stream_status(*queued); }
void smlog_open(PortHandle *port) {
    const HexEndpointDesc d{port, nullptr, smlog_queued};
    hexep_post_create(&d);
}
void smlog_close(PortHandle *port) { hexep_post_remove(port); }
void smlog_send(PortHandle *port, u8 *buffer, u32 length) {
    const HexSendRequest r{port, buffer, length, 0, 1};
    hexep_post_send(&r);
}
// The log stream's frames go out through a binary-frame endpoint on the attached port.
const SmLogStreamOps kSmlogStreamOps = {
    .open = smlog_open,
    .close = smlog_close,
    .send = smlog_send,
};
// The system-management log's records carry the current fix's position.
const SmLogSources kSmlogSources = {.current_fix = gps_fix_for_log};

// --- The serial command interface's diagnostic sources and its trunked call reports.
u32 metric_b(void) { return u32{p25rx_get_dsp_metric_b()}; }
u32 assigned_id_in_use(void) { return static_cast<u32>(p25app_use_assigned_id()); }
u32 smlog_active(void) { return static_cast<u32>(smlog_is_active()); }
const DiagOps kDiagOps = {
    .personality = pers_get_personality,
    .active_mode = sess_get_active_mode,
    .rx_frequency = sess_get_rx_frequency,
    .tx_frequency = sess_get_tx_frequency,
    .metric_b = metric_b,
    .quality_capped = nullptr,
    .rf_flag = nullptr,
    .network_type = chan_get_network_type,
    .sub_mode = nullptr,
    .link_state_class = ids_link_state_class,
    // The identity service's test conditions and the session claims are not offered yet.
    .assigned_id_in_use = assigned_id_in_use,
    .smlog_start = smlog_enable,
    .smlog_stop = smlog_disable,
    .smlog_active = smlog_active,
};
u32 tx_window_blocked(void) { return u32{feat_appf_get_word7()}; }
bool group_fields(u16 *first, u16 *second) {
    const P25ChannelState *s = cp_chanstate_snapshot();
    if (s == nullptr) {
        return false;
    }
    *first = s->talkgroup;
    *second = s->rx_talkgroup;
    return true;
}
const SciReportOps kSciReportOps = {
    .trunk_ready = p25app_trunk_link_ready,
    .tx_window_blocked = tx_window_blocked,
    .network_type = chan_get_network_type,
    .group_fields = group_fields,
    .serial_session_ready = sreq_serial_session_ready,
};
// The packet-data test commands answer on the serial command port.
const SndcpTestPortOps kSndcpTestPort = {
    .write_raw = sci_write_raw,
    .prompt = sci_send_prompt,
    .terminator = sci_send_terminator,
};

// --- The packet-data activation, the data registration and the message store.
// The packet-data activation follows registrations; the data registration client reads the
// service-request manager's data-access status and the working unit id.
const RegistrationListener kDportListener{
    .on_registration = dport_on_registration,
    .on_affiliation = nullptr,
    .on_release_request = dport_on_reg_stop,
};
u8 add_dport_listener(void) { return p25app_add_reg_listener(&kDportListener); }
const DportOps kDportOps{
    .add_reg_listener = add_dport_listener,
    .reg_listener_ack = p25app_post_release_done,
    .data_reg_busy = nullptr,  // no data registration procedure of its own yet
};
const DataregOps kDataregOps{
    .data_status = sreq_data_access,
    .working_unit_id = p25app_get_working_unit_id,
};
// The message store starts last in the CP task's start, after the accessory audio's client 3
// joins the audio client machine.
void store_start(void) {
    accaud_register_audio_client();
    msgstore_init();
}

// --- The wiring, in the order the PERS task's neighbours meet at the start.
void wire_pers_task(void) {
    pdch_set_app_ops(&kPdchAppOps);
    net_selftest_set_restore(restore_after_selftest);
    // The engine clients' registrations reach the CP side of the audio data link.
    eclient_set_cp_side(alink_on_register);
    eclient_set_owner_hooks(&kTestlinkOwner);
    feat_testlink_set_access(kTestlinkAccess);
    pers_set_hooks(pers_hooks());
    // The SUID table follows channel changes through call control's change hook.
    kmm_suid_set_hook_install(chan_set_change_hook);
    kmm_suid_set_change_notice(kmm_suid_post_changed);
    // Key-management messages of the key-fill device travel on the key-fill link.
    kmm_transport_set_carrier(KMM_TRANSPORT_KFD, kfd_link_carrier());
    feat_shutdown_set_ops(kShutdownOps);
    pers_set_start_checks(kStartChecks);
    otap_engine_set_ops(kOtapEngineOps);
    pers_p25_set_links(kPersP25Links);
    kmm_api_set_local_load_ops(&kLocalLoad);
}
void wire_services(void) {
    // The supplementary services read the P25 application services beside them.
    mfr_alias_set_ops(kMfrAliasOps);
    mfr_data_set_ops(kMfrDataOps);
    feat_report_set_ops(kFeatReportOps);
    feat_inhibit_add_listener(inhibit_to_mfr_data);
    svc_set_app_ops(svc_app_ops());
    chan_change_set_services(kChanChangeServices);
    locrep_routing_set_services(kRoutingServices);
    chan_ctx_set_services(kChanCtxServices);
}
void wire_serial_ports(void) {
    pers_set_port_client(PERS_SVC_SISCM, &SISCM_PORT_OPS);
    // The command module's '^' and a wrong access answer end in the radio's power-down.
    siscm_set_ops({.request_shutdown = feat_request_shutdown});
    pers_set_port_client(PERS_SVC_KEYFILL, &KFL_PORT_OPS);  // the key loader's text link
    kfl_set_power_down(feat_request_shutdown);
    pers_set_port_client(PERS_SVC_SERIAL_CMD, &sci_client_ops);
    tmsg_set_ops(kTmsgOps);
    svcclient_set_ops(kSvcclientOps);
    sci_set_ops(kSciOps);
    sci_set_service_ops(kSciServiceOps);
    sci_set_command_ops(kSciCommandOps);
    pers_set_port_client(PERS_SVC_GPS, &kGpsOps);
    pers_set_port_client(PERS_SVC_DATA, &kDataOps);
    btapp_set_data_port_ops(&kDataOps);  // the tethered terminal's PPP over pipe port 13
    pers_set_port_client(PERS_SVC_SMLOG, &kLogOps);
    smlog_set_stream_ops(kSmlogStreamOps);
    smlog_set_sources(kSmlogSources);
    diag_set_ops(&kDiagOps);
    sci_report_set_ops(&kSciReportOps);
    sndcp_testcmd_set_port_ops(&kSndcpTestPort);
}
void wire_packet_data(void) {
    dport_set_ops(&kDportOps);
    datareg_set_ops(&kDataregOps);
    cp_set_store_start(store_start);
    // The store's views feed list kinds 40, 53, 54.
    msgstore_list_set_views({{msgstore_view_count, msgstore_view_row},
                             {msgstore_view1_count, msgstore_view1_row},
                             {msgstore_view2_count, msgstore_view2_row}});
}
}  // namespace

void sys_wire_pers(void) {
    wire_pers_task();
    wire_services();
    wire_serial_ports();
    wire_packet_data();
}
