// otap/transfer/otap_entity_record.h: the entity's persistent record ("ru/u/entity": last Ns,
// manifest SUFI, registration interval after an activation), the dispatch of every received
// datagram by PDU type, the acceptance of offered files under the current manifest, the
// disposition of received files, the status answer and the last-result NV item (56).
//
// Calls: the FS_CLIENT task (task 3).
#pragma once
#include "platform/types.h"

struct OtapAddress;
struct OtapBuffer;
struct OtapTransferDesc;
struct FileHandle;

struct OtapEntity {
    u32 id;               // the radio's 24-bit OTAP address
    u8 last_ns;
    u32 manifest_sufi;    // 0xFFFFFFFF: none
    u32 interval_s;       // registration interval after an activation or rollback; 0 none
};

constexpr u32 OTAP_ENTITY_FILE_BYTES = 12;
constexpr u32 OTAP_SUFI_NONE = 0xFFFFFFFF;
constexpr u32 OTAP_NV_LAST_RESULT = 56;

OtapEntity *otap_entity_create(u32 entity_id);   // null when one exists
void otap_entity_destroy(OtapEntity *entity);
OtapEntity *otap_entity_current(void);           // null before start and after stop
u32 otap_entity_id(const OtapEntity *entity);    // all ones for null
void otap_entity_save(OtapEntity *entity, bool synchronous);
void otap_entity_dispatch(const OtapAddress *source, const OtapBuffer *datagram);
void otap_xfer_event(const OtapTransferDesc *descriptor, u32 event);
void otap_registration_changed(void);
void otap_retry_activation(void);
void otap_status_respond(u32 peer_id);
// NV item 56 {SUFI, result}; each inside its own session; the store passes completion to nv_end.
void otap_last_result_store(u32 sufi, u32 result, void (*completion)(void));
void otap_last_result_clear(void);
void otap_last_result_read(u32 *sufi, u32 *result);

enum : s32 {
    OTAP_EVLOG_ENTITY_WRITE = 3721,     // the entity record could not be written (result, 0)
    OTAP_EVLOG_COMMAND_NOT_SERVER = 3722,  // an activation or rollback from another peer (type, peer)
};
