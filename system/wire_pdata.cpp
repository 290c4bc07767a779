// system/wire_pdata.cpp: the conventional send gate as a client of the packet-data access
// pipeline: the gate asks through the pipeline's posted operations, and the pipeline's callbacks
// become the gate's reports in the network task; the data connection's radio services; and key
// management's IP sessions over the transport over UDP.
#include <algorithm>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/chan_ctx.h"
#include "features/feat_power.h"
#include "instrumentation/instr_bridge.h"
#include "keys/kmm_bearer.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "net/dport.h"
#include "net/kmm_udp.h"
#include "net/llc_pdu.h"
#include "net/llc_rx.h"
#include "net/pdnet_gate.h"
#include "net/pdnet_sap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_tx.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/pdata/pdch_conn.h"
#include "runtime/task.h"
#include "services/ids_secure.h"
#include "services/p25app.h"
#include "services/p25app_reg.h"
#include "services/p25app_ready.h"
#include "system/wiring.h"

namespace {

void on_access(const PdchAccessResult *r) {
    const PdnetGrant grant{r->failed != 0 ? 1u : 0u, r->data_flag, r->data_encrypted,
                           r->key_reference};
    pdnet_gate_post_grant(&grant);
}
void on_release_done(const u32 *value) { pdnet_gate_post_closed(*value); }
void on_link_taken(const void *) { pdnet_gate_post_question(); }
void on_link_down(const u32 *code) { pdnet_gate_post_channel_event(*code); }
void on_link_event(const u32 *value) { pdnet_gate_post_activity(*value); }

const PdchClientOps kGateClient{on_access, on_release_done, on_link_taken, on_link_down, nullptr,
                                nullptr,   nullptr,         nullptr,       on_link_event, nullptr,
                                nullptr,   nullptr};

// The gate's channel request: a conventional link request that asks for the link itself.
void request(u8 slot) {
    const PdchAccessParams p{slot, 0, PDCH_MODE_CONV_LINK, 0, 0, 1};
    pdch_post_access_request(&p);
}

u8 gate_access_open(u8 *slot) { return pdch_register(&kGateClient, slot); }
void gate_access_release(u8 slot) { pdch_post_release(slot, 0); }
void gate_access_answer(u8 slot) { pdch_post_ready(slot, 1); }
const PdnetGateAccessOps kGateAccess{
    .open = gate_access_open,
    .close = pdch_deregister,
    .request = request,
    .release = gate_access_release,
    .answer = gate_access_answer,
    .trunk_link_ready = p25app_trunk_link_ready,
};

// The data connection's data access client of the radio services.
void data_access_client_on_ended(u32, u32) { pdch_conn_on_dacc_ended(); }
const DataAccessClientOps kDataAccessClient{
    .on_result = pdch_conn_on_dacc_result,
    .on_released = pdch_conn_on_dacc_released,
    .on_ended = data_access_client_on_ended,
};
// The data channel machine's registration listener: a registration done reports the identity.
u8 g_reg_slot = 0xFF;
void on_registration(u32 event, u32 network_index) {
    if (event != P25APP_REG_REGISTERED) {
        return;
    }
    const PdchRegistration r{p25app_get_registration_status(), p25app_get_registration_word(),
                             p25app_get_reg_system_id(),       p25app_get_reg_wacn(),
                             chan_get_unit_id(),               network_index};
    pdch_chan_post_registration(&r);
}
const RegistrationListener kRegistrationListener{on_registration, nullptr, nullptr};

void conn_services_register_client(void) { dacc_register(&kDataAccessClient); }
void conn_services_unregister_client(void) { dacc_unregister(&kDataAccessClient); }
void conn_services_request(u8 use_channel, u16 channel) { dacc_request(use_channel != 0, channel); }
u32 conn_services_registration_valid(void) { return p25app_registration_valid() ? 1u : 0u; }
void conn_services_listen_registration(void) {
    if (g_reg_slot == 0xFF) {
        g_reg_slot = p25app_add_reg_listener(&kRegistrationListener);
    }
}
void conn_services_unlisten_registration(void) {
    if (g_reg_slot != 0xFF) {
        p25app_remove_reg_listener(g_reg_slot);
        g_reg_slot = 0xFF;
    }
}
const PdchConnServiceOps kConnServices{
    .register_client = conn_services_register_client,
    .unregister_client = conn_services_unregister_client,
    .request = conn_services_request,
    .release = dacc_release,
    .trunk_link_ready = p25app_trunk_link_ready,
    .registration_valid = conn_services_registration_valid,
    .tx_encrypted = ids_tx_encrypted,
    .group_encrypted = ids_group_encrypted,
    .set_override_pending = ids_set_override_pending,
    .listen_registration = conn_services_listen_registration,
    .unlisten_registration = conn_services_unlisten_registration,
};

// The receiving link control's view of the air-interface monitor: its mode, and in mode 9 the
// received headers and whole messages go to the air-interface log (a message is freed there).
void rx_monitor_log_header(const u8 *h) {
    p25log_llc_pdu(h[0] & 0x1F, llc_hdr_llid(h), llc_hdr_sap(h), llc_hdr_blocks(h));
}
void rx_monitor_log_message(ByteBuffer *message, u32 sap) {
    p25log_llc_fifo(message, sap);
    bbuf_free(message);
}
const LlcRxMonitorOps kRxMonitor{
    .active = p25log_is_monitor_active,
    .mode = p25log_get_monitor_mode,
    .log_header = rx_monitor_log_header,
    .log_message = rx_monitor_log_message};

// Key management's IP session is the key-management transport over UDP, in the PERS task; its
// carrier for the network's and the local session is the transport's socket.
void kmm_ip_opened(u32 ok) { kmm_transport_on_ip_session(ok != 0 ? 1 : 0); }
void kmm_ip_status(u32, u32 status) { kmm_transport_on_sent(nullptr, status); }
void kmm_ip_refused(u16 key_id, u8 algorithm_id, u32 code) {
    kmm_transport_on_undecryptable(key_id, algorithm_id, static_cast<u8>(code));
}
void kmm_sap_sent(ByteBuffer *unit, u32 result);
void kmm_sap_received(ByteBuffer *unit, u32 source_llid, u32 llid, const KeyRecord *key);
u32 kmm_net_ip_open(u16 network_index) {
    return kmm_udp_open(TASK_PERS, kmm_ip_opened, kmm_ip_status, kmm_transport_on_receive,
                        kmm_ip_refused, sndcp_set_clear_port, network_index);
}
u32 kmm_net_sap_open(u32 sap) {
    return u32{pdnet_sap_open(sap, 0, TASK_PERS, kmm_sap_sent, kmm_sap_received)};
}
void kmm_net_sap_close(u32 sap) { pdnet_sap_close(sap, 0); }
const KmmNetOps kKmmNet{
    .ip_open = kmm_net_ip_open,
    .ip_close = kmm_udp_close,
    .sap_open = kmm_net_sap_open,
    .sap_close = kmm_net_sap_close,
};
void kmm_ip_carrier_send(ByteBuffer *message, u8, u32, u32 link_address,
               const KeyRecord *key) { kmm_udp_send(message, link_address, key); }
void kmm_ip_carrier_release(ByteBuffer *message, u8) { kmm_udp_release(message); }
const KmmCarrier kKmmIpCarrier{
    .send = kmm_ip_carrier_send,
    .release = kmm_ip_carrier_release,
};

// Key management's SAP transport: clients of SAPs 40 and 41 in the PERS task. What the session
// sends is copied for the send gate, which owns the copy until its outcome comes back; a
// received message goes back to the link control when the session is done with it.
void kmm_wipe_and_free(ByteBuffer *unit) {
    if (unit == nullptr) {
        return;
    }
    static const u8 kZeros[64] = {};
    const u16 n = bbuf_size(unit);
    for (u16 at = 0; at < n; at = static_cast<u16>(at + sizeof kZeros)) {
        bbuf_write_at_raw(unit, kZeros, static_cast<u16>(std::min<u32>(u32{n} - at, 64)), at);
    }
    bbuf_free(unit);
}
void kmm_sap_sent(ByteBuffer *unit, u32 result) {
    kmm_wipe_and_free(unit);
    kmm_transport_on_sent(nullptr, result);
}
void kmm_sap_received(ByteBuffer *unit, u32 source_llid, u32, const KeyRecord *key) {
    kmm_transport_on_receive(unit, source_llid, key);
}
ByteBuffer *kmm_copy(ByteBuffer *message) {
    const u16 from = bbuf_read_pos(message);
    const u16 n = bbuf_unread(message);
    ByteBuffer *copy = bbuf_alloc(n);
    u8 piece[64];
    for (u16 done = 0; copy != nullptr && done < n;) {
        const u16 want = static_cast<u16>(std::min<u32>(u32{n} - done, sizeof piece));
        const u16 k = bbuf_peek(message, static_cast<u16>(from + done), piece, want);
        if (k == 0) {
            break;
        }
        bbuf_write(copy, piece, k);
        done = static_cast<u16>(done + k);
    }
    std::memset(piece, 0, sizeof piece);
    return copy;
}
void kmm_sap_carrier_send(ByteBuffer *message, u8 mode, u32, u32 link_address,
                          const KeyRecord *key) {
    ByteBuffer *copy = kmm_copy(message);
    if (copy == nullptr) {
        kmm_transport_on_sent(nullptr, PDNET_FAILED);
        return;
    }
    const PdnetSendItem item{KMM_SAP_FIRST, 0, copy, mode, link_address, key, 0};
    pdnet_post_sap_send(&item);
}
void kmm_sap_carrier_release(ByteBuffer *message, u8 status) {
    pdnet_post_rx_release(message, status);
}
const KmmCarrier kKmmSapCarrier{
    .send = kmm_sap_carrier_send,
    .release = kmm_sap_carrier_release,
};


// SNDCP as the pipeline's other client: the nine callbacks by slot become SNDCP's indications in
// the PERS task; its requests become the pipeline's posted operations. The request handle rides
// in the context word; the access request's three octets (activation flag, encryption, NSAPI)
// ride in the request word; a ready end's or abort's values in the connect octets.
void sndcp_on_access(const PdchAccessResult *r) {
    const SndcpChanAccess a{r->failed, r->code, r->data_flag,
                            r->data_encrypted, r->key_reference, r->notified_state};
    sndcp_chan_post_access(r->context, &a);
}
void sndcp_on_release_done(const u32 *value) { sndcp_chan_post_release(*value); }
void sndcp_on_link_taken(const void *) { sndcp_chan_post_ready(); }
void sndcp_on_link_down(const u32 *code) { sndcp_chan_post_event(*code); }
void sndcp_on_connect_result(const PdchConnectResult *r) {
    sndcp_chan_post_result(r->context, r->failed, r->code);
}
void sndcp_on_mask_result(const PdchMaskResult *r) {
    sndcp_chan_post_done(r->context, r->zero1, r->zero2);
}
void sndcp_on_grant_check(const PdchGrantCheck *c) {
    sndcp_chan_post_nsapi_query(c->handle, c->kind, c->service_options);
}
void sndcp_on_registration_changed(const void *) { sndcp_chan_post_ready_end(0); }
void sndcp_on_link_event(const u32 *value) { sndcp_chan_post_control(*value); }
const PdchClientOps kSndcpClient{
    sndcp_on_access,
    sndcp_on_release_done,
    sndcp_on_link_taken,
    sndcp_on_link_down,
    sndcp_on_connect_result,
    sndcp_on_mask_result,
    sndcp_on_grant_check,
    sndcp_on_registration_changed,
    sndcp_on_link_event,
    nullptr,
    nullptr,
    nullptr};
u8 sndcp_access_open(u8 *slot) { return pdch_register(&kSndcpClient, slot); }
void sndcp_access_request(u8 slot, u32 request, u8 activation, u8 encryption, u8 nsapi) {
    const PdchAccessParams p{
        slot, request, PDCH_MODE_SNDCP,
        static_cast<u32>(activation) << 24 | static_cast<u32>(encryption) << 16 |
            static_cast<u32>(nsapi) << 8,
        0, 0};
    pdch_post_access_request(&p);
}
void sndcp_access_release(u8 slot, u32 request) { pdch_post_release(slot, request); }
void sndcp_access_answer(u8 slot) { pdch_post_ready(slot, 1); }
void sndcp_access_control(u8 slot, u32 request, u32 operation, u8 first, u8 encryption, u8 second) {
    const PdchConnectParams p{slot, request, operation, first, encryption,
                              static_cast<u16>(second << 8)};
    pdch_post_connect(&p);
}
void sndcp_access_dac(u8 slot, u32 request, u16 dac) { pdch_post_set_mask(slot, request, 0, dac); }
const SndcpChanAccessOps kSndcpAccess{
    .open = sndcp_access_open,
    .close = pdch_deregister,
    .request = sndcp_access_request,
    .release = sndcp_access_release,
    .answer = sndcp_access_answer,
    .control = sndcp_access_control,
    .dac = sndcp_access_dac,
    .nsapi_answer = pdch_post_grant_answer,
    .group_encrypted = ids_group_encrypted,
};

// The serial data bridge's access point: the packet-data SAP table and the send gate.
u8 bridge_open(u32 sap, InstrBridgeSentFn on_sent, InstrBridgeReceiveFn on_receive) {
    return pdnet_sap_open(sap, 0, TASK_CP, on_sent, on_receive);
}
void bridge_close(u32 sap) { pdnet_sap_close(sap, 0); }
void bridge_send(u32 sap, ByteBuffer *unit, u16 option, u32 destination, u32) {
    const PdnetSendItem item{sap, 0, unit, option, destination, nullptr, 0};
    pdnet_post_sap_send(&item);
}
void bridge_release(ByteBuffer *unit) { pdnet_post_rx_release(unit, 0); }
constexpr InstrBridgeSapOps kBridgeSap{bridge_open, bridge_close, bridge_send, bridge_release};
// Key management as a client of the data-port transfer machine: the bearer kind it reports is
// the rekeying bearer's mode.
void kmm_bearer_client_start(const DportStart *s) {
    const KmmBearerStart start{s->kind, s->network_index};
    kmm_bearer_opened_cb(&start);
}
const DportClient kKmmBearerClient{
    .start = kmm_bearer_client_start,
    .stop = kmm_bearer_release_query_cb,
    .close = kmm_bearer_closed_cb,
};
void kmm_bearer_ops_request_data_session(u32 mode, u16 network_index) {
    const DportSessionRequest r{mode, network_index};
    pdnet_request_data_session(&r);
}
const KmmBearerOps kKmmBearerOps{
    .request_data_session = kmm_bearer_ops_request_data_session,
    .request_shutdown = feat_request_shutdown,
    .network_index = chan_get_network_index,
    .post_status = nullptr,  // the UI's key-management status message is not built yet
};
const KmmSessionHooks kKmmSessionHooks{
    .reselect_group = nullptr,
    .release_answered = dport_client_done,
};

}  // namespace

void sys_wire_packet_data(void) {
    sndcp_chan_set_access_ops(&kSndcpAccess);
    pdnet_gate_set_access_ops(&kGateAccess);
    // The receiving link control hears the sending side's responses and sequence restarts.
    llc_rx_install();
    llc_rx_set_monitor_ops(&kRxMonitor);
    // The data connection asks the radio services' data access client on conventional channels.
    pdch_conn_set_service_ops(&kConnServices);
    // Key management opens its IP sessions through the transport over UDP.
    kmm_transport_set_net_ops(&kKmmNet);
    kmm_transport_set_carrier(KMM_TRANSPORT_KMF_NET, &kKmmIpCarrier);
    kmm_transport_set_carrier(KMM_TRANSPORT_KMF_LOCAL, &kKmmIpCarrier);
    kmm_transport_set_carrier(KMM_TRANSPORT_SAP, &kKmmSapCarrier);
    instr_bridge_set_sap_ops(kBridgeSap);
    // The rekeying bearer follows the data bearer; its release answer goes back to the machine.
    kmm_bearer_set_ops(&kKmmBearerOps);
    kmm_session_set_hooks(&kKmmSessionHooks);
    dport_client_add(&kKmmBearerClient);
}
