// keys/kmm_transport.cpp: the transport of key-management messages.
#include "keys/kmm_transport.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kfd_link.h"
#include "keys/kmm_session.h"
#include "keys/kmm_tables.h"

namespace {
u8 g_kind = KMM_TRANSPORT_NONE;
u8 g_requested = KMM_TRANSPORT_NONE;  // the IP session being opened: 0, 3 or 4
const KmmCarrier *g_carriers[KMM_TRANSPORT_KMF_LOCAL + 1];
}  // namespace

// MINIMAL BODY until the SAP clients and the KMF IP session are built: the kind is taken, no
// carrier is registered.
u8 kmm_transport_open(u8 mode, u16) {
    g_requested = KMM_TRANSPORT_NONE;
    if (mode == KMM_TRANSPORT_SAP) {
        g_kind = KMM_TRANSPORT_SAP;
        return 1;
    }
    if (mode == KMM_TRANSPORT_KMF_NET) {
        g_requested = KMM_TRANSPORT_KMF_NET;
        return 1;
    }
    return 0;
}
// MINIMAL BODY until the KMF IP session is built: the sub-kind is requested, nothing opened.
u8 kmm_open_local_transport(void) {
    g_requested = KMM_TRANSPORT_KMF_LOCAL;
    return 1;
}
// The key-fill link opens once, with the transport's events; it stays open.
void kmm_open_kfd_link(void) {
    (void)kfd_link_open(kmm_transport_on_sent, kmm_transport_on_receive);
    g_kind = KMM_TRANSPORT_KFD;
}
void kmm_transport_close(void) {
    g_kind = KMM_TRANSPORT_NONE;
    g_requested = KMM_TRANSPORT_NONE;
}
// MINIMAL BODY until the registration and the bearer are built: only the kind follows.
void kmm_transport_on_ip_session(u8) { g_kind = g_requested; }
u8 kmm_transport_kind(void) { return g_kind; }
u8 kmm_transport_is_local(void) {
    return g_kind == KMM_TRANSPORT_KFD || g_kind == KMM_TRANSPORT_KMF_LOCAL ||
                   g_requested == KMM_TRANSPORT_KMF_LOCAL
               ? 1
               : 0;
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

void kmm_transport_on_sent(ByteBuffer *, u32) { kmm_session_sent(); }

void kmm_transport_on_receive(ByteBuffer *message, u32 link_address, const KeyRecord *key) {
    kmm_session_peer_message_arrived();
    const KmmRxRecord record{message, link_address, key};
    if (kmm_queue_job(kmm_session_rx_job, &record, sizeof record) == 0) {
        evlog_record(KMM_TRANSPORT_EVLOG_REFUSED, SYS_HERE(), g_kind, 0);
        kmm_transport_release(message, 1);
    }
}

// MINIMAL BODY until message 32's screening is built: it is taken in like any accepted id.
void kmm_screen_message_32(void) { kmm_session_received(0, 0); }
// MINIMAL BODY until message 39 is built: the message has no body.
void kmm_build_unable_to_decrypt(u16, u8, u8) { kmm_session_unsolicited_built(); }
