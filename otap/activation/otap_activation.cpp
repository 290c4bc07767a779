// otap/activation/otap_activation.cpp
#include "otap/activation/otap_activation.h"

#include "otap/transfer/otap_entity_record.h"

// MINIMAL BODY until activation requests are built: every request is refused.
u8 otap_request_activation(u32 sufi, u32 manifest_sufi, u32 peer_id, u32 type) {
    (void)sufi;
    (void)manifest_sufi;
    (void)peer_id;
    (void)type;
    return 0;
}

// MINIMAL BODY until activation requests are built: every request is refused.
u8 otap_request_rollback(u32 sufi, u32 peer_id, u32 type) {
    (void)sufi;
    (void)peer_id;
    (void)type;
    return 0;
}

// MINIMAL BODY until activation requests are built: no request is stored.
void otap_pending_request_clear(void) {}

// MINIMAL BODY until activation requests are built: no request is stored.
void otap_pending_request_read(u32 *sufi, u32 *requester, u32 *type) {
    *sufi = OTAP_SUFI_NONE;
    *requester = 0;
    *type = 0;
}

// MINIMAL BODY until the discovery file is built: the request is not answered.
void otap_disc_request(u32 peer_id, const OtapPdu *pdu) {
    (void)peer_id;
    (void)pdu;
}
