// services/p25app_slots.h: the P25 application's three call services, one slot per call type
// (0 the group call, 1 the unit-to-unit call, 2 the telephone-interconnect call), each with its
// call machine. A slot is a client of the channel-access arbiter (only the winning call type uses
// the radio, by a priority per type) and a provider of call services (another component's service
// request reaches the slot with the highest precedence). The slots hold the clients that wait for
// a call's outcome and tell them result codes, report the current call type to the application
// side (message 0x2C48) and keep the last RFSS status broadcast for the call machines.
//
// Slot states: IDLE -> WAITING (request or network offer) -> GRANTED (access won) -> IN_CALL (the
// machine reports the start) -> IDLE, with ENDING and PREEMPTED as the ways out of GRANTED and
// IN_CALL; WAITING falls back to IDLE on refusal, on the 1000 ms access time-out, or on an end
// without a network offer.
//
// Calls: the PERS task; the arbiter, the timers and the registry reach the slots only through
// deferred calls posted to it.
// Failures: a slot index above 2, a missing slot or a slot state outside 0..5 is fatal (only our
// own components name slots); unexpected callbacks are recorded (event line 621) and ignored.
#pragma once
#include <cstddef>

#include "net/dsvc_access.h"
#include "platform/types.h"
#include "runtime/message.h"

enum : u32 { P25_SLOT_GROUP = 0, P25_SLOT_UNIT = 1, P25_SLOT_PHONE = 2, P25_SLOTS = 3 };
enum : u32 {
    P25_SLOT_IDLE = 0,
    P25_SLOT_WAITING = 1,
    P25_SLOT_GRANTED = 2,
    P25_SLOT_IN_CALL = 3,
    P25_SLOT_ENDING = 4,
    P25_SLOT_PREEMPTED = 5,
};
// Access priorities and provider precedences.
enum : u32 {
    P25_PRIO_GROUP = 12,
    P25_PRIO_GROUP_EMERGENCY = 24,
    P25_PRIO_UNIT = 17,
    P25_PRIO_PHONE = 16,
};
// Codes the slots tell waiting clients (the call machines add their own).
enum : u32 {
    P25_CLIENT_NO_ACCESS = 2,   // no access within the access time
    P25_CLIENT_ENDED = 6,       // the service ended
    P25_CLIENT_FINISHED = 8,    // the call finished
};
constexpr u32 P25_SLOT_ACCESS_MS = 1000;

// The request of a call (36 bytes, in memory only). For the group call the first word is the
// priority; the unit-to-unit and interconnect machines keep their own fields in the rest.
struct P25CallRecord {
    u32 first;
    u16 field;
    u16 spare;
    u32 third;
    u8 rest[24];
};
static_assert(sizeof(P25CallRecord) == 36);

// A client waiting for a call's outcome: the requester's service request as the provider kept it.
using P25SlotClient = DsvcServiceRequest;

// A call machine's operations, bound to its slot at creation.
struct P25SlotOps {
    u32 (*start)(const P25CallRecord *record);      // the call record, once access is won
    void (*end)(u32 preempt);                       // 0 normal end, 1 pre-emption
    void (*poll)(void);                             // none for the group call
    void (*client)(const P25SlotClient *entry, u32 flag);  // 1 hand over, 0 withdraw
};
// The callbacks a call machine is given: the network offers a call, the call has started (1
// unless network-initiated; the slot index while already in the call), the machine is done.
using P25SlotOnRequest = void (*)(u32 type, const P25CallRecord *record);
using P25SlotOnStart = u32 (*)(u32 type, const P25CallRecord *record);
using P25SlotOnEnd = void (*)(u32 type);

// The P25 application's callback: called with the slot index when a slot wins access and when a
// call starts.
using P25AppSlotCallback = void (*)(u32 slot);

void p25app_slots_start(P25AppSlotCallback callback);
void p25app_slots_stop(void);
bool p25app_slots_started(void);
// 0 no RFSS status broadcast stored; 1 the stored one has its flag (TSBK bit 26) set; 2 clear.
u32 p25app_site_status(void);
// Creates slot type (0..2) when missing, binds its call machine; returns the slot index.
u32 p25app_slot_create(u32 type);
void p25app_slot0_set_emergency(u8 flag);
// A local request for a call of this type (only in IDLE).
void p25app_slot_request(u32 type, const P25CallRecord *record, u8 hook_flag);
void p25app_slot_end(u32 type, u32 preempt);
void p25app_slot_poll(u32 type);  // posted to the PERS task
u32 p25app_slot_state(u32 type);  // P25_SLOT_IDLE for a slot not created
// Tells the clients of slot type {code, service type} (hand_over 0) or hands them to the call
// machine (hand_over 1); true when any client was handled.
bool p25app_slot_notify_clients(u32 type, u32 hand_over, u32 code);
// The unit-to-unit slot's hook that marks a call of the radio unit monitor.
void p25app_slot_set_priority_hook(u32 type, void (*hook)(void));

// Call-type report, message 0x2C48 to the PERS task, sent when it differs from the last one.
// Codes: 0 a unit-to-unit call, 1 a group call, 2 a regroup call, 4 none; the interconnect
// module reports its own.
enum : u32 { P25_CALL_TYPE_UNIT = 0, P25_CALL_TYPE_GROUP = 1, P25_CALL_TYPE_REGROUP = 2, P25_CALL_TYPE_NONE = 4 };
void p25app_report_call_type(u32 type, u8 emergency, u32 identity);

// Message 0x2C48 (420 bytes): the task-message head (length 420, the id, kind 0x7E), then
// big-endian fields at these offsets from the start of the message; bytes not named are 0.
constexpr MessageId P25APP_MSG_CALL_TYPE = 0x2C48;
constexpr u32 P25APP_CALL_TYPE_LEN = 420;
enum : u32 {
    P25APP_CT_OFF_FOUR = 8,       // u32 4
    P25APP_CT_OFF_EMERGENCY = 16, // u32 2 for an emergency, else 0
    P25APP_CT_OFF_CODE = 20,      // u32 the call-type code
    P25APP_CT_OFF_SIX = 31,       // u8 6
    P25APP_CT_OFF_ID_TEXT = 32,   // six upper-case hexadecimal digits
    P25APP_CT_OFF_ID = 48,        // u32 the identity
    P25APP_CT_OFF_NETWORK = 416,  // u16 the network index
};

// Event lines (aux1, aux2).
enum : s32 {
    P25APP_EVLOG_SLOT_UNEXPECTED = 621,  // an unexpected callback or request (slot, state)
    P25APP_EVLOG_SLOT_ZERO_RECORD = 622, // a network offer with priority 0 in a group call (slot, 0)
};
enum : u32 {
    P25APP_FATAL_SLOT = 7103,  // a slot index above 2, a missing slot, a state outside 0..5
};

// For tests (PERS task): the slots forgotten (timers deleted), nothing started.
void p25app_slots_reset_for_tests(void);
