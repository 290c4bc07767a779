// keys/kmm_session.h: the key-management session and its job queue. The radio runs one
// key-management exchange at a time: a received KMM screened, authenticated, checked for its
// message number, handed to the responder of its id and answered as its response kind asks
// (0x80 now, 0x40 later by a delayed acknowledgement, otherwise not at all), or a KMM that the
// radio sends on its own, protected, handed to the transport and, when it asks for an answer,
// resent under the answer timer. Work that arrives while an exchange runs waits in a three-entry
// queue.
//
// Everything runs in the PERS task; the answer timer only posts a deferred call there.
//
// States: 0 closed, 1 idle, 2 received, 3 verifying, 4 in procedure, 5 answering, 6 building,
// 7 protecting, 8 sending, 9 sent, 10 awaiting answer. Every exchange ends in 1 (kmm_session_end);
// only the bearer's close sets 0.
#pragma once
#include "BaseLibrary/bytebuffer.h"
#include "platform/types.h"

struct KeyRecord;
struct Timer;

enum KmmSessionState : u32 {
    KMM_SESSION_CLOSED = 0,
    KMM_SESSION_IDLE = 1,
    KMM_SESSION_RECEIVED = 2,
    KMM_SESSION_VERIFYING = 3,
    KMM_SESSION_IN_PROCEDURE = 4,
    KMM_SESSION_ANSWERING = 5,
    KMM_SESSION_BUILDING = 6,
    KMM_SESSION_PROTECTING = 7,
    KMM_SESSION_SENDING = 8,
    KMM_SESSION_SENT = 9,
    KMM_SESSION_AWAITING_ANSWER = 10,
};

constexpr u16 KMM_TX_CAPACITY = 512;
constexpr u32 KMM_ANSWER_TIMEOUT_MS = 15'000;
constexpr u16 KMM_RETRY_LIMIT = 3;
constexpr u32 KMM_QUEUE_JOBS = 3;

// The bearer's client descriptor (registered with the data-port transfer machine).
struct KmmBearerClient {
    void (*start)(void);
    void (*stop)(void);
    void (*release_query)(void);
};

struct KmmSession {
    u32 state;
    u32 link_address;  // of the peer that sent the received KMM; 0 for radio-initiated messages
    ByteBuffer *rx;    // the received KMM (header and body)
    u8 status;
    u8 aux_status;
    ByteBuffer *tx;    // the outgoing KMM being built (512 bytes)
    Timer *retry_timer;
    u32 answer_timeout_ms;
    u16 retry_limit;
    u16 retry_count;
    u8 erase_key_at_end;
    u8 release_answer_pending;
    void *job;         // data of the job that owns the session
    KmmBearerClient bearer_client;
    u16 current_network;
    u16 suid_slot;
    u8 arrival;        // the transport kind the received KMM arrived on; 0 for radio-initiated
};

// Received-message record, built by the transport's receive callback.
struct KmmRxRecord {
    ByteBuffer *message;
    u32 link_address;
    const KeyRecord *key;  // the key the transport decrypted the message with; null when none
    u8 arrival;            // the transport kind it arrived on
};

// Radio-initiated request: message id 7, 12, 35, 37 or 39; the values serve message 39 only.
struct KmmTxRequest {
    u8 message_id;
    u16 value;
    u8 value2;
    u8 value3;
};

using KmmJobFn = void (*)(void *data);

// The queue. kmm_queue_job copies length bytes of data to the heap and appends the job; when the
// queue was empty its callback runs at once with the copy. 1 queued, 0 refused (session closed
// outside the key-fill link, no data, queue full).
u8 kmm_queue_job(KmmJobFn callback, const void *data, u32 length);
void kmm_job_release(void **job);
void kmm_job_next(void **job);

// Job callbacks.
void kmm_session_rx_job(void *record);        // KmmRxRecord
void kmm_session_unsolicited_job(void *request);  // KmmTxRequest

// Steps.
void kmm_session_peer_message_arrived(void);
void kmm_session_received(u32 outcome, u8 status);  // 0 process, 1 refuse with status, 2 drop
void kmm_session_advance(void);
void kmm_dispatch_request(u8 status);
void kmm_session_procedure_done(u8 status, u8 aux_status);
void kmm_session_answer(void);
void kmm_session_answer_status(void);
void kmm_session_abort(void);
void kmm_session_end(void);
void kmm_session_sent(void);
void kmm_retry_timer_expired(void);
void kmm_retry_timeout(void *);
void kmm_send_unsolicited(void);
// Queues the radio-initiated request held back for the packet data's standby, if any, and
// clears the mark; whether one is held.
void kmm_send_held_back(void);
bool kmm_held_back(void);
void kmm_session_unsolicited_built(void);

void kmm_session_open(void);
// The bearer's start (state 1 after the end steps; 0 when the start failed) and close (state 0,
// after kmm_session_end when an exchange runs).
void kmm_session_bearer_started(bool ok);
void kmm_session_bearer_closed(void);
// Answers the bearer's release query (through the hook).
void kmm_session_release_answered(void);
bool kmm_session_is_open(void);
bool kmm_session_is_busy(void);
ByteBuffer *kmm_session_rx_body(void);
ByteBuffer *kmm_session_tx_body(void);
void kmm_session_schedule_key_erase(void);
void kmm_session_free_tx(void);

// The session record (answer timer period and retry limit are set from the KMF profile).
KmmSession *kmm_session(void);
// Back to power-up: state 0, queue empty, buffers and timer released (start-up and tests).
void kmm_session_reset(void);
u32 kmm_queue_count(void);

// Calls that climb above the key-management folder (the talkgroup re-selection of the radio
// services, the bearer's release answer); the system's wiring installs them.
struct KmmSessionHooks {
    void (*reselect_group)(void);  // re-run the talkgroup selection of the selected group
    void (*release_answered)(void);  // answer the bearer's release query
};
void kmm_session_set_hooks(const KmmSessionHooks *hooks);

// Event lines (aux words as given).
enum : s32 {
    KMM_EVLOG_STATE = 8201,         // an entry point in a state it does not serve (state, which)
    KMM_EVLOG_JOB_REPLACED = 8202,  // a job pointer replaced (state, 0)
    KMM_EVLOG_QUEUE_REFUSED = 8203,  // a job refused (reason: 1 closed, 2 no data, 3 full; count)
    KMM_EVLOG_NO_RESPONDER = 8204,  // a screened id without responder (id, 0)
    KMM_EVLOG_NO_BUILDER = 8205,    // a radio-initiated id without builder (id, 0)
    KMM_EVLOG_NO_TX = 8206,         // no reply cursor at the answer (id, 0)
    KMM_EVLOG_JOB_NEXT = 8207,      // a release with nothing to release (count, 0)
    KMM_EVLOG_OUTCOME = 8208,       // an unknown screening outcome (outcome, 0)
    KMM_EVLOG_NO_MESSAGE_KEY = 8209,  // a message in clear over a remote transport (id, arrival)
};
