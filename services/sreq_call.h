// services/sreq_call.h: the radio services' call request for a PTT requester and the alarm request
// of the acknowledged alarm off network mode one.
//
// Calls: the PERS task; results come back as deferred calls to the PERS task.
#pragma once
#include "platform/types.h"

// The call request's result: class, code and the requester's node and sub-address (class 1 with
// a code other than 5 refuses; class 1 with code 5 sends the requester on to ask for data access;
// class 2 grants).
using SreqCallResultFn = void (*)(u32 cls, u32 code, u8 node, u8 sub);
enum : u32 { SREQ_CALL_CLASS_REFUSED = 1, SREQ_CALL_CLASS_GRANTED = 2 };
constexpr u32 SREQ_CALL_CODE_ASK_ACCESS = 5;
// Submits the call request for the requester on the selection; 1 when the result will follow
// (always, unless result is null). The radio grants it (2, 0) when the selection is a channel
// with a network and no service request holds the radio; otherwise it answers (1, 5): the
// requester asks for data access, which waits its turn behind the holder.
u8 sreq_post_call_request(SreqCallResultFn result, u8 node, u8 sub, u16 selection, u32 zero,
                          u32 timeout);

// The alarm request block handed to the radio services.
struct SreqAlarmBlock {
    u32 kind;           // 5: the service-request kind the alarm is sent as
    u16 channel_value;  // the channel's field 0x10520
    u8 a;               // the priority level, 100 (none) until prepared
    u8 b;               // the priority level's count, 0 until prepared
    u8 flags;           // top bit: the alarm asks for no acknowledge
};
constexpr u8 SREQ_ALARM_UNPREPARED_A = 100;
constexpr u8 SREQ_ALARM_NO_ACK = 0x80;
// Prepares the alarm request on the channel: the priority level and count the channel's table
// gives the value for the request class `kind` (default level `limit`) go to *a and *b, and the
// answer is 1. Where no level is chosen it writes 100 to *a and 0 to *b and answers 0.
u32 sreq_alarm_prepare(u16 channel, u8 *a, u8 *b, u32 value, u32 limit, u32 kind);
// The alarm request's result record: four words, the first 0 on success, else 1 and the reason.
using SreqAlarmResultFn = void (*)(const u32 *record);
// Sends the block (copied) towards the target through the radio services: a service request of
// the block's kind on the target, which once it holds the radio sends the emergency alarm
// (svc_send_callalert, awaiting the network's answer unless the block says otherwise). Success
// (0) when the network acknowledged it or it was sent without an answer expected; (1, the alarm
// service's result) when it was not; (1, the manager's result) when the request could not run;
// (1, 1) when it was ended before its result or another alarm request is in flight. Without a
// network for the channel the result is (1, 2) at once. Exactly one result per request.
void sreq_post_alarm_request(SreqAlarmResultFn result, const SreqAlarmBlock *block, u16 target,
                             u32 value, u16 channel, u32 context);
// The requester withdraws the alarm request in flight (it has stopped the alarm service): the
// result is (1, 1) now; the request gives the radio back, or never sends when it had not started.
void sreq_alarm_request_cancel(void);
// PERS task, for tests: 1 while an alarm request is in flight.
u8 sreq_alarm_request_pending(void);
