// p25sig/pdata/pdch.h: the packet-data access pipeline and its client interface. The
// packet-data clients (the trunked SNDCP contexts and the conventional packet-data link) register
// in one of two client slots and ask for data access; each request runs through three stages in
// a fixed order: radio access (the data services' access arbiter grants the radio), data
// connection (a data channel on a trunked system, data mode on a conventional channel) and link
// (the packet-data link user in the CP task is opened). Releases run the other way. Outcomes
// reach the clients through a table of nine callbacks.
//
// Calls: registration and deregistration from any task (under the slots' mutex); the posted
// operations from any task (they run in the PERS task); everything else, the stages and the
// client callbacks, in the PERS task. Clients post the work of a callback to their own tasks.
//
// Shared contract (used by the conventional link's send gate and the trunked SNDCP contexts).
// Their uses map onto the callbacks below as follows:
//   the link became in use by the other client  -> on_link_taken (slot 2)
//   the channel or link went down               -> on_link_down (slot 3, code below)
//   the data access mask was set                -> on_mask_result (slot 5)
//   a data channel grant or page needs consent  -> on_grant_check (slot 6, slot 0 only)
//   the registration identity changed           -> on_registration_changed (slot 7; the
//                                                  argument is never read)
//   a link event                                -> on_link_event (slot 8)
// and what the nine callbacks do not carry has its own named callbacks after them:
//   a data access completion                    -> on_dac_complete
//   a question for a context's NSAPI            -> on_nsapi_query
//   the end of the ready period                 -> on_ready_end
// A client may leave any of the extra three null; no callback is passed a null pointer.
#pragma once
#include "platform/types.h"

struct PdchAccessResult {
    u32 context;
    u32 failed;   // 0 success, 1 failure
    u32 code;     // PDCH_FAIL_* on failure
    u8 data_flag;
    u8 data_encrypted;
    u32 key_reference;
    u8 notified_state;
};
struct PdchConnectResult {
    u32 context;
    u32 failed;
    u32 code;
};
struct PdchMaskResult {
    u32 context;
    u32 zero1;
    u32 zero2;
};
struct PdchGrantCheck {
    u32 handle;  // answered with pdch_post_grant_answer
    u32 kind;    // 1
    u8 service_options;
};

struct PdchClientOps {
    void (*on_access_result)(const PdchAccessResult *result);
    void (*on_release_done)(const u32 *value);
    void (*on_link_taken)(const void *none);
    void (*on_link_down)(const u32 *code);
    void (*on_connect_result)(const PdchConnectResult *result);
    void (*on_mask_result)(const PdchMaskResult *result);
    void (*on_grant_check)(const PdchGrantCheck *check);
    void (*on_registration_changed)(const void *none);
    void (*on_link_event)(const u32 *value);
    void (*on_dac_complete)(const u32 *context);
    void (*on_nsapi_query)(const u32 *nsapi);
    void (*on_ready_end)(const u32 *slot);
};

// Access failure codes.
enum : u32 {
    PDCH_FAIL_REFUSED = 0,    // radio access refused, network deny, request not taken
    PDCH_FAIL_DENIED = 1,     // denied (reasons 0x10..0x12, 0xFF) or no data service
    PDCH_FAIL_GRANT_REFUSED = 3,
    PDCH_FAIL_ABORTED = 4,    // aborted by a release
    PDCH_FAIL_OTHER = 5,      // cancelled, link failed, any other failure
};
// on_link_down codes (by release kind).
enum : u32 {
    PDCH_DOWN_CLIENT = 0,
    PDCH_DOWN_CONN_LOST = 1,
    PDCH_DOWN_LINK_LOST = 2,
    PDCH_DOWN_ENDED_TRUNKED = 3,
    PDCH_DOWN_ENDED_LINK = 4,
    PDCH_DOWN_ACCESS_TAKEN = 5,
    PDCH_DOWN_UNUSED = 7,
};
// Release kinds.
enum : u32 {
    PDCH_REL_CLIENT = 1,
    PDCH_REL_CONN_LOST = 2,
    PDCH_REL_LINK_LOST = 3,
    PDCH_REL_ACCESS_TAKEN = 4,
    PDCH_REL_ENDED = 5,
    PDCH_REL_UNUSED = 6,
};
// Access request modes.
enum : u32 { PDCH_MODE_CONV_LINK = 1, PDCH_MODE_SNDCP = 2 };

// ---- client operations ----------------------------------------------------------------------

// 1 done, 0 failed (*slot 0xFF). The first client opens the stages.
u8 pdch_register(const PdchClientOps *ops, u8 *slot);
void pdch_deregister(u8 slot);

struct PdchAccessParams {  // form 0
    u8 slot;
    u32 context;
    u32 mode;          // PDCH_MODE_*
    u32 request_word;
    u32 value;
    u8 flag;
};
struct PdchConnectParams {  // form 1
    u8 slot;
    u32 context;
    u32 operation;  // 0 connect, 1 resume
    u8 a;
    u8 b;
    u16 c;
};
void pdch_post_access_request(const PdchAccessParams *request);
void pdch_post_release(u8 slot, u32 value);
void pdch_post_ready(u8 slot, u8 flag);
void pdch_post_connect(const PdchConnectParams *request);
void pdch_post_set_mask(u8 slot, u32 context, u32 zero, u16 mask);
void pdch_post_grant_answer(u8 slot, u32 handle, u32 refused);
// An unsolicited data channel grant: an access request of kind 2 (the data connection holds the
// grant).
void pdch_post_grant_request(void);

// The data connection's consent question to client slot 0; answer(slot, refused, value) runs in
// the PERS task when the client answers.
using PdchGrantAnswer = void (*)(u8 slot, u32 refused, u32 value);
void pdch_ask_grant_check(u8 slot, u32 kind, u8 service_options, PdchGrantAnswer answer,
                          u32 value);

void pdch_notify_link_taken_others(u8 slot);
void pdch_notify_link_taken_all(void);
void pdch_notify_link_down(u32 code);
void pdch_notify_registration_changed(void);
void pdch_notify_link_event(u32 value);
void pdch_notify_dac_complete(u8 slot, u32 context);
void pdch_notify_nsapi_query(u8 slot, u32 nsapi);
void pdch_notify_ready_end(void);
// Every access request of a client slot fails with PDCH_FAIL_OTHER.
void pdch_cancel_slot_requests(u8 slot);

// What the pipeline asks of the radio services above this layer (installed at start-up; a
// missing operation reads as 0).
struct PdchAppOps {
    u32 (*tx_encrypted_now)(void);
    u32 (*tx_key_reference)(void);  // the transmit key's record reference, 0 when none
    u32 (*notified_state_on)(void);
    u32 (*on_control_channel)(void);
    u32 (*data_flag)(void);         // 1 when the network permits data without the flag field
};
void pdch_set_app_ops(const PdchAppOps *ops);
u32 pdch_app_on_control_channel(void);

// Start-up (PERS task): slots empty, stages reset, stage tables installed.
void pdch_api_init(void);
bool pdch_api_started(void);  // pdch_api_init has run (it is not run twice: it wipes live state)

// ---- stage operation tables (the only way stages report) ------------------------------------

struct PdchConnFailure {
    u32 cls;
    u32 code;
};
struct PdchStageAccessOps {
    void (*ok)(void);                              // granted, up, open
    void (*failed)(const PdchConnFailure *failure);  // refused or failed (null for radio access and link)
};
struct PdchStageReleaseOps {
    void (*done)(void);         // released, stopped, closed
    void (*ended)(void);
    void (*lost)(u32 local);    // lost; radio access: taken away with its local flag
};

// ---- the data connection (its own module) ---------------------------------------------------

struct PdchEntryParams {
    u32 form;  // 0 access request, 1 connect request
    PdchAccessParams access;
    PdchConnectParams connect;
};
void pdch_conn_reset(void);
void pdch_conn_install(const PdchStageAccessOps *access, const PdchStageReleaseOps *release);
void pdch_conn_open(void);
void pdch_conn_close(void);
void pdch_conn_start(u32 kind, const PdchEntryParams *params);
void pdch_conn_stop(u32 reason, u32 local);
// The current connection is a conventional link request (kind 1, form 0, mode 1) with request
// word 0.
u8 pdch_conn_is_bare_link(void);
u8 pdch_conn_trunked(void);
// The network's field that turns the trunked end of a connection into a suspend.
u8 pdch_conn_suspend_on_end(void);

// ---- radio access stage ---------------------------------------------------------------------

void pdch_access_reset(void);
void pdch_access_install(const PdchStageAccessOps *access, const PdchStageReleaseOps *release);
void pdch_access_mark_registered(void);
void pdch_access_unregister(void);
void pdch_access_request(void);
void pdch_access_release_if_active(void);
void pdch_access_on_stopped(void);
using PdchYieldHandler = void (*)(const u8 *answer);
void pdch_access_post_yield_handler(PdchYieldHandler handler, u8 id);
u32 pdch_access_state(void);
// The highest active access priority at the data services' arbiter is below 8 (a data page may
// be answered "proceed").
u8 pdch_access_priority_below_8(void);
// The arbiter's callbacks, as posted to the PERS task (public for tests).
void pdch_access_on_granted(void);
void pdch_access_on_taken_away(u8 winner);
void pdch_access_on_refused(void);

enum : u32 {
    PDCH_ACC_IDLE = 0,
    PDCH_ACC_REQUESTED = 1,
    PDCH_ACC_GRANTED = 2,
    PDCH_ACC_YIELD_PENDING = 3,
    PDCH_ACC_YIELDING = 4,
    PDCH_ACC_YIELDED = 5,
};

// ---- link stage -----------------------------------------------------------------------------

void pdch_link_reset(void);
void pdch_link_install(const PdchStageAccessOps *access, const PdchStageReleaseOps *release);
u8 pdch_link_register(void);
void pdch_link_unregister(void);
void pdch_link_open(void);
void pdch_link_close(u32 flag);
void pdch_link_suspend(u32 flag);
void pdch_link_resume_command(void);  // link command 3
u32 pdch_link_state(void);
// The link user's callbacks (PERS task; public for tests).
void pdch_link_on_event(u32 type);
void pdch_link_on_open_result(u32 result);
void pdch_link_on_closed(void);

enum : u32 {
    PDCH_LINK_CLOSED = 0,
    PDCH_LINK_OPENING = 1,
    PDCH_LINK_OPEN = 2,
    PDCH_LINK_CLOSING = 3,
    PDCH_LINK_SUSPENDING = 4,
    PDCH_LINK_SUSPENDED = 5,
    PDCH_LINK_RESUMING = 6,
};
constexpr u32 PDCH_LINK_CLOSE_WAIT_MS = 1000;

// ---- diagnostics (PERS task) ----------------------------------------------------------------

struct PdchView {
    u32 access_requests;
    u32 releases;
    u8 slot_used[2];
    u8 ready[2];
};
PdchView pdch_view(void);

// Event lines (aux1, aux2).
enum : s32 {
    PDCH_EVLOG_SLOTS_FULL = 6400,       // a third client registration (0, 0)
    PDCH_EVLOG_LINK_USER = 6401,        // the link user could not be registered (slot, 0)
    PDCH_EVLOG_BAD_SLOT = 6402,         // a deregistration of a bad slot (slot, 0)
    PDCH_EVLOG_UNREGISTERED = 6403,     // a request of a slot not registered (slot, operation)
    PDCH_EVLOG_RELEASE_KIND = 6404,     // a release of an unknown kind (kind, 0)
    PDCH_EVLOG_ACCESS_UNEXPECTED = 6405,  // a radio-access event the state did not expect (state, registered)
    PDCH_EVLOG_LINK_UNEXPECTED = 6406,  // a link event the state did not expect (state, registered)
    PDCH_EVLOG_LINK_CLOSE_WAIT = 6407,  // the link did not report closed within 1000 ms (state, 0)
    PDCH_EVLOG_LINK_EVENT_TYPE = 6408,  // a link event of an unknown type (type, 0)
    PDCH_EVLOG_NO_MEMORY = 6409,        // no heap for an entry (what, 0)
};
// Fatal codes.
enum : u32 {
    PDCH_FATAL_PARAM = 6121,  // a connect operation above 1, a non-zero mask word, a bad form
    PDCH_FATAL_STATE = 6122,  // an entry in state 0, a bad release mode or connection class
    PDCH_FATAL_STAGE = 6123,  // a missing stage table, a stage used before registration
};

// For tests: the whole pipeline forgotten, without callbacks (PERS task).
void pdch_reset_for_tests(void);
