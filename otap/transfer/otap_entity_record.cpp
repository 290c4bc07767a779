// otap/transfer/otap_entity_record.cpp
#include "otap/transfer/otap_entity_record.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/activation/otap_activation.h"
#include "otap/install/otap_sched.h"
#include "otap/install/otap_verify.h"
#include "otap/transfer/otap_bearer.h"
#include "otap/transfer/otap_entity.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_holemap.h"
#include "otap/transfer/otap_log.h"
#include "otap/transfer/otap_pdu.h"
#include "otap/transfer/otap_rx.h"
#include "otap/transfer/otap_tx.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"

namespace {

constexpr char kEntityRecord[] = "entity";
constexpr u32 kNvLastResultBytes = 8;

struct RecordFile {
    OtapEntity *current;
    FileHandle *file;
    u8 shadow[OTAP_ENTITY_FILE_BYTES];
    FsRequest request;
    bool writing;  // the asynchronous write is in flight
};
RecordFile g_rec;

void encode(const OtapEntity *e, u8 out[OTAP_ENTITY_FILE_BYTES]) {
    std::memset(out, 0, OTAP_ENTITY_FILE_BYTES);
    out[0] = e->last_ns;
    be32_put(out + 4, e->manifest_sufi);
    be32_put(out + 8, e->interval_s);
}

void write_done_call(void *payload);

void write_done(u32 result, FsRequest *, void *) {
    auto *p = static_cast<u32 *>(msg_alloc_call(TASK_FS_CLIENT, write_done_call, sizeof(u32)));
    *p = result;
    msg_post(TASK_FS_CLIENT);
}

void start_async_write(void) {
    g_rec.writing = true;
    g_rec.request = FsRequest{};
    g_rec.request.file = g_rec.file;
    g_rec.request.offset = 0;
    g_rec.request.length = OTAP_ENTITY_FILE_BYTES;
    g_rec.request.data = g_rec.shadow;
    g_rec.request.callback.finished = write_done;
    fs_write_async(&g_rec.request);
}

void write_done_call(void *payload) {
    const u32 result = *static_cast<const u32 *>(payload);
    g_rec.writing = false;
    if (result != FS_DONE) {
        evlog_record(OTAP_EVLOG_ENTITY_WRITE, SYS_HERE(), result, 1);
    }
    if (g_rec.current == nullptr) {
        fs_close(&g_rec.file);  // the entity went while its record was being written
        return;
    }
    // A change made while the write was in flight is written now.
    if (g_rec.file != nullptr) {
        u8 now[OTAP_ENTITY_FILE_BYTES];
        encode(g_rec.current, now);
        if (std::memcmp(now, g_rec.shadow, sizeof now) != 0) {
            std::memcpy(g_rec.shadow, now, sizeof now);
            start_async_write();
        }
    }
}

void retry_activation_call(void *) { otap_retry_activation(); }
void sched_notify(void) { msg_post_call(TASK_FS_CLIENT, retry_activation_call); }

bool file_exists_for(int (*path)(u32, char *, u32), u32 sufi) {
    char name[OTAP_PATH_BYTES];
    path(sufi, name, sizeof name);
    return fs_exists(name) != 0;
}

// The acceptance of an offer; false when the offer is dropped without an answer.
bool accept_offer(OtapEntity *e, const OtapPdu *pdu, u32 *accepted) {
    const u32 sufi = otap_pdu_sufi(pdu);
    const bool manifest = otap_put_manifest(pdu);
    if (e->id != 0) {
        if (!manifest) {
            if (e->manifest_sufi == OTAP_SUFI_NONE) {
                otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Ignoring %08X (no valid manifest)", sufi);
                return false;
            }
            if (otap_sched_in_manifest(sufi) == 0) {
                otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Ignoring %08X (not in manifest %08X)", sufi,
                               e->manifest_sufi);
                return false;
            }
            otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Accepting %08X (in manifest %08X)", sufi,
                           e->manifest_sufi);
        } else if (sufi != e->manifest_sufi) {
            OtapActivationRecord record{};
            const bool readable = otap_record_get(&record);
            if (readable && record.current_sufi == sufi) {
                return false;  // the manifest in force is not taken again
            }
            otap_pending_request_clear();
            e->manifest_sufi = sufi;
            otap_entity_save(e, false);
            otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "New manifest %08X", sufi);
            if (readable && record.op != 0) {
                OtapActivationRecord cleared = record;
                cleared.op = 0;
                cleared.sufi = OTAP_SUFI_NONE;
                cleared.result = 1;
                cleared.result_logged = 1;
                cleared.result_reported = 1;
                otap_record_request(&cleared);
            }
        }
    }
    *accepted = manifest ? 1 : (otap_manifest_usable(e->manifest_sufi) ? 1 : 0);
    return true;
}

void store_window(OtapEntity *e, const OtapPdu *pdu) {
    const u32 window = otap_pdu_reply_window(pdu);
    if (window != e->interval_s) {
        e->interval_s = window;
        otap_entity_save(e, false);
    }
}

// Activation and rollback are taken from the programming server alone: the radio's own address
// is a peer too, and a datagram that only claims it must not change the software.
bool from_server(const OtapAddress *source, u32 type) {
    if (otap_peer_id_of(source) == OTAP_PEER_SERVER) {
        return true;
    }
    evlog_record(OTAP_EVLOG_COMMAND_NOT_SERVER, SYS_HERE(), type, otap_peer_id_of(source));
    return false;
}

struct LastResultDone {
    NvCompletion record;
    void (*completion)(void);
    bool busy;
};
LastResultDone g_last_result;

void last_result_saved(NvCompletion *, void *) {
    g_last_result.busy = false;
    if (g_last_result.completion != nullptr) {
        g_last_result.completion();
    }
}

}  // namespace

OtapEntity *otap_entity_create(u32 entity_id) {
    auto *e = static_cast<OtapEntity *>(mem_alloc(sizeof(OtapEntity)));
    *e = {entity_id, 0xFF, OTAP_SUFI_NONE, 0};
    if (g_rec.current != nullptr) {
        mem_free(e);
        return nullptr;
    }
    g_rec.current = e;
    if (g_rec.file == nullptr) {
        char name[OTAP_PATH_BYTES];
        otap_record_path(kEntityRecord, name, sizeof name);
        otap_file_open_or_create(&g_rec.file, name);
    }
    u8 bytes[OTAP_ENTITY_FILE_BYTES];
    if (g_rec.file != nullptr && fs_size(g_rec.file) == OTAP_ENTITY_FILE_BYTES &&
        fs_read(g_rec.file, 0, OTAP_ENTITY_FILE_BYTES, bytes) == 0) {
        e->last_ns = bytes[0];
        e->manifest_sufi = be32_get(bytes + 4);
        e->interval_s = be32_get(bytes + 8);
    } else {
        e->last_ns = 0;
        e->manifest_sufi = OTAP_SUFI_NONE;
        e->interval_s = 0;
        otap_pending_request_clear();
        otap_last_result_clear();
    }
    OtapActivationRecord record{};
    if (otap_record_get(&record) && record.result_reported == 0 && (record.op == 4 || record.op == 5)) {
        otap_registration_set_interval(e->interval_s * 1000);
        e->manifest_sufi = OTAP_SUFI_NONE;
        otap_pending_request_clear();
        otap_last_result_clear();
        otap_entity_save(e, false);
    } else {
        otap_registration_set_interval(0);
    }
    otap_sched_start(sched_notify);
    // While an activation or rollback runs, its set is the engine's: the scheduler's work on it is
    // over (the engine deleted its record), and taking the manifest up again would clear the
    // storage (receipts and the backups being made) as for a new manifest.
    if (e->manifest_sufi != OTAP_SUFI_NONE && !otap_operation_due() &&
        file_exists_for(otap_transfer_path, e->manifest_sufi)) {
        otap_sched_file_received(1, e->manifest_sufi);
    }
    return e;
}

void otap_entity_destroy(OtapEntity *entity) {
    if (entity == nullptr) {
        return;
    }
    if (entity == g_rec.current) {
        otap_entity_save(entity, true);
        g_rec.current = nullptr;
        otap_rx_abort_all();
        otap_tx_abort_all();
        otap_sched_stop();
        if (!g_rec.writing) {
            fs_close(&g_rec.file);
        }
    }
    mem_free(entity);
}

OtapEntity *otap_entity_current(void) { return g_rec.current; }

u32 otap_entity_id(const OtapEntity *entity) { return entity != nullptr ? entity->id : 0xFFFFFFFF; }

void otap_entity_save(OtapEntity *entity, bool synchronous) {
    if (entity == nullptr || g_rec.file == nullptr) {
        return;
    }
    u8 bytes[OTAP_ENTITY_FILE_BYTES];
    encode(entity, bytes);
    if (synchronous) {
        std::memcpy(g_rec.shadow, bytes, sizeof bytes);
        const u32 result = otap_file_write_at(g_rec.file, 0, bytes, sizeof bytes);
        if (result != FS_DONE) {
            evlog_record(OTAP_EVLOG_ENTITY_WRITE, SYS_HERE(), result, 0);
        }
        return;
    }
    if (g_rec.writing) {
        return;  // the completion writes the record again when it changed
    }
    std::memcpy(g_rec.shadow, bytes, sizeof bytes);
    start_async_write();
}

void otap_entity_dispatch(const OtapAddress *source, const OtapBuffer *datagram) {
    OtapEntity *e = g_rec.current;
    if (e == nullptr || datagram == nullptr || otap_buf_len(datagram) == 0) {
        return;
    }
    if (!otap_buf_is_addressed(datagram)) {
        if (otap_is_registered() != 0) {
            otap_rx_handle_pdu(source, datagram, 1);
            otap_tx_handle_pdu(source, datagram);
        }
        return;
    }
    OtapPdu *pdu = otap_pdu_parse(datagram);
    if (pdu == nullptr) {
        return;
    }
    const u32 type = otap_pdu_type(pdu);
    if (otap_is_registered() == 0 && type != OTAP_REGISTER_RESPONSE) {
        otap_registration_on_pdu(source, pdu);
        otap_pdu_free(pdu);
        return;
    }
    if (otap_pdu_target(pdu) != (e->id & 0xFFFFFF)) {
        otap_pdu_free(pdu);
        return;
    }
    e->last_ns = static_cast<u8>(otap_pdu_seq(pdu));
    const bool checked = otap_pdu_check_kind(pdu) != OTAP_CHECK_NONE;
    switch (type) {
    case OTAP_REGISTER_RESPONSE:
        otap_registration_on_pdu(source, pdu);
        break;
    case OTAP_ACTIVATE_COMMAND:
        if (checked && from_server(source, type)) {
            store_window(e, pdu);
            otap_request_activation(otap_pdu_sufi(pdu), e->manifest_sufi, otap_peer_id_of(source),
                                    otap_command_type(pdu));
        }
        break;
    case OTAP_GET_FILE_COMMAND:
        otap_tx_handle_pdu(source, datagram);
        break;
    case OTAP_PUT_FILE_COMMAND:
        if (checked) {
            u32 accepted = 0;
            if (accept_offer(e, pdu, &accepted)) {
                otap_rx_handle_pdu(source, datagram, accepted);
            }
        }
        break;
    case OTAP_ROLLBACK_COMMAND:
        if (checked && from_server(source, type)) {
            otap_pending_request_clear();
            store_window(e, pdu);
            otap_request_rollback(otap_pdu_sufi(pdu), otap_peer_id_of(source), otap_command_type(pdu));
        }
        break;
    case OTAP_QUERY_STATUS_COMMAND:
        otap_status_respond(otap_peer_id_of(source));
        break;
    case OTAP_GET_DISC_FILE_DATA:
        otap_disc_request(otap_peer_id_of(source), pdu);
        break;
    default:
        break;
    }
    otap_pdu_free(pdu);
}

void otap_xfer_event(const OtapTransferDesc *d, u32 event) {
    OtapEntity *e = g_rec.current;
    if (e == nullptr || d == nullptr) {
        return;
    }
    const u32 sufi = otap_xfer_desc_sufi(d);
    if (event == OTAP_EV_RX_RECEIVED && e->id != 0) {
        if (sufi == e->manifest_sufi) {
            otap_sched_file_received(1, sufi);
        } else if (otap_sched_in_manifest(sufi) != 0) {
            otap_sched_file_received(0, sufi);
        } else {
            char name[OTAP_PATH_BYTES];
            otap_transfer_path(sufi, name, sizeof name);
            otap_file_delete_async(name);
            otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Discarding %08X (not in manifest)", sufi);
        }
    }
    const OtapTransferEventRecord record = {event,
                                            sufi,
                                            otap_xfer_desc_block_count(d),
                                            otap_xfer_desc_block_size(d),
                                            otap_xfer_desc_holes(d),
                                            e->manifest_sufi};
    otap_transfer_event(&record);
}

void otap_registration_changed(void) {
    if (g_rec.current == nullptr) {
        return;
    }
    if (otap_is_registered() == 0) {
        otap_rx_abort_all();
        otap_tx_abort_all();
        return;
    }
    OtapActivationRecord record{};
    if (otap_record_get(&record) && record.result_reported == 0 && (record.op == 4 || record.op == 5)) {
        otap_response_queue(record.result, record.sufi,
                            record.op == 4 ? OTAP_ACTIVATE_RESPONSE : OTAP_ROLLBACK_RESPONSE);
        record.result_reported = 1;
        otap_record_request(&record);
    }
}

void otap_retry_activation(void) {
    OtapEntity *e = g_rec.current;
    if (e == nullptr) {
        return;
    }
    u32 sufi = OTAP_SUFI_NONE;
    u32 requester = 0;
    u32 type = 0;
    otap_pending_request_read(&sufi, &requester, &type);
    if (sufi != OTAP_SUFI_NONE && otap_request_activation(sufi, e->manifest_sufi, requester, type) != 0) {
        otap_pending_request_clear();
    }
}

void otap_status_respond(u32 peer_id) {
    OtapPdu *pdu = otap_pdu_new(OTAP_QUERY_STATUS_RESPONSE);
    if (pdu == nullptr) {
        return;
    }
    OtapActivationRecord record{};
    const u32 current = otap_record_get(&record) ? record.current_sufi : OTAP_SUFI_NONE;
    u32 last_sufi = OTAP_SUFI_NONE;
    u32 last_result = 0;
    otap_last_result_read(&last_sufi, &last_result);
    otap_pdu_set_sufi(pdu, current);
    otap_status_set_last_sufi(pdu, last_sufi);
    otap_status_set_last_result(pdu, last_result);
    otap_pdu_set_target(pdu, peer_id);
    otap_pdu_set_seq(pdu, otap_next_seq());
    const OtapAddress *to = otap_peer_first_address(peer_id);
    if (to != nullptr) {
        otap_send(to, otap_pdu_buffer(pdu), nullptr);
    }
    otap_pdu_free(pdu);
}

void otap_last_result_store(u32 sufi, u32 result, void (*completion)(void)) {
    u8 bytes[kNvLastResultBytes];
    be32_put(bytes, sufi);
    be32_put(bytes + 4, result);
    u8 stored[kNvLastResultBytes];
    const bool same = nv_read(OTAP_NV_LAST_RESULT, stored, sizeof stored) == 1 &&
                      std::memcmp(stored, bytes, sizeof bytes) == 0;
    if (same || g_last_result.busy || !nv_begin()) {
        // The item holds this result already (no flash write), the store is not loaded, or a
        // save of this item is still queued: the caller hears at once, with what the item holds
        // now.
        if (completion != nullptr) {
            completion();
        }
        return;
    }
    nv_write(OTAP_NV_LAST_RESULT, bytes, sizeof bytes);
    g_last_result.busy = true;
    g_last_result.completion = completion;
    g_last_result.record = NvCompletion{};
    g_last_result.record.function = last_result_saved;
    nv_end(&g_last_result.record);
}

void otap_last_result_clear(void) {
    u8 stored[kNvLastResultBytes];
    if (nv_read(OTAP_NV_LAST_RESULT, stored, sizeof stored) == 0 || !nv_begin()) {
        return;
    }
    nv_invalidate(OTAP_NV_LAST_RESULT);
    nv_end(nullptr);
}

void otap_last_result_read(u32 *sufi, u32 *result) {
    u8 bytes[kNvLastResultBytes];
    nv_read(OTAP_NV_LAST_RESULT, bytes, sizeof bytes);
    *sufi = be32_get(bytes);
    *result = be32_get(bytes + 4);
}
