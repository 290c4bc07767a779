// p25sig/requests/cansvc.h: the cancel-service procedure. A trunked call or service the radio
// asked for is withdrawn with a cancel-service request (0x23) naming the service type. The
// procedure decides where the request goes from (a traffic channel, or the control channel, to
// which it asks trunking to return), sends it through the request builders, waits for the
// network's acknowledge or deny, repeats it on a traffic channel, and reports one result. A
// second entry cancels an emergency (the emergency group call and the alarm).
//
// Calls: cansvc_post_request, cansvc_post_abort and cansvc_cancel_emergency from any task; the
// machine, its callbacks and every result run in the CP task.
// Failures: unexpected answers and events that the current state does not take are recorded and
// change nothing; a request while another is active is answered with 3.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

// Additional information: form 0 none, 1 talkgroup form (option byte and talkgroup), 2 unit form
// (the target; also the extended address of service type 0x04).
struct CancelInfo {
    u32 form;
    u8 option;
    u16 talkgroup;
    P25Address target;
};

// Modes.
enum : u32 { CANSVC_CONFIRMED = 0, CANSVC_UNCONFIRMED = 1, CANSVC_RETURN_ONLY = 2 };
// Results.
enum : u32 { CANSVC_DONE = 0, CANSVC_DENIED = 1, CANSVC_FAILED = 2, CANSVC_BUSY = 3 };

using CancelDone = void (*)(const u32 *result);

struct CancelServiceRequest {
    u32 service_type;
    u32 reason;
    CancelInfo info;
    u32 mode;
    CancelDone done;
};

void cansvc_post_request(const CancelServiceRequest *request);
void cansvc_post_abort(const u32 *service_type);
// Cancels the emergency call (service 0x00) and/or the alarm (0x27); done gets 0 when every
// request was sent, 2 when the queue gave one up or access was refused. Neither flag: nothing.
void cansvc_cancel_emergency(u8 cancel_alarm, u8 cancel_call, CancelDone done);

// Events of the machine.
enum : u32 {
    CANSVC_EV_START = 0,
    CANSVC_EV_START_TRAFFIC = 1,
    CANSVC_EV_ACK = 2,
    CANSVC_EV_DENY = 3,
    CANSVC_EV_TIMEOUT = 4,
    CANSVC_EV_ON_CONTROL = 5,
    CANSVC_EV_RETURN_FAILED = 6,
    CANSVC_EV_TRAFFIC_LEFT = 7,
    CANSVC_EV_ABORT = 8,
};
// States (for tests and diagnostics).
enum : u32 {
    CANSVC_STARTUP = 0,
    CANSVC_IDLE = 1,
    CANSVC_ABORT_WAIT = 2,
    CANSVC_CONTROL_WAIT = 3,
    CANSVC_ANSWER_WAIT = 4,
    CANSVC_TRAFFIC_REPEAT = 5,
};
u32 cansvc_state(void);
u32 cansvc_pending_sequence(void);
// The CP-task handlers the posts reach (public for tests).
void cansvc_on_event(u32 event);
void cansvc_on_queue_result(u32 sequence, u32 result);

// Event lines (aux1, aux2).
enum : s32 {
    CANSVC_EVLOG_OPCODE = 6120,      // an answer of another opcode (key, 0)
    CANSVC_EVLOG_UNTAKEN = 6121,     // an event the state did not take (state, event)
    CANSVC_EVLOG_REGISTRY = 6122,    // a registry user or key could not be registered (key, 0)
    CANSVC_EVLOG_OTHER_SEQ = 6123,   // a queue result for another sequence (sequence, pending)
};

void cansvc_reset_for_tests(void);
