// net/llc.cpp
#include "net/llc.h"

#include "BaseLibrary/bytebuffer.h"
#include "net/pdnet_sap.h"

// MINIMAL BODY until the link control is built: nothing goes on the air, so every request fails at
// once and its unit goes back to the client with the result.
void llc_on_send_request(const TaskMessage *message) {
    if (message->length < sizeof(PdnetSendMsg)) {
        return;
    }
    const auto *m = reinterpret_cast<const PdnetSendMsg *>(message);
    if (pdnet_sap_find(m->sap, m->mfid, nullptr) == 0) {
        bbuf_free(m->unit);  // nobody would take it back
        return;
    }
    pdnet_sap_post_event(m->sap, m->mfid, m->unit, PDNET_FAILED);
}

// MINIMAL BODY until the link control is built: the rest does nothing.
void llc_handle_message(const TaskMessage *) {}
void llc_set_ack_timeout(u16) {}
void llc_set_retry_limit(u16) {}
u16 llc_get_ack_timeout(void) { return LLC_DEFAULT_ACK_TIMEOUT_MS; }
u16 llc_get_retry_limit(void) { return LLC_DEFAULT_RETRY_LIMIT; }
void llc_tx_set_paused(u8) {}
void llc_tx_on_response(const u8 *, const u8 *, u16) {}
void llc_set_rx_side_ops(const LlcRxSideOps &) {}
void llc_tx_on_mi(const u16 *) {}
void llc_tx_on_crypto_done(u16) {}
void llc_set_cipher_ops(const LlcCipherOps &) {}
void llc_set_monitor_callback(LlcMonitorFn) {}
void llc_clear_monitor_callback(void) {}
LlcMonitorFn llc_monitor_callback(void) { return nullptr; }
void pdmode_report_event12(void *) {}
u32 llc_slot_take(LlcTxPdu *) { return LLC_SLOTS; }
LlcTxPdu *llc_slot(u32) { return nullptr; }
u32 pdnet_access_register(u32, LlcAccessFn, LlcAccessFn, LlcAccessFn) { return 0; }
void pdnet_access_unregister(u32) {}
void pdnet_access_request(u32) {}
void pdnet_access_release(u32) {}
void pdnet_access_event(u32, u32) {}
void llc_access_notify(u32, u32) {}
LlcTxView llc_tx_view(void) { return {}; }
void llc_reset_for_tests(void) {}
