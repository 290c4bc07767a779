// services/p25app_ucall.h: the unit-to-unit call machine, run for slot 1 of the call services
// (services/p25app_slots.h): an outgoing call from request to grant and clear-down, and an
// incoming call from the network's answer request or channel grant to the end of the call, on
// trunked and conventional networks.
//
// A table of 24 states by 21 events gives each pair a next state or a disposition (ignore, record
// and ignore); entering a state runs its entry action, which may raise event 0 (continue) itself.
// A pair that only a late event can reach (a timer expiry or a posted result queued just before
// the state changed) is recorded and ignored, so nothing the air sends stops the radio.
//
// The slot's call record holds the peer address in its first twelve bytes (P25Address: unit id,
// system id, WACN).
//
// Calls: the PERS task; signalling, trunking, timer, hook and request results reach it through
// deferred calls.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"
#include "services/p25app_slots.h"

void p25app_ucall_init(P25SlotOnEnd on_end, P25SlotOnStart on_start, P25SlotOnRequest on_request,
                       u32 context);
u32 p25app_ucall_set_target(const P25CallRecord *record);
void p25app_ucall_end(u32 preempt);
void p25app_ucall_accept(void);
void p25app_ucall_client(const P25SlotClient *entry, u32 flag);
void p25app_ucall_priority_hook(void);
// The one way the state changes (PERS task).
void p25app_ucall_event(u32 event);
u8 p25app_ucall_monitor_flag(void);
void p25app_ucall_end_now(void);  // the end operation with a null reason, posted

enum : u32 {
    UCALL_IDLE = 0,
    UCALL_GRANT_RECEIVED = 1,
    UCALL_JOIN_CALL = 2,
    UCALL_ANSWER_REQUESTED = 3,
    UCALL_ALERTING = 4,
    UCALL_ANSWERING = 5,
    UCALL_CALL_START = 6,
    UCALL_CALL_REQUESTED = 7,
    UCALL_CHANNEL_ASSIGNED = 8,
    UCALL_CALL_ACTIVE = 9,
    UCALL_CHANNEL_RELEASED = 10,
    UCALL_CANCELLING = 11,
    UCALL_REQUEST_REPEAT = 12,
    UCALL_REQUEST_CONFIRMED = 13,
    UCALL_REQUEST_REFUSED = 14,
    UCALL_ANSWER_DENY = 15,
    UCALL_FAILED = 16,
    UCALL_DENIED = 17,
    UCALL_CALL_ENDING = 18,
    UCALL_ANSWER_AGAIN = 19,
    UCALL_ENDED = 20,
    UCALL_CLEAR_DOWN = 21,
    UCALL_REPLACE = 22,
    UCALL_RELEASE = 23,
    UCALL_STATES = 24,
};
enum : u32 {
    UCALL_EV_CONTINUE = 0,
    UCALL_EV_START = 1,
    UCALL_EV_END = 2,
    UCALL_EV_ANSWER_REQUEST = 3,
    UCALL_EV_DENY = 4,
    UCALL_EV_DENY_REFUSED = 5,
    UCALL_EV_GRANT_OWN = 7,
    UCALL_EV_GRANT = 8,
    UCALL_EV_GRANT_UPDATE = 9,
    UCALL_EV_CHANNEL_USER = 10,
    UCALL_EV_HOOK_ON = 11,
    UCALL_EV_HOOK_OFF = 12,
    UCALL_EV_TRAFFIC_ENTERED = 13,
    UCALL_EV_TRAFFIC_LEFT = 14,
    UCALL_EV_CLIENTS = 15,
    UCALL_EV_ACCEPT = 17,
    UCALL_EV_CANCEL_DONE = 18,
    UCALL_EV_REQUEST_DONE = 19,
    UCALL_EV_FAILURE = 20,  // a request failed, or the machine's timer ran out
    UCALL_EVENTS = 21,
};
// Answer codes of the unit-to-unit answer response.
enum : u8 { UCALL_ANS_PROCEED = 0x20, UCALL_ANS_REFUSE = 0x21, UCALL_ANS_WAIT = 0x22 };
// Codes the clients are told.
enum : u32 {
    UCALL_CLIENT_DENIED = 0,
    UCALL_CLIENT_ENDED = 2,
    UCALL_CLIENT_ACKNOWLEDGED = 3,
    UCALL_CLIENT_ACTIVE = 5,
    UCALL_CLIENT_RELEASED = 6,
    UCALL_CLIENT_QUEUED = 7,
};

// Event lines (aux1 the state, aux2 the event or value).
enum : s32 {
    UCALL_EVLOG_LOGGED = 533,        // a pair the table records and ignores (state, event)
    UCALL_EVLOG_CANCEL_REFUSED = 2266, // the cancel-service request was not accepted (state, result)
    UCALL_EVLOG_LOCK = 2708,         // the UI call lock is held by another (state, 0)
    UCALL_EVLOG_NOT_OWNER = 2851,    // a call event while another holds the UI call lock (state, code)
    UCALL_EVLOG_LATE = 2852,         // a late event in a state that does not take it (state, event)
    UCALL_EVLOG_RESULT = 2853,       // a request result other than 0, 1 and 2 (state, result)
};

// For tests (PERS task).
u32 p25app_ucall_state(void);
u32 p25app_ucall_end_reason(void);
P25Address p25app_ucall_peer(void);
u32 p25app_ucall_pending_request(void);
u32 p25app_ucall_entered(u32 state);
// Overrides the network's answer mode (0x1E628) and flags; reset restores the configuration's.
void p25app_ucall_set_config_for_tests(u32 answer_mode, u32 network_flag, u32 end_flag, u32 end_ms);
void p25app_ucall_reset_for_tests(void);
// Sets the state without its entry action.
void p25app_ucall_set_state_for_tests(u32 state);
