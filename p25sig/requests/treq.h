// p25sig/requests/treq.h: the outbound request queue. Every inbound signalling request the radio
// originates (voice and data service requests, answers to the network, status and message
// services, registration, affiliation, emergency alarm, the maker-specific requests) passes
// through this one queue in the PERS task. A builder (p25sig/requests/treq_build.h) fills an
// OutboundRequest and hands it over with treq_enqueue_new, which answers the request's sequence
// number at once; the queue then sends one request at a time, in order: it waits for a usable
// control channel, spaces repeats by a random back-off, wins the radio through the access client
// below when the request carries an access priority, hands a single block to call control
// (message 0x185A) or sends a multi-block body through the trunking-control data SAP, watches for
// the network's acknowledge and repeats until its attempts or retries are used up. The outcome
// goes to the requester's completion callback; a service that has its final answer declares the
// request done (mfr_post_request_done), which removes it wherever it stands.
//
// The access client (treq_access_*) is the queue's one client of the data services' access
// arbiter: it asks with the request's priority and, off trunked service, asks the service-request
// manager for packet-data channel access too.
//
// Calls: builders, mfr_post_request_done and the treq_post_* operations from any task (they
// allocate, take the sequence number under the scheduler lock and post); everything else in the
// PERS task.
// Failures: a request of length 0, a state number outside the table in the send path, a second
// access request for another sequence and an access priority of 0 are fatal (our own callers'
// faults). An SAP event while the queue is empty, or a null acknowledge, is recorded and ignored.
#pragma once
#include "platform/types.h"

constexpr u32 TREQ_PAYLOAD_MAX = 36;

// Formats.
enum : u32 {
    TREQ_FORMAT_TSBK = 0,      // one 10-octet block
    TREQ_FORMAT_MBT = 1,       // SAP mode 0, sub-key 0
    TREQ_FORMAT_MBT_MODE1 = 3, // SAP mode 1, sub-key = mfid
    TREQ_FORMAT_EXTENDED = 4,  // SAP mode 2, sub-key = mfid
};

// Failure classes reported to trunking link control when a request gives up.
enum : u32 { TREQ_CLASS_NONE = 0, TREQ_CLASS_REGISTRATION = 1, TREQ_CLASS_VOICE = 2 };

// A request (checked heap; owned by the queue once posted).
struct OutboundRequest {
    u16 mfid;
    u16 opcode;
    u32 tx_flag;          // 1 for every request of treq_new_request
    u32 access_priority;  // 0: sent without access arbitration
    u32 failure_class;    // TREQ_CLASS_*
    u32 option;           // 1: SAP confirmed flag; repeated without back-off
    u32 format;           // TREQ_FORMAT_*; any other value: SAP mode 4, sub-key 0
    u8 await_answer;      // 1: pending after transmission until the answer wait or done
    u16 length;           // octets (single block 10) or body bytes
    u16 payload[TREQ_PAYLOAD_MAX];  // one element per octet or body byte, octet 0 first
};

// Results of the completion callback.
enum : u32 {
    TREQ_RESULT_TRANSMITTED = 0,  // transmitted (complete when no answer is awaited)
    TREQ_RESULT_GAVE_UP = 1,      // attempts or retries used up
    TREQ_RESULT_REFUSED = 2,      // refused by the access arbitration
};
struct RequestResult {
    u32 sequence;
    u32 result;
};
using TreqCallback = void (*)(const RequestResult *result);

// Entry states.
enum : u32 {
    TREQ_WAITING = 0,
    TREQ_ACCESS = 1,     // access requested or about to send
    TREQ_IN_CP = 2,      // handed to call control as a single block
    TREQ_IN_SAP = 3,     // sent through the trunking-control SAP
    TREQ_DISCARDED = 4,  // done while in flight: dropped at the next report
};

// Defaults of the queue parameters.
constexpr u8 TREQ_DEFAULT_RETRIES = 5;
constexpr u16 TREQ_DEFAULT_ANSWER_WAIT_MS = 1000;
constexpr u16 TREQ_DEFAULT_ACK_WAIT_MS = 6000;
constexpr u32 TREQ_MIN_SLOT_MS = 38;
constexpr u32 TREQ_ATTEMPTS = 20;
constexpr u32 TREQ_SAP = 61;

// ---- builders' side (any task) -------------------------------------------------------------

// A zero-filled request: tx_flag 1, length 10, octet 0 = 0x80 | opcode, octet 1 = mfid.
OutboundRequest *treq_new_request(u32 opcode, u32 mfid, u8 await_answer, u32 access_priority);
// 1 when both pairs equal the current site's system id and WACN.
u32 treq_target_on_site(u16 system_id, u32 wacn, u16 target_system_id, u32 target_wacn);
// Hands the request over; answers its sequence number (never 0).
u32 treq_enqueue_new(OutboundRequest *request, TreqCallback callback);
// The owner's final answer arrived (or it stops): the request leaves the queue. 0 is ignored.
void mfr_post_request_done(const u32 *sequence);

// ---- call control, the receive measurements ------------------------------------------------

u32 treq_is_busy(void);  // 1 while the queue holds an entry
// Set by every channel load. A retry count of 0 would send once and never count the request as
// sent (a cancel would not report it): it is taken as 1 and recorded.
void treq_set_retry_params(u8 retries, u16 answer_wait_ms, u16 ack_wait_ms);
void treq_post_slot_time(const u32 *ms);
void treq_post_holdoff(const u64 *time_ms);
// The two callbacks call control gets with every single block (exactly one per hand-over).
void treq_post_tx_done(u32 value);
void treq_post_tx_failed(u32 value);

// ---- the P25 application services the queue and the builders read --------------------------
//
// They lie beside the signalling layer (services/), so the system's wiring fills this table at
// start. A null entry keeps the stand-in named with it.
struct TreqAppOps {
    u32 (*use_assigned_id)(void);   // registered trunked operation (stand-in 0)
    u32 (*trunk_link_ready)(void);  // trunked services usable (stand-in: trunked, on the CC)
    u32 (*emergency_on)(void);      // the P25 emergency mode (stand-in 0)
    u32 (*working_unit_id)(void);   // the unit id in use (stand-in: the configured one)
    u16 (*working_talkgroup)(void); // (stand-in 0)
    // The tunnelling state: the mode flag with its identity, and the second flag (stand-in 0).
    u32 (*tunnel_mode)(u32 *identity);
    u32 (*tunnel_own)(void);
    // Packet-data channel access: 0 granted, 2 the answer follows through the callback, other
    // values refused (stand-in: 0).
    u32 (*data_access)(void (*callback)(u32 answer));
    void (*scan_resume)(void);       // a suspended scan may resume (stand-in: nothing)
    u32 (*registration_valid)(void); // (stand-in 0)
    u32 (*capability_flag)(void);    // the network's registration capability flag (stand-in 0)
    u32 (*service_options)(void);    // the service-options byte of the channel (stand-in 0)
    // Call control's channel-context machine: the queue has emptied (stand-in: nothing).
    void (*queue_emptied)(void);
};
void treq_set_app_ops(const TreqAppOps &ops);
const TreqAppOps &treq_app_ops(void);

// ---- the access client (PERS task) ---------------------------------------------------------

using TreqAccessCallback = void (*)(int granted);
void treq_access_request(TreqAccessCallback callback, u32 priority, u32 sequence);
void treq_access_release(void);
enum : u32 { TREQ_ACC_IDLE = 0, TREQ_ACC_REQUESTED = 1, TREQ_ACC_DATA_WAIT = 2, TREQ_ACC_GRANTED = 3 };
u32 treq_access_state(void);

// ---- PERS-task handlers (posted by the operations above; public for tests) -----------------

void treq_on_answer_forward_copy(const void *message92);  // a 92-byte SignallingMessage copy
// The trunking-control SAP client's event handler: the sent unit comes back with the result.
struct ByteBuffer;
void treq_on_sap_event(ByteBuffer *unit, u32 result);

// Event lines (aux1, aux2).
enum : s32 {
    TREQ_EVLOG_REGISTER = 168,      // an acknowledge handler could not be registered (key, 0)
    TREQ_EVLOG_SAP_NULL = 839,      // an SAP event without a unit (failed, 0)
    TREQ_EVLOG_ANSWER_NULL = 869,   // a null acknowledge (0, 0)
    TREQ_EVLOG_SAP_IDLE = 6130,     // an SAP event while the queue is empty (failed, 0)
    TREQ_EVLOG_REPORT_IDLE = 6131,  // a transmission report while the queue is empty (done, 0)
    TREQ_EVLOG_RETRIES_ZERO = 6134, // a channel programmed with 0 request retries: 1 is used (0, 0)
    TREQ_EVLOG_PAYLOAD_LONG = 1988, // a payload request of more than 12 elements (count, 0)
};
// Fatal codes.
enum : u32 {
    TREQ_FATAL_EMPTY = 6130,       // a request of length 0
    TREQ_FATAL_STATE = 6131,       // a state number outside the table
    TREQ_FATAL_ACCESS = 6137,      // a second access request for another sequence, or priority 0
};

// For tests and diagnostics (PERS task).
struct TreqView {
    u32 entries;
    u32 head_sequence;
    u32 head_state;
    u32 head_attempts;
    u32 head_retries_left;
    u32 slot_ms;
    u8 retries;
    u16 answer_wait_ms;
    u16 ack_wait_ms;
};
TreqView treq_view(void);
void treq_reset_for_tests(void);  // the queue and the access client
void treq_access_reset_for_tests(void);
void treq_set_sequence_for_tests(u32 next);
// A copy of the request at the head; false when the queue is empty.
bool treq_head_request_for_tests(OutboundRequest *out);
