// otap/activation/otap_activation.h: the activation record ("ru/u/record"), the boot switch
// word's start-up inhibit, the user's status notification, activation and rollback requests and
// the discovery file, as over-the-air programming's transfer side uses them.
//
// Calls: the FS_CLIENT task (task 3).
#pragma once
#include "otap/activation/otap_switch.h"
#include "platform/types.h"

struct OtapPdu;

// The activation record (28 bytes in its file; the first 24 as read).
struct OtapActivationRecord {
    u32 op;              // 0 none, 1 activate, 2 pending, 3 rollback, 4 activated, 5 rolled back,
                         // 6 forced activation pending, 7 rollback pending
    u32 sufi;
    u32 result;
    u32 current_sufi;
    u32 previous_sufi;
    u8 result_logged;
    u8 result_reported;
    u8 forced;
    u8 zero;
};

bool otap_record_get(OtapActivationRecord *out);
bool otap_record_request(const OtapActivationRecord *request);
void otap_notify_status(u8 may_ask);
bool otap_activate_or_rollback(bool activate, bool forced, u32 sufi);

u8 otap_request_activation(u32 sufi, u32 manifest_sufi, u32 peer_id, u32 type);
u8 otap_request_rollback(u32 sufi, u32 peer_id, u32 type);
void otap_pending_request_clear(void);
void otap_pending_request_read(u32 *sufi, u32 *requester, u32 *type);

void otap_disc_request(u32 peer_id, const OtapPdu *pdu);
