// keys/kmm_transport.cpp: the transport of key-management messages.
#include "keys/kmm_transport.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_bearer.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "keys/kfd_link.h"
#include "keys/kmm_key_item.h"
#include "keys/kmm_register.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_session.h"
#include "keys/kmm_suid.h"
#include "keys/kmm_tables.h"
#include "runtime/task.h"

namespace {
u8 g_kind = KMM_TRANSPORT_NONE;
u8 g_requested = KMM_TRANSPORT_NONE;  // the IP session being opened: 0, 3 or 4
const KmmCarrier *g_carriers[KMM_TRANSPORT_KMF_LOCAL + 1];
KmmNetOps g_net;

// Message 32: one key for working slot 5001.
enum : u32 { M32_IDLE = 0, M32_ITEM_RUNNING = 1, M32_ITEM_DONE = 2, M32_ANSWERING = 3 };
struct Message32 {
    u32 state;
    u8 algid;
    u16 key_id;
    u8 status;
} g_m32;

void put(ByteBuffer *out, const u8 *bytes, u16 n) {
    if (out == nullptr || bbuf_write(out, bytes, n) != n) {
        evlog_record(KMM_RESP_EVLOG_WRITE, SYS_HERE(), n, 0);
    }
}

void m32_item_finish(const KmmKeyItemResult *result) {
    const KmmKeyItemResult &r = *result;
    if (g_m32.state != M32_ITEM_RUNNING) {
        evlog_record(KMM_TRANSPORT_EVLOG_M32_STATE, SYS_HERE(), g_m32.state, 1);
    }
    g_m32.status = r.status;
    g_m32.key_id = r.key_id;
    g_m32.state = M32_ITEM_DONE;
    kmm_session_received(0, 0);  // on to authentication and the responder
}

// The key item's completion: the session goes on from a call of its own, never from inside the
// screening that started the item.
constexpr auto m32_item_done = crypto_done_in_task<TASK_PERS, KmmKeyItemResult, m32_item_finish>;
}  // namespace

// The IP session through the network layer's operations; without them it cannot be opened.
u8 ip_open(u16 network_index) {
    if (g_net.ip_open == nullptr) {
        evlog_record(KMM_TRANSPORT_EVLOG_NO_NET, SYS_HERE(), network_index, 0);
        return 0;
    }
    return g_net.ip_open(network_index) != 0 ? 1 : 0;
}

// The SAP transport registers the client of SAP 40 and then of SAP 41; when the second cannot
// be registered the first is closed again, so the transport is open on both or on neither.
namespace {
u8 sap_open(u16 network_index) {
    if (g_net.sap_open == nullptr || g_net.sap_open(KMM_SAP_FIRST) == 0) {
        evlog_record(KMM_TRANSPORT_EVLOG_SAP_OPEN, SYS_HERE(), KMM_SAP_FIRST, network_index);
        return 0;
    }
    if (g_net.sap_open(KMM_SAP_SECOND) == 0) {
        if (g_net.sap_close != nullptr) {
            g_net.sap_close(KMM_SAP_FIRST);
        }
        evlog_record(KMM_TRANSPORT_EVLOG_SAP_OPEN, SYS_HERE(), KMM_SAP_SECOND, network_index);
        return 0;
    }
    g_kind = KMM_TRANSPORT_SAP;
    return 1;
}
}  // namespace

u8 kmm_transport_open(u8 mode, u16 network_index) {
    g_requested = KMM_TRANSPORT_NONE;
    if (mode == KMM_TRANSPORT_SAP) {
        return sap_open(network_index);
    }
    if (mode == KMM_TRANSPORT_KMF_NET) {
        g_requested = KMM_TRANSPORT_KMF_NET;
        return ip_open(network_index);
    }
    evlog_record(KMM_TRANSPORT_EVLOG_MODE, SYS_HERE(), mode, network_index);
    return 0;
}
u8 kmm_open_local_transport(void) {
    g_requested = KMM_TRANSPORT_KMF_LOCAL;
    kmm_load_registration_settings(0xFFFF);
    kmm_suid_table_init();
    return ip_open(KMM_TRANSPORT_LOCAL_INTERFACE);
}
void kmm_transport_set_net_ops(const KmmNetOps *ops) { g_net = ops != nullptr ? *ops : KmmNetOps{}; }
// The SUID table is built, then the key-fill link opens once, with the transport's events; it
// stays open. A link that was open already is recorded and the kind stays.
void kmm_open_kfd_link(void) {
    kmm_suid_table_init();
    if (kfd_link_open(kmm_transport_on_sent, kmm_transport_on_kfd_receive) == 0) {
        evlog_record(KMM_TRANSPORT_EVLOG_KFD_OPEN, SYS_HERE(), g_kind, 0);
        return;
    }
    g_kind = KMM_TRANSPORT_KFD;
}
// An IP session is closed when it is the current kind, and also while it is still being opened:
// left open, its socket would stay bound with nobody to close it. The SAP transport closes its two
// clients.
void kmm_transport_close(void) {
    const bool ip = g_kind == KMM_TRANSPORT_KMF_NET || g_kind == KMM_TRANSPORT_KMF_LOCAL ||
                    g_requested != KMM_TRANSPORT_NONE;
    if (ip && g_net.ip_close != nullptr) {
        g_net.ip_close();
    }
    if (g_kind == KMM_TRANSPORT_SAP && g_net.sap_close != nullptr) {
        g_net.sap_close(KMM_SAP_FIRST);
        g_net.sap_close(KMM_SAP_SECOND);
    }
    g_kind = KMM_TRANSPORT_NONE;
    g_requested = KMM_TRANSPORT_NONE;
}
void kmm_transport_on_ip_session(u8 up) {
    // A session that did not come up is no transport: nothing arrives on it as local.
    g_kind = up != 0 ? g_requested : u8{KMM_TRANSPORT_NONE};
    if (up != 0) {
        kmm_request_registration();
    } else {
        kmm_bearer_closed_cb();
    }
}
u8 kmm_transport_kind(void) { return g_kind; }
// A received message is judged by the transport it arrived on, a radio-initiated one by the
// current kind. The local IP session counts only while it is up (the kind becomes 4 only then);
// one still being opened is remote.
u8 kmm_transport_arrival_kind(void) {
    const u8 arrival = kmm_session()->arrival;
    return arrival != KMM_TRANSPORT_NONE ? arrival : g_kind;
}
u8 kmm_transport_is_local(void) {
    const u8 kind = kmm_transport_arrival_kind();
    return kind == KMM_TRANSPORT_KFD || kind == KMM_TRANSPORT_KMF_LOCAL ? 1 : 0;
}
u8 kmm_requires_message_number(u8 message_id) {
    return kmm_transport_is_local() == 0 && kmm_id_requires_message_number(message_id) ? 1 : 0;
}

void kmm_transport_set_carrier(u8 kind, const KmmCarrier *carrier) {
    if (kind >= KMM_TRANSPORT_KFD && kind <= KMM_TRANSPORT_KMF_LOCAL) {
        g_carriers[kind] = carrier;
    }
}

void kmm_transport_send(ByteBuffer *message, u8 mode, u32 peer_rsi, u32 link_address,
                        const KeyRecord *key) {
    const KmmCarrier *c = g_kind <= KMM_TRANSPORT_KMF_LOCAL ? g_carriers[g_kind] : nullptr;
    if (c == nullptr || c->send == nullptr) {
        evlog_record(KMM_TRANSPORT_EVLOG_NO_CARRIER, SYS_HERE(), g_kind, 0);
        return;
    }
    c->send(message, mode, peer_rsi, link_address, key);
}

void kmm_transport_release(ByteBuffer *message, u8 status) {
    const KmmCarrier *c = g_kind <= KMM_TRANSPORT_KMF_LOCAL ? g_carriers[g_kind] : nullptr;
    if (c == nullptr || c->release == nullptr) {
        evlog_record(KMM_TRANSPORT_EVLOG_NO_CARRIER, SYS_HERE(), g_kind, 1);
        return;
    }
    c->release(message, status);
}

void kmm_transport_on_sent(ByteBuffer *, u32 status) {
    if (status != 0) {
        // The carrier could not send it: the exchange ends rather than wait for an answer.
        evlog_record(KMM_TRANSPORT_EVLOG_SEND_FAILED, SYS_HERE(), g_kind, status);
        if (kmm_session()->state == KMM_SESSION_SENDING) {
            kmm_session_abort();
        }
        return;
    }
    kmm_session_sent();
}

namespace {
void received(ByteBuffer *message, u32 link_address, const KeyRecord *key, u8 arrival) {
    kmm_session_peer_message_arrived();
    const KmmRxRecord record{message, link_address, key, arrival};
    if (kmm_queue_job(kmm_session_rx_job, &record, sizeof record) == 0) {
        evlog_record(KMM_TRANSPORT_EVLOG_REFUSED, SYS_HERE(), g_kind, 0);
        kmm_transport_release(message, 1);
    }
}
}  // namespace

// The SAP clients and the IP session deliver here: the message arrived on the current kind. The
// key-fill link has its own entry, so a message of another carrier is never taken as the link's.
void kmm_transport_on_receive(ByteBuffer *message, u32 link_address, const KeyRecord *key) {
    received(message, link_address, key, g_kind == KMM_TRANSPORT_KFD ? u8{KMM_TRANSPORT_FOREIGN} : g_kind);
}
void kmm_transport_on_kfd_receive(ByteBuffer *message, u32 link_address, const KeyRecord *key) {
    received(message, link_address, key, KMM_TRANSPORT_KFD);
}

void kmm_transport_on_undecryptable(u16 key_id, u8 algid, u8 status) {
    kmm_session_peer_message_arrived();
    const KmmTxRequest r{KMM_ID_UNABLE_TO_DECRYPT, key_id, algid, status};
    if (kmm_queue_job(kmm_session_unsolicited_job, &r, sizeof r) == 0) {
        evlog_record(KMM_TRANSPORT_EVLOG_REFUSED, SYS_HERE(), g_kind, KMM_ID_UNABLE_TO_DECRYPT);
    }
}

void kmm_screen_message_32(void) {
    g_m32 = {};
    g_m32.state = M32_ITEM_RUNNING;
    ByteBuffer *in = kmm_session_rx_body();
    const KeyRecord *kek = nullptr;
    kmm_read_key_item_header(in, 0, &kek);
    u8 b[2] = {};
    if (in == nullptr || bbuf_read(in, b, 2) != 2) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), KMM_ID_SINGLE_KEY, 0);
    }
    g_m32.algid = b[1];
    const KmmKeyItemJob job{kek, b[1], 0, b[0], 1, m32_item_done};
    kmm_process_key_item(&job);
}

void kmm_handle_message_32(void) {
    if (g_m32.state != M32_ITEM_DONE) {
        evlog_record(KMM_TRANSPORT_EVLOG_M32_STATE, SYS_HERE(), g_m32.state, 2);
    }
    g_m32.state = M32_ANSWERING;
    const u8 status = kmm_key_item_status() != 0 ? kmm_key_item_status() : g_m32.status;
    ByteBuffer *out = kmm_session_tx_body();
    if (out != nullptr) {
        const u8 body[6] = {KMM_ID_SINGLE_KEY, 1, g_m32.algid, static_cast<u8>(g_m32.key_id >> 8),
                            static_cast<u8>(g_m32.key_id), status};
        put(out, body, sizeof body);
    }
    g_m32 = {};
    kmm_session_procedure_done(0, status);
}

void kmm_handle_zeroize(void) {
    keystore_zeroize(KEYSTORE_ZEROIZE_ALL);
    kmm_write_rsi(RSI_CLASS_GROUP, 0);
    kmm_session_procedure_done(0, 0);
}

void kmm_handle_session_control(void) {
    ByteBuffer *in = kmm_session_rx_body();
    u8 b[3] = {};
    if (in == nullptr || bbuf_read(in, b, 3) != 3) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), KMM_ID_SESSION_CONTROL, 0);
    }
    if (b[2] != 1) {
        kmm_session_procedure_done(1, 1);
        return;
    }
    u8 answer = 0;
    switch (b[1]) {
    case 1: answer = 2; break;
    case 3: answer = 3; break;
    case 4: answer = 5; break;
    case 6: answer = 7; break;
    default: break;
    }
    const u8 status = answer != 0 ? 0 : 1;
    const u8 body[3] = {b[0], answer, 2};
    put(kmm_session_tx_body(), body, sizeof body);
    kmm_session_procedure_done(status, status);
}

void kmm_build_unable_to_decrypt(u16 key_id, u8 algid, u8 status) {
    ByteBuffer *out = kmm_session_tx_body();
    kmm_write_registration_flags(out);
    const u8 body[5] = {0x00, algid, static_cast<u8>(key_id >> 8), static_cast<u8>(key_id), status};
    put(out, body, sizeof body);
    kmm_session_unsolicited_built();
}

void kmm_transport_reset_for_tests(void) {
    g_net = KmmNetOps{};
    g_kind = KMM_TRANSPORT_NONE;
    g_requested = KMM_TRANSPORT_NONE;
    g_m32 = {};
}
