// otap/transfer/otap_bearer.cpp
#include "otap/transfer/otap_bearer.h"

// MINIMAL BODY until the bearer is built: nothing is sent.
int otap_txq_put(const OtapAddress *address, const OtapBuffer *datagram, OtapSendDone done) {
    (void)address;
    (void)datagram;
    (void)done;
    return 0;
}

// MINIMAL BODY until the bearer is built: no bearer is configured.
u16 otap_bearer_payload_size(void) { return 0; }

// MINIMAL BODY until the bearer is built: the peer table is empty.
const OtapAddress *otap_peer_first_address(u32 peer_id) {
    (void)peer_id;
    return nullptr;
}

// MINIMAL BODY until the bearer is built: the peer table is empty.
const OtapAddress *otap_peer_second_address(u32 peer_id) {
    (void)peer_id;
    return nullptr;
}

// MINIMAL BODY until the bearer is built: the peer table is empty.
u32 otap_peer_id_of(const OtapAddress *address) {
    (void)address;
    return OTAP_PEER_NONE;
}

// MINIMAL BODY until the bearer is built: equal when both fields are.
bool otap_addr_equal(const OtapAddress *a, const OtapAddress *b) {
    return a != nullptr && b != nullptr && a->ip == b->ip && a->port == b->port;
}
