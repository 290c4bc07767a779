// services/coffer.h: the call offer machine (slot 2 of the service procedures). An offer the user
// must answer (network call types 1 and 6) is held as a service request of kinds 36-42 or 47,
// shown to the user as a call request (0x2C04 to PERS, the 876-byte record in UI message 0x1C13),
// answered (0x2830, 0x1C15/0, push-to-talk, or the user's action 0x1C28 under the auto-answer
// conditions) or left, and reported at its end with message 0x1402 {2, result}.
//
// States: 0 idle, 1 starting, 2 offered, 3 accepted, 4 proceeding, 5 finishing, 7 and 9 the
// direct sequencer's access, 11 left while offered, 12 declined (waiting), 13 and 14 left later.
// An event a state does not take is recorded (state, code 1..13) and changes nothing.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "services/sproc.h"

constexpr MessageId COFFER_MSG_OFFER = 0x2C04;   // 80 bytes (kind 0x7E), big-endian fields
constexpr u32 COFFER_OFFER_BYTES = 80;
constexpr MessageId COFFER_MSG_CP_DATA_ON = 0x1820;   // to CP, 8 bytes
constexpr MessageId COFFER_MSG_CP_DATA_OFF = 0x1821;  // to CP, 8 bytes
// The calling address's alias in the call request: the alias records of database 1 whose key
// (0x19000) is the offer network's 0x11526, address 0x19001, name index 0x19002.
constexpr u32 COFFER_ALIAS_RECORDS = 0x19000;

// Submits the slot-2 procedure's offer as a service request.
void coffer_submit(ServiceProcedure *procedure);
u32 coffer_state(void);  // 0..14
// 1 in states 2 and 12.
u32 coffer_is_offered(void);
// 1 while offered and the offer is the kind-5 case (an origin-kind-2 offer while a request runs
// on a channel of system kind 5).
u32 coffer_offered_kind5(void);
u32 coffer_is_waiting(void);  // state 12
u32 coffer_kind(u32 kind);    // 1 for kinds 36..42 and 47
// Leaves the offer; 1 when the state took it.
u32 coffer_leave(u32 reason);
// A push-to-talk while offered answers the offer, except for subtype 6.
void coffer_answer_ptt(void);
// The slot-4 procedure's leave-the-offer event.
void coffer_slot4_leave(void);
// The direct sequencer's result messages of request id 2.
void coffer_on_result(const TaskMessage *message);
// PERS handlers: the answer (0x2830), the UI's call control (0x1C15), the user's action (0x1C28).
void coffer_on_answer(const TaskMessage *message);
void coffer_on_call_control(const TaskMessage *message);
void coffer_on_user_acted(const TaskMessage *message);
void coffer_reset(void);
// 1 when the offer needs data access before it runs (by the offer's network and subtype).
u32 coffer_needs_data_access(const NetOffer *offer);
// The call class of an offer (by subtype and service option).
u32 coffer_call_class(const NetOffer *offer);

// For tests without a configuration: the call profile's answer setting (boolean 0x13304) as
// value gives it; 0xFFFFFFFF reads the configuration again.
void coffer_set_profile_answer_for_tests(u32 value);

enum : s32 {
    COFFER_EVLOG_UNEXPECTED = 7140,  // an event the state does not take (state, code)
    COFFER_EVLOG_VALUE = 7141,       // an offer value outside its table (what, value)
};
