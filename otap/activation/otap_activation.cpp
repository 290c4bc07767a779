// otap/activation/otap_activation.cpp
#include "otap/activation/otap_activation.h"

#include "otap/transfer/otap_entity_record.h"

// MINIMAL BODY until the activation engine is built: there is no record to read.
bool otap_record_get(OtapActivationRecord *out) {
    (void)out;
    return false;
}

// MINIMAL BODY until the activation engine is built: the request is not stored.
bool otap_record_request(const OtapActivationRecord *request) {
    (void)request;
    return false;
}

// MINIMAL BODY until the activation engine is built: the UI hears nothing.
void otap_notify_status(u8 may_ask) { (void)may_ask; }

// MINIMAL BODY until the activation engine is built: no operation starts.
bool otap_activate_or_rollback(bool is_rollback, bool forced, u32 sufi) {
    (void)is_rollback;
    (void)forced;
    (void)sufi;
    return false;
}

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

// MINIMAL BODY until the activation engine is built: the record is not kept.
void otap_record_encode(const OtapActivationRecord &record, u8 out[OTAP_RECORD_BYTES]) {
    (void)record;
    for (u32 i = 0; i < OTAP_RECORD_BYTES; ++i) {
        out[i] = 0;
    }
}
OtapActivationRecord otap_record_decode(const u8 in[OTAP_RECORD_BYTES]) {
    (void)in;
    return otap_record_defaults();
}
OtapActivationRecord otap_record_defaults(void) {
    return {0, OTAP_SUFI_NONE, 1, OTAP_SUFI_NONE, OTAP_SUFI_NONE, 1, 1, 0, 0, OTAP_STEP_NONE};
}
bool otap_record_read(OtapActivationRecord *out) {
    *out = otap_record_defaults();
    return false;
}
bool otap_record_write(const OtapActivationRecord *record) {
    (void)record;
    return false;
}
// MINIMAL BODY until the activation engine is built: nothing is ever due.
void otap_start_check(void) {}
bool otap_operation_due(void) { return false; }
void otap_set_start_flag(u8 flag) { (void)flag; }
u8 otap_start_flag(void) { return 0; }
u32 otap_check_rollback(const OtapActivationRecord *record, u32 sufi) {
    (void)record;
    (void)sufi;
    return 1;
}
void otap_engine_start(void) {}
void otap_engine_post_event(u32 event) { (void)event; }
void otap_step_done(u32 step, bool failed) {
    (void)step;
    (void)failed;
}
void otap_power_down(void) {}
u32 otap_engine_state(void) { return OTAP_ENG_IDLE; }
void otap_engine_set_ops(const OtapEngineOps &ops) { (void)ops; }
