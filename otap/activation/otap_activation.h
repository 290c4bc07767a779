// otap/activation/otap_activation.h: the activation record ("ru/u/record"), the activation
// engine, the boot switch word's start-up inhibit, the user's status notification, activation and
// rollback requests and the discovery file.
//
// The activation record (28 bytes, big-endian: op, sufi, result, current_sufi, previous_sufi,
// result_logged, result_reported, forced, 0, step) outlives restarts. A request stores op 1 or 3
// and powers the radio down; at the next start the engine (a table-driven machine in the FS_CLIENT
// task) backs up the databases, applies the overlay and the database update, and on failure rolls
// the overlay back and restores the databases. Each step is written into the record before it
// runs, so a step cut by a power loss is taken up at the next start. The engine ends by writing
// the outcome and powering down one second later.
//
// Calls: the FS_CLIENT task (task 3); otap_start_check and otap_operation_due in the PERS task;
// otap_activate_or_rollback in its caller's task (never FILESYSTEM or DATABASE).
#pragma once
#include "otap/activation/otap_switch.h"
#include "platform/types.h"
#include "ui/engine/uimsg_head.h"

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
    u32 step;            // 1 backup, 2 database update, 3 restore, 4 none, 5 overlay update,
                         // 6 overlay rollback (the full record only; otap_record_get leaves it)
};

constexpr u32 OTAP_RECORD_BYTES = 28;
constexpr u32 OTAP_TEXTS_BYTES = 66;  // two 33-byte texts: activation, rollback

enum : u32 {
    OTAP_OP_NONE = 0,
    OTAP_OP_ACTIVATE = 1,
    OTAP_OP_PENDING = 2,
    OTAP_OP_ROLLBACK = 3,
    OTAP_OP_ACTIVATED = 4,
    OTAP_OP_ROLLED_BACK = 5,
    OTAP_OP_FORCED_PENDING = 6,
    OTAP_OP_ROLLBACK_PENDING = 7,
};
enum : u32 {
    OTAP_RESULT_OK = 0,
    OTAP_RESULT_NOT_STARTED = 1,
    OTAP_RESULT_FAILED = 3,
    OTAP_RESULT_AUTO_ROLLBACK = 6,
};
enum : u32 {
    OTAP_STEP_BACKUP = 1,
    OTAP_STEP_DB_UPDATE = 2,
    OTAP_STEP_RESTORE = 3,
    OTAP_STEP_NONE = 4,
    OTAP_STEP_OVERLAY = 5,
    OTAP_STEP_OVERLAY_ROLLBACK = 6,
};
// Engine states and events.
enum : u32 {
    OTAP_ENG_IDLE = 0,
    OTAP_ENG_DB_BACKUP = 1,
    OTAP_ENG_OVERLAY_UPDATE = 2,
    OTAP_ENG_DB_UPDATE = 3,
    OTAP_ENG_APPLIED = 4,
    OTAP_ENG_OVERLAY_ROLLBACK = 5,
    OTAP_ENG_DB_RESTORE = 6,
    OTAP_ENG_RESTORED = 7,
    OTAP_ENG_COMPLETE = 8,
};
enum : u32 {
    OTAP_EV_START_ACTIVATION = 0,
    OTAP_EV_START_ROLLBACK = 1,
    OTAP_EV_STEP_OK = 2,
    OTAP_EV_STEP_FAILED = 3,
    OTAP_EV_GUARD = 4,
    OTAP_EV_START_RESTORE = 5,
    OTAP_EV_START_OVERLAY = 6,
};
constexpr u32 OTAP_ENGINE_GUARD_MS = 240000;
constexpr u32 OTAP_POWER_DOWN_DELAY_MS = 1000;

// Status messages to the PERS task (the layout of ui/engine/uimsg_head.h, uimsg_1d15): bytes 8-11
// the board's node code, 2, the node code, 2; the kind (or the user's request), forced, two status
// words and a length-prefixed text; every other byte 0.
constexpr u16 OTAP_MSG_STATUS = uimsg_1d15::ID;
constexpr u32 OTAP_STATUS_MSG_BYTES = uimsg_1d15::BYTES;
void otap_status_send(u32 kind, u8 forced, u32 word20, u32 word24, const char *text);

// The record's byte image.
void otap_record_encode(const OtapActivationRecord &record, u8 out[OTAP_RECORD_BYTES]);
OtapActivationRecord otap_record_decode(const u8 in[OTAP_RECORD_BYTES]);
OtapActivationRecord otap_record_defaults(void);

// Record store.
bool otap_record_read(OtapActivationRecord *out);
bool otap_record_write(const OtapActivationRecord *record);

bool otap_record_get(OtapActivationRecord *out);
bool otap_record_request(const OtapActivationRecord *request);
void otap_notify_status(u8 may_ask);
bool otap_activate_or_rollback(bool is_rollback, bool forced, u32 sufi);

// Start-up hooks.
void otap_start_check(void);
bool otap_operation_due(void);
void otap_set_start_flag(u8 flag);
u8 otap_start_flag(void);
// 0 the rollback may go ahead; 1 a backup file is missing; 3 already rolled back; 4 not current.
u32 otap_check_rollback(const OtapActivationRecord *record, u32 sufi);

// Engine.
void otap_engine_start(void);
void otap_engine_post_event(u32 event);
void otap_step_done(u32 step, bool failed);
void otap_power_down(void);
u32 otap_engine_state(void);  // for tests and the diagnostics

// What the engine asks of the layers above it, registered by the start-up wiring: the
// power-down feature's block and request, and the PERS task's mailbox for the status messages.
struct OtapEngineOps {
    void (*set_shutdown_blocked)(bool blocked);
    void (*request_shutdown)(void);
};
void otap_engine_set_ops(const OtapEngineOps &ops);

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_ENG_EVLOG_NO_RECORD = 17401,   // the record could not be read at start (0, 0)
    OTAP_ENG_EVLOG_BAD_STEP = 17402,    // a record step the engine cannot resume (op, step)
    OTAP_ENG_EVLOG_TEXTS = 17403,       // the activation texts file could not be written (0, 0)
    OTAP_ENG_EVLOG_DB_OPEN = 17404,     // a database open where a change was interrupted (op, step)
    OTAP_ENG_EVLOG_GUARD = 17405,       // the guard expired (state, restarts)
};

// Activation and rollback requests from the programming server (the answers go through the
// entity's response queue) and from the user (message 0x1D14, answered with 0x1D15 to PERS).
// otap_request_activation answers 0 when the request was deferred (its preparation is not
// finished: it is kept in NV item 55 and retried when the scheduler reports), nonzero when it was
// handled (accepted, started or refused).
u8 otap_request_activation(u32 sufi, u32 manifest_sufi, u32 peer_id, u32 type);
u8 otap_request_rollback(u32 sufi, u32 peer_id, u32 type);
// The UI's request message: u16 length 16, bytes 8 and 10 the node code, u32 at 12 the request.
constexpr u16 OTAP_MSG_USER_REQUEST = uimsg_1d14::ID;
constexpr u32 OTAP_USER_REQUEST_BYTES = uimsg_1d14::BYTES;
enum : u32 {
    OTAP_USER_ACTIVATE = 0,
    OTAP_USER_ROLLBACK = 1,
};
void otap_user_request(u32 request);

// The pending activation request, NV item 55: {u32 requester peer id, u32 SUFI, u32 type}; SUFI
// 0xFFFFFFFF when none (OTAP_NV_PENDING_REQUEST, otap_switch.h). Each call runs its own NV session. The store's completion runs in
// FS_CLIENT once the item is saved (at once when the store is not loaded and nothing was written).
constexpr u32 OTAP_NV_PENDING_REQUEST_BYTES = 12;
void otap_pending_request_store(u32 sufi, u32 requester, u32 type, void (*completion)(void));
void otap_pending_request_clear(void);
void otap_pending_request_read(u32 *sufi, u32 *requester, u32 *type);

// The discovery file "ru/disco", read by a server in pieces (GET_DISC_FILE_DATA): a request for
// offset 0 writes the file afresh first; one repetition of a request's offset is dropped; a
// piece's length is cut at the file's end and at what one datagram carries. A rewrite that fails
// (the "ru/" quota full, say) answers OTAP_DISC_ERROR_NO_FILE, and so does every request until a
// rewrite succeeds. FS_CLIENT task.
constexpr const char *OTAP_DISC_PATH = "ru/disco";
constexpr u32 OTAP_DISC_ERROR_NO_FILE = 3;
void otap_disc_request(u32 peer_id, const OtapPdu *pdu);
void otap_disc_answer(u32 peer_id, u32 offset, u32 length);
// The piece a request gets from a file of size bytes: its start (the offset, or the size when
// the offset lies beyond) and its length (cut at the file's end and at what one datagram of
// max_datagram bytes carries after the answer's 9 bytes).
void otap_disc_piece(u32 offset, u32 length, u32 size, u32 max_datagram, u32 *start, u32 *taken);
void otap_disc_test_reset(void);
