// keys/kmm_transport.cpp: the transport of key-management messages.
#include "keys/kmm_transport.h"

#include "keys/kmm_tables.h"

namespace {
u8 g_kind = KMM_TRANSPORT_NONE;
u8 g_requested = KMM_TRANSPORT_NONE;  // the IP session being opened: 0, 3 or 4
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
// MINIMAL BODY until the key-fill device link is built: the kind is taken, no link opened.
void kmm_open_kfd_link(void) { g_kind = KMM_TRANSPORT_KFD; }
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
