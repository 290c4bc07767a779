// otap/activation/otap_activation.cpp: activation and rollback requests from the programming
// server and from the user, and the pending activation request kept in NV item 55.
#include "otap/activation/otap_activation.h"

#include <cstring>

#include "board/frontpanel.h"
#include "hooks/fatal.h"
#include "otap/activation/otap_backup.h"
#include "otap/install/otap_verify.h"
#include "otap/transfer/otap_entity.h"
#include "otap/transfer/otap_entity_record.h"
#include "otap/transfer/otap_log.h"
#include "otap/transfer/otap_pdu.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 kResultRefused = 1;   // neither stored nor started
constexpr u32 kResultPending = 8;   // accepted and pending
constexpr u32 kResultRolledBack = 7;

struct Pending {
    bool storing;  // a request is stored and its acknowledgement not yet queued
    NvCompletion saved;
    void (*completion)(void);
};
Pending g_pending;

void activation_answer(u32 result, u32 sufi) { otap_response_queue(result, sufi, OTAP_ACTIVATE_RESPONSE); }
void rollback_answer(u32 result, u32 sufi) { otap_response_queue(result, sufi, OTAP_ROLLBACK_RESPONSE); }

void pending_saved_posted(void *) {
    void (*completion)(void) = g_pending.completion;
    g_pending.completion = nullptr;
    if (completion != nullptr) {
        completion();
    }
}

// In the DATABASE task, once the save that holds the item is over.
void pending_saved(NvCompletion *, void *) { msg_post_call(TASK_FS_CLIENT, pending_saved_posted); }

// The deferred acknowledgement of a request that was not ready: queued for what the item holds
// now (a rollback command or a new manifest may have cleared it meanwhile).
void not_ready_stored(void) {
    g_pending.storing = false;
    u32 sufi = OTAP_SUFI_NONE;
    u32 requester = 0;
    u32 type = 0;
    otap_pending_request_read(&sufi, &requester, &type);
    if (sufi != OTAP_SUFI_NONE) {
        activation_answer(kResultPending, sufi);
    }
}

// The record set up for a request accepted now.
void take_request(OtapActivationRecord *record, u32 sufi) {
    record->sufi = sufi;
    record->result = kResultRefused;
    record->result_logged = 0;
    record->result_reported = 0;
}

}  // namespace

// ---- the pending request ----------------------------------------------------------------------

void otap_pending_request_store(u32 sufi, u32 requester, u32 type, void (*completion)(void)) {
    u8 bytes[OTAP_NV_PENDING_REQUEST_BYTES];
    be32_put(bytes, requester);
    be32_put(bytes + 4, sufi);
    be32_put(bytes + 8, type);
    u8 stored[OTAP_NV_PENDING_REQUEST_BYTES];
    const bool same = nv_read(OTAP_NV_PENDING_REQUEST, stored, sizeof stored) == 1 &&
                      std::memcmp(stored, bytes, sizeof bytes) == 0;
    // The same request stored already costs no flash write; with no store loaded nothing is
    // written. Either way the caller learns at once from what the item holds.
    if (same || !nv_begin()) {
        if (completion != nullptr) {
            completion();
        }
        return;
    }
    nv_write(OTAP_NV_PENDING_REQUEST, bytes, sizeof bytes);
    g_pending.completion = completion;
    g_pending.saved = NvCompletion{};
    g_pending.saved.function = pending_saved;
    nv_end(&g_pending.saved);
}

void otap_pending_request_clear(void) {
    u8 stored[OTAP_NV_PENDING_REQUEST_BYTES];
    if (nv_read(OTAP_NV_PENDING_REQUEST, stored, sizeof stored) == 0 || !nv_begin()) {
        return;
    }
    nv_invalidate(OTAP_NV_PENDING_REQUEST);
    nv_end(nullptr);
}

void otap_pending_request_read(u32 *sufi, u32 *requester, u32 *type) {
    u8 bytes[OTAP_NV_PENDING_REQUEST_BYTES];
    nv_read(OTAP_NV_PENDING_REQUEST, bytes, sizeof bytes);
    *requester = be32_get(bytes);
    *sufi = be32_get(bytes + 4);
    *type = be32_get(bytes + 8);
}

// ---- requests from the server -----------------------------------------------------------------

u8 otap_request_activation(u32 sufi, u32 manifest_sufi, u32 peer_id, u32 type) {
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Activation type %d for %08X", static_cast<int>(type),
                   static_cast<unsigned>(sufi));
    if (board_hw_byte_1() == 0) {
        type = 0;
    }
    OtapActivationRecord record{};
    otap_record_get(&record);
    const u32 check = otap_check_activation(&record, manifest_sufi, sufi);
    switch (check) {
    case OTAP_ACT_MAY_ACTIVATE:
    case OTAP_ACT_NOT_READY:
        break;
    case OTAP_ACT_CONTENT:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Cannot activate %08X (file content problems)", sufi);
        activation_answer(2, sufi);
        return 1;
    case OTAP_ACT_SYSTEM:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Cannot activate %08X (system check failed)", sufi);
        activation_answer(4, sufi);
        return 1;
    case OTAP_ACT_ALREADY_ACTIVATED:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Already activated %08X", sufi);
        activation_answer(record.op == OTAP_OP_ROLLED_BACK ? kResultRolledBack : record.result, sufi);
        return 1;
    case OTAP_ACT_NOT_CURRENT:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Cannot activate %08X (manifest is %08X)", sufi,
                       manifest_sufi);
        activation_answer(5, sufi);
        return 1;
    case OTAP_ACT_PREPATCH_FAILED:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Cannot activate %08X (pre-patching failed)", sufi);
        activation_answer(3, sufi);
        return 1;
    default:
        fatal(sufi, check, SYS_HERE());  // the check answers only the codes above
    }
    if (check == OTAP_ACT_NOT_READY) {
        if (g_pending.storing) {
            return 0;
        }
        g_pending.storing = true;
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Cannot activate %08X (not ready)", sufi);
        otap_pending_request_store(sufi, peer_id, type, not_ready_stored);
        return 0;
    }
    take_request(&record, sufi);
    const bool permitted = otap_update_permitted();
    if (type == 0 && permitted) {
        if (otap_activate_or_rollback(false, true, sufi)) {
            otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Pending activation %08X", sufi);
            return 1;  // the outcome is reported after the restart
        }
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Could not store activation %08X", sufi);
        activation_answer(kResultRefused, sufi);
        return 1;
    }
    if (type == 1 || type == 3) {
        record.forced = 0;
        record.op = OTAP_OP_PENDING;
    } else {
        record.forced = 1;
        record.op = OTAP_OP_FORCED_PENDING;
    }
    if (!otap_record_request(&record)) {
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Could not store activation %08X", sufi);
        activation_answer(kResultRefused, sufi);
        return 1;
    }
    otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Pending activation %08X", sufi);
    otap_notify_status(type == 1 ? 1 : 0);
    activation_answer(kResultPending, sufi);
    return 1;
}

u8 otap_request_rollback(u32 sufi, u32 peer_id, u32 type) {
    (void)peer_id;
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Rollback type %d for %08X", static_cast<int>(type),
                   static_cast<unsigned>(sufi));
    if (board_hw_byte_1() == 0) {
        type = 0;
    }
    OtapActivationRecord record{};
    otap_record_get(&record);
    const u32 check = otap_check_rollback(&record, sufi);
    switch (check) {
    case 0:
        break;
    case 1:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "No backup for %08X", sufi);
        rollback_answer(3, sufi);
        return 1;
    case 2:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Cannot rollback %08X (system check failed)", sufi);
        rollback_answer(4, sufi);
        return 1;
    case 3:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Already rolled back %08X", sufi);
        rollback_answer(record.result, sufi);
        return 1;
    case 4:
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Cannot rollback %08X (not active)", sufi);
        rollback_answer(5, sufi);
        return 1;
    default:
        fatal(sufi, check, SYS_HERE());  // the check answers only the codes above
    }
    take_request(&record, sufi);
    record.forced = 1;
    if (type == 0 && otap_update_permitted()) {
        if (otap_activate_or_rollback(true, true, sufi)) {
            otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Pending rollback %08X", sufi);
            return 1;
        }
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Could not store rollback for %08X", sufi);
        rollback_answer(kResultRefused, sufi);
        return 1;
    }
    record.op = OTAP_OP_ROLLBACK_PENDING;
    if (!otap_record_request(&record)) {
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Could not store rollback for %08X", sufi);
        rollback_answer(kResultRefused, sufi);
        return 1;
    }
    otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Pending rollback for %08X", sufi);
    otap_notify_status(0);
    rollback_answer(kResultPending, sufi);
    return 1;
}

// ---- the user's request -----------------------------------------------------------------------

void otap_user_request(u32 request) {
    u32 word20 = 2;
    u32 word24 = 2;
    OtapActivationRecord record{};
    if (!otap_update_permitted()) {
        word24 = 3;
    } else if (otap_record_get(&record)) {
        bool started = false;
        if (request == OTAP_USER_ACTIVATE &&
            (record.op == OTAP_OP_ACTIVATE || record.op == OTAP_OP_PENDING ||
             record.op == OTAP_OP_FORCED_PENDING)) {
            started = otap_activate_or_rollback(false, false, record.sufi);
        } else if (request == OTAP_USER_ROLLBACK && otap_backups_exist()) {
            started = otap_activate_or_rollback(true, false, record.current_sufi);
        }
        if (started) {
            word20 = 0;
            word24 = 0;
        }
    }
    otap_status_send(request, 0, word20, word24, nullptr);
}


