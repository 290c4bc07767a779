// services/phone.h: the telephone-interconnect call, run for slot 2 of the call services
// (services/p25app_slots.h). One call at a time: the network's answer request is answered or
// rejected, a dial request carries the number, the grant leads to the traffic channel that
// trunking is asked for, and the call is released with a cancel-service request. Every call is
// shown as "Phone Call".
//
// States: 0 idle, 1 ringing (15 s), 2 answering (20 s), 3 dialling (15 s), 4 granted (traffic
// channel requested), 5 connected, 6 ending (cancel sent), 7 rejecting, 8 in a call the radio did
// not set up (a grant while idle). A call always ends through the end step, which returns to 0
// and calls the slot's on_end.
//
// The number is the slot's 36-byte call record: a digit count, then up to 34 digit codes (0-9, 10
// "*", 11 "#", 14 "P", 15 end). A longer number is refused; the display text of a number of 15 or
// more digits shows its last 14, while the dial request carries every digit.
//
// Calls: the PERS task; signalling, trunking and request results reach it through deferred calls.
// Failures: signalling or results that do not fit the state are recorded (lines 279, 285) and
// change nothing; a fifth deferred look-again action is fatal (only the slots add them).
#pragma once
#include "platform/types.h"
#include "services/p25app_slots.h"

void phone_bind(P25SlotOnEnd on_end, P25SlotOnStart on_start, P25SlotOnRequest on_request,
                u32 context);
u32 phone_dial(const P25CallRecord *record);
void phone_end(u32 preempt);
void phone_answer(void);
void phone_connect(const P25SlotClient *entry, u32 flag);
// More digits while a call exists (no wait for the answer).
void phone_send_digits(const P25CallRecord *record);
// The call-status report when the call has started (network_initiated: the network offered it).
void phone_call_status_report(u8 network_initiated);

enum : u32 {
    PHONE_IDLE = 0,
    PHONE_RINGING = 1,
    PHONE_ANSWERING = 2,
    PHONE_DIALLING = 3,
    PHONE_GRANTED = 4,
    PHONE_CONNECTED = 5,
    PHONE_ENDING = 6,
    PHONE_REJECTING = 7,
    PHONE_UNREQUESTED = 8,
};
constexpr u32 PHONE_DIGITS_MAX = 34;     // digits a call record holds
constexpr u32 PHONE_TEXT_DIGITS = 14;    // digits the display text shows of a long number
// Answer codes of the answer request.
enum : u8 { PHONE_ANSWER_PROCEED = 32, PHONE_ANSWER_REJECT = 33, PHONE_ANSWER_RINGING = 34 };
// Codes the call listeners are told.
enum : u32 { PHONE_TOLD_BOUND = 2, PHONE_TOLD_CONNECTED = 5, PHONE_TOLD_ENDED = 6 };
// Service types of the call.
enum : u32 { PHONE_SERVICE_DIAL = 8, PHONE_SERVICE_ANSWER = 10, PHONE_SERVICE_NONE = 64 };
constexpr u32 PHONE_NAME_TEXT_LEN = 10;  // "Phone Call"

// Event lines (aux1 the state, aux2 as named).
enum : s32 {
    PHONE_EVLOG_DIAL_STATE = 279,    // a dial in a state that takes none (state, 0)
    PHONE_EVLOG_UNEXPECTED = 285,    // signalling or a result that does not fit (state, key)
    PHONE_EVLOG_CANCEL_BUSY = 1781,  // the cancel-service request answered busy (state, result)
    PHONE_EVLOG_TOO_LONG = 1782,     // a number of more than 34 digits refused (state, count)
    PHONE_EVLOG_LISTENERS = 1783,    // a listener beyond the list's room dropped (state, 0)
};
enum : u32 { PHONE_FATAL_DEFERRED = 7112 };

// For tests (PERS task).
u32 phone_state(void);
u32 phone_service_type(void);
// The digit text of the call (terminated) and the record's digit count.
const char *phone_digit_text(void);
u32 phone_digit_count(void);
const char *phone_name_text(void);
// Overrides the configuration (the network's answer mode, field 0x11577, and the channel's queue
// time); reset restores the configuration's values.
void phone_set_config_for_tests(u32 answer_mode, u32 queue_ms);
void phone_reset_for_tests(void);
