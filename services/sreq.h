// services/sreq.h: the service-request manager, which decides which radio service has the
// radio's single channel.
//
// Every call, message, data transfer, location report and similar activity is submitted as a
// ServiceRequest of a numbered kind (1..47). The manager keeps one priority queue of waiting
// requests (50 entries, ordered by priority class, then arrival) and a stack of up to five
// started requests, whose top one is the active request. It starts requests one at a time,
// lets a more urgent newcomer end, wait behind or stack above the active request as the active
// request's consult answer says, obtains channel access and a data request for the kinds that
// need them, ends the active request on events and hands results back through the client's
// ServiceOps table.
//
// Ownership: sreq_submit takes the client record (a checked-heap block, or null) at once, also
// when it refuses. Whatever happens, the record is disposed of exactly once: when the request
// is released the release slot is asked; a nonzero answer or an empty slot frees the record, 0
// leaves it with the client.
//
// Results handed to the completion slot: 1 unknown kind, full queue, channel access refused or
// data request refused; 5 the channel index is not a configured channel; any other nonzero code
// is the reason the request's data request failed. A request that ends with 0 gets no
// completion call. The completion callback is the authority on how a request ended:
// sreq_submit's answer only says whether the request is still in the manager's hands.
//
// Calls: PERS task only (the manager has no lock). Callbacks run synchronously inside manager
// operations and may call back into the manager; continuations run as deferred calls to PERS.
#pragma once
#include "platform/types.h"
#include "services/dreq_queue.h"

// The client's table of callbacks; any slot may be null (the default named with it applies).
// The manager copies the table at submission, so the caller's table may be a temporary.
struct ServiceOps {
    // The request may run now: once, when it reaches the top slot with its channel access and
    // data request granted. Not called again when a suspended request resumes.
    void (*start)(void *client, u32 zero);
    // Finished with a nonzero result; called just before the release.
    void (*complete)(u32 word1, u32 word2, void *client, u32 result);
    // Asked before the active request is ended by an event: 0 ignore the event; 2 end and hand
    // the event down to the request below; other values end without handing down.
    // Empty: end and hand down.
    u32 (*filter_event)(u32 event, void *client);
    // Asked for the active request when a more urgent newcomer waits (reason 1, its kind) or
    // the user cancels (reason 0, kind 1): 0 end me (event 15); 1 the newcomer waits; 2 stack
    // it above me; 3 refuse it; other values count as 1. Empty: 1.
    u32 (*consult)(u32 reason, u32 newcomer_kind, void *client);
    // Refused or dropped without running; called just before the release.
    void (*refused)(u32 word1, u32 word2, void *client);
    // Released: nonzero (or an empty slot) lets the manager free the client record.
    u32 (*release)(void *client);
    // The active request is being ended by an event, before it is taken down.
    void (*on_end)(void *client);
    // The system asks for the active selection: may write *value, nonzero when this request
    // dictates it.
    u32 (*select_query)(void *client, u16 *value);
};

// A submitted request (checked heap, owned by the manager until released; clients never
// touch it).
struct ServiceRequest {
    u32 word1;           // the client's context words, handed back to complete and refused
    u32 word2;           //   and passed on with the request's data request
    u16 channel;         // configured channel (database 1, record 5 instance); 0xFFFF none
    u32 kind;
    u32 priority_class;  // from the kind table: larger is more urgent, 2 is special
    u32 flags;           // SREQ_FLAG_*: copied from the kind table, 0x01/0x02 change at run time
    u32 data_priority;   // raised to the data queue head's priority when the data request is queued
    u32 data_handle;     // slot of the request's data request; SREQ_NO_DATA_REQUEST for none
    u8 starting;         // on the top slot, start callback not yet called
    u8 ending;           // sreq_end_active has begun
    u8 ended;            // ended by an event
    u32 pending_event;   // handed down by the request that was stacked above; 0 none
    void *client;        // the client record
    u32 result;          // 0 until the ending or completing step sets it
    ServiceOps ops;      // the copy of the client's table
};

// Kind flags.
constexpr u32 SREQ_FLAG_ACCESS = 0x01;       // needs channel access; resumes scanning when done
constexpr u32 SREQ_FLAG_DATA = 0x02;         // needs a data request
constexpr u32 SREQ_FLAG_EXCLUSIVE = 0x04;    // refused while the same kind is active or queued
constexpr u32 SREQ_FLAG_INHERIT = 0x08;      // a queued successor takes over its data request
constexpr u32 SREQ_FLAG_STACKS = 0x10;       // stacked above the active request without asking
constexpr u32 SREQ_FLAG_EVENT_22 = 0x20;     // ends on event 22
constexpr u32 SREQ_FLAG_EVENT_23_27 = 0x40;  // ends on events 23..27
constexpr u32 SREQ_FLAG_CLIENT_BYTE = 0x80;  // passed to the data request as its client byte

constexpr u32 SREQ_KIND_COUNT = 47;
constexpr u32 SREQ_QUEUE_SIZE = 50;
constexpr u32 SREQ_STACK_SIZE = 5;
constexpr u32 SREQ_NO_DATA_REQUEST = 5;
constexpr u16 SREQ_NO_CHANNEL = 0xFFFF;

// Results.
constexpr u32 SREQ_RESULT_FAILED = 1;       // unknown kind, queue full, access or data refused
constexpr u32 SREQ_RESULT_BAD_CHANNEL = 5;  // channel index not configured

// Events the manager itself gives meaning to.
constexpr u32 SREQ_EVENT_CONSULT_END = 15;  // the active request's consult answered 0
constexpr u32 SREQ_EVENT_TX_END = 22;       // end of a transmission: needs SREQ_FLAG_EVENT_22

// Consult reasons and answers.
constexpr u32 SREQ_CONSULT_CANCEL = 0;
constexpr u32 SREQ_CONSULT_NEWCOMER = 1;
constexpr u32 SREQ_ANSWER_END_ME = 0;
constexpr u32 SREQ_ANSWER_WAIT = 1;
constexpr u32 SREQ_ANSWER_STACK = 2;
constexpr u32 SREQ_ANSWER_REFUSE = 3;

// Event lines (evlog).
constexpr s32 SREQ_EVLOG_STACK_FULL = 2201;    // (newcomer kind, active kind): stays queued
constexpr s32 SREQ_EVLOG_STALE_DATA_END = 2203;  // (slot, active's slot): not the active's request
constexpr s32 SREQ_EVLOG_STALE_FINISH = 2204;    // (request, active): release of a request not ending
constexpr s32 SREQ_EVLOG_NO_ENTRY = 2209;        // (channel, 0): data access on a channel no entry names; passed on as it stands

// One row of the kind table.
struct ServiceKindRow {
    u32 kind;
    u32 priority_class;
    u32 flags;
    u32 data_priority;
};
// The row of kind, or null when the table has none.
const ServiceKindRow *sreq_kind_row(u32 kind);

// --- Start-up.

// Empty queue and stack, no call state, selection hook not installed. PERS start and tests.
// Requests still held are forgotten, not released.
void sreq_init(void);

// --- Client operations.

// Submits a request. Answers 0 when it was refused or failed at once (unknown kind, exclusive
// duplicate, refused by the active request's consult answer 3) and when nothing was active and
// it started at once without a data request or could not start; 1 otherwise (queued, waiting
// for channel access or a data request, stacked, or completed by a full queue with result 1).
u8 sreq_submit(u16 channel, u32 kind, u32 word1, u32 word2, void *client, const ServiceOps *ops);
// Ends the active request because of event; 1 when it is being ended, 0 when ignored.
u8 sreq_end_active_on_event(u32 event);
// Ends the active request with result (a second call only replaces the result code).
void sreq_end_active(u32 result);
// Drops every queued request of a cancellable kind and consults the active one with a
// cancellation when its kind is cancellable; 1 when either was found.
u8 sreq_cancel_user_requests(void);
// Consults the active request with a cancellation when its kind is cancellable; answers that.
u8 sreq_cancel_active_user_request(void);
// 1 when a request of a cancellable kind is queued (the active one does not count).
u8 sreq_user_request_queued(void);
// Drops every queued request of kinds 36..42 and 47; 1 when one was dropped.
u8 sreq_drop_queued_kinds_36_to_42_47(void);
// Kinds 2..18, 20..30 and 32..35.
bool sreq_kind_cancellable(u32 kind);

// --- Queries.
u32 sreq_get_active_kind(void);           // 0 when nothing is active
u16 sreq_get_active_network(void);        // channel index of the active request, 0xFFFF none
void *sreq_get_active_client(void);       // null when nothing is active
void *sreq_get_head_client(void);         // the queue head's client record, or null
u16 sreq_get_head_network(void);          // the queue head's channel index, 0xFFFF none
u8 sreq_head_matches_active(void);        // both exist with equal kind and channel index
u16 sreq_get_active_system_kind(void);    // the active channel's system kind, 7 when none
u8 sreq_active_call_lock_held(void);      // system kind 6 and the UI's call lock is held
// 1 when a request is active and the queue head carries the same two context words.
u8 sreq_same_request_pending(void);
u32 sreq_queue_count(void);               // queued requests
u32 sreq_stack_depth(void);               // started requests (0..5)

// --- The call state: 0 idle, 1 a call start has been noted.

// Moves the call state from 0 or 1 to 1, keeps flag and tells the call-state listener.
void sreq_note_call_started(u8 flag);
// 1 when the call state is 1.
u8 sreq_call_started(void);
// Call state 0, flag 0; the listener is told when a noted call is reset.
void sreq_reset_call_state(u8 flag);
// Call state 1 with flag, without telling the listener.
void sreq_set_call_state(u8 flag);
u8 sreq_call_state_flag(void);
// The feature layer's listener (state, flag), wired at start; null for none.
using SreqCallStateListener = void (*)(u32 state, u8 flag);
void sreq_set_call_state_listener(SreqCallStateListener listener);

// --- Callbacks the manager hands to the data request layer.

// The later answer to a channel access request.
void sreq_on_access_result(u32 answer);
// The request's data request became active / failed for good.
void sreq_on_data_granted(u32 slot, u32 word1, u32 word2);
void sreq_on_data_ended(u32 slot, u32 reason, u32 word1, u32 word2);
// The data request the manager asked to release is gone.
void sreq_finish_active(u32 slot, u32 word1, u32 word2, void *request);

// --- Continuations (deferred calls to PERS; public for the task's own use and tests).
u8 sreq_start_next(void);
void sreq_resume_bottom(void);

// The active-selection hook: value := 0xFFFF, then the queued requests' select_query from the
// tail to the head, then the active request's; 1 when the value differs from 0xFFFF.
u32 sreq_selection_hook(u16 *value);
// Prepares the network of an offer of origin kind 4 for the offer (its fields 0x10518 and
// 0x11554, then its selection).
void sreq_select_offer_network(u16 network);

// --- What the manager asks of its neighbours. The radio's own table (sreq_env.cpp) serves by
// default: the data request layer, the channel configuration, the talkaround service, the UI's
// call lock, the active-selection hook and the PERS task's deferred calls. A test puts a
// scripted table in its place; null restores the radio's own.
using SreqAccessCallback = void (*)(u32 answer);
using SreqReleaseCallback = void (*)(u32 slot, u32 word1, u32 word2, void *request);
struct SreqEnvironment {
    // Channel access: 0 on the channel, 1 a data request is needed, 2 pending (callback
    // follows), 3 refused.
    u32 (*request_access)(u16 channel, SreqAccessCallback callback, u8 answer_on_scan);
    u32 (*get_data_status)(DataRequestStatus *status);  // nonzero when the data queue has a head
    // Queues a type 0 data request for the channel, writes its slot to *handle: 0 head, 1 below,
    // 2 refused. The radio's own names the channel's entry in it (the current entry when it is on
    // the channel, else the channel's first) and refuses a channel that no entry names.
    u32 (*queue_data_request)(u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *handle,
                              const DataRequestOps *ops, u16 channel, u8 channel_option,
                              u8 client_byte);
    // 1 when the data request will be ended and callback called once it is gone; 0 nothing to end.
    u32 (*post_release)(u32 slot, u32 word1, u32 word2, SreqReleaseCallback callback,
                        void *request);
    void (*post_scan_request)(void);                   // asks for scanning to resume
    bool (*channel_valid)(u16 channel, u16 *out);      // a configured channel (out: its index)
    u16 (*channel_system_kind)(u16 channel);
    u8 (*talkaround_on)(u16 channel);                  // the data request's channel option
    u32 (*call_lock_held)(void);                       // the UI's call lock
    void (*install_selection_hook)(u32 (*hook)(u16 *value));
    void (*post)(void (*continuation)(void *));        // a deferred call to the PERS task
};
void sreq_set_environment(const SreqEnvironment *environment);
extern const SreqEnvironment sreq_radio_environment;
