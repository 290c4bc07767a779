// services/p25app_gcall.h: the trunked group call machine of the PERS task, run for slot 0 of the
// call services (services/p25app_slots.h): the radio's own group call (the group voice service
// request, the grant, the traffic channel, the hang time, the cancel at the end) and the joining
// of the group calls the control channel announces for a talkgroup the radio follows.
//
// Thirteen states in one word; each is entered through p25app_gcall_set_state, which also runs
// the machine's one timer with a per-state time. Events come from the signalling registry
// (grants, queue and deny responses, voice headers, link control), the trunking listener, the
// registration listener, the P25 application hooks, the slot operations and the timer; all of
// them reach the machine as deferred calls in the PERS task.
//
// Calls: the PERS task.
// Failures: a state outside 0..12 is fatal (only the machine sets it); an event a state does not
// expect is recorded (the event lines below) and ignored.
#pragma once
#include "callctl/chan_ctx.h"      // P25GroupAddress
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"
#include "services/p25app_slots.h"

enum : u32 {
    GCALL_IDLE = 0,
    GCALL_PREPARING = 1,
    GCALL_READY = 2,
    GCALL_REQUESTING = 3,
    GCALL_RECEIVING = 4,
    GCALL_TRANSMITTING = 5,
    GCALL_CHANNEL_REQUESTED = 6,
    GCALL_JOINING = 7,
    GCALL_REEVALUATING = 8,
    GCALL_HANG = 9,
    GCALL_QUEUED = 10,
    GCALL_CANCELLING = 11,
    GCALL_CANCELLING_TO_RETURN = 12,
};

// Codes the machine tells its clients (besides the slots' 2, 6 and 8).
enum : u32 {
    GCALL_CLIENT_DENIED = 0,      // denied or queued with reason 0x30, or sent back to the site
    GCALL_CLIENT_REFUSED = 1,     // denied with reason 0x55
    GCALL_CLIENT_FAILED = 4,      // the request failed, or no affiliation
    GCALL_CLIENT_TRANSMITTING = 5,
    GCALL_CLIENT_QUEUED = 7,
};

// State times (ms).
enum : u32 {
    GCALL_SETUP_MS = 2000,        // PREPARING, CHANNEL_REQUESTED, JOINING, CANCELLING(_TO_RETURN)
    GCALL_RECEIVE_MS = 1300,      // RECEIVING, call kind 1
    GCALL_RECEIVE_KIND2_MS = 3000,
    GCALL_REEVALUATE_MS = 1200,
};

// The grant the machine follows.
struct GcallGrant {
    u32 priority;       // 24 emergency, else the talkgroup's class or 12; 0 not followed
    u16 talkgroup;
    u8 tx_identifier;
    u16 tx_number;
    u8 rx_identifier;
    u16 rx_number;
    u8 explicit_;
    u8 request_mark;
    u8 emergency_mark;
    u8 header_seen;
    u32 source_id;
    u16 system_id;
    u32 wacn;
    u8 emergency;
};

void p25app_gcall_init(P25SlotOnEnd on_end, P25SlotOnStart on_start, P25SlotOnRequest on_request,
                       u32 context, u8 client_index);
// The slot operations of slot 0.
u32 p25app_gcall_start(const P25CallRecord *record);
void p25app_gcall_end(u32 local);
void p25app_gcall_client(const P25SlotClient *entry, u32 flag);
// 1 in HANG (a unit-to-unit call may pre-empt the hang time).
u32 p25app_gcall_in_hang(void);
void p25app_gcall_notify_clients(u32 code);
// The priority the machine gives a talkgroup: 0 for talkgroup 0 or one not followed.
u32 p25app_gcall_priority(u16 talkgroup, u8 emergency);
void p25app_gcall_set_state(u32 state);
void p25app_gcall_post_call_info(u8 emergency);

// What the machine shows (PERS task).
u32 p25app_gcall_state(void);
u16 p25app_gcall_call_talkgroup(void);
u16 p25app_gcall_announced_talkgroup(void);
const GcallGrant &p25app_gcall_grant(void);
P25Address p25app_gcall_source(void);
bool p25app_gcall_trunked_call(void);
bool p25app_gcall_own_call(void);
u32 p25app_gcall_pending_request(void);
// How often the machine entered a state since its reset (for tests).
u32 p25app_gcall_entered(u32 state);

// Event lines the machine records (aux1 the state, aux2 the event's value).
enum : s32 {
    GCALL_EVLOG_CANCEL_RESULT = 1796,
    GCALL_EVLOG_CLIENT = 2717,
    GCALL_EVLOG_START = 2989,
    GCALL_EVLOG_END_LOCAL = 3028,
    GCALL_EVLOG_HIDDEN = 3105,
    GCALL_EVLOG_HIDDEN_TX = 3112,
    GCALL_EVLOG_SHOWN = 3207,
    GCALL_EVLOG_PTT_END = 3291,
    GCALL_EVLOG_REQUEST_RESULT = 3466,
    GCALL_EVLOG_AFFILIATED = 3522,
    GCALL_EVLOG_END_STEP = 3594,
    GCALL_EVLOG_JOIN = 3634,
    GCALL_EVLOG_OTHER = 3679,
};
enum : u32 {
    GCALL_FATAL_STATE = 7104,  // a state outside 0..12
};

// For tests (PERS task): the machine as before its initialisation (timer deleted, registry user
// freed, listeners removed).
void p25app_gcall_reset_for_tests(void);
