// services/sreq_call.h: the radio services' call request for a PTT requester and the alarm request
// of the acknowledged alarm off network mode one.
//
// Calls: the PERS task; results come back as deferred calls to the PERS task.
#pragma once
#include "platform/types.h"

// The call request's result: class, code and the requester's node and sub-address (class 1 with
// a code other than 5 refuses; class 2 grants).
using SreqCallResultFn = void (*)(u32 cls, u32 code, u8 node, u8 sub);
enum : u32 { SREQ_CALL_CLASS_REFUSED = 1, SREQ_CALL_CLASS_GRANTED = 2 };
// Submits the call request for the requester on the selection; 1 when the result will follow.
u8 sreq_post_call_request(SreqCallResultFn result, u8 node, u8 sub, u16 selection, u32 zero,
                          u32 timeout);

// The alarm request block handed to the radio services.
struct SreqAlarmBlock {
    u32 kind;           // 5
    u16 channel_value;  // the channel's field 0x10520
    u8 a;               // 100 until prepared
    u8 b;               // 0 until prepared
    u8 flags;           // top bit: the alarm asks for no acknowledge
};
constexpr u8 SREQ_ALARM_UNPREPARED_A = 100;
// Prepares the radio services' context of the alarm request on the channel (writing a and b);
// where it cannot, writes 100 to *a and 0 to *b and answers 0.
u32 sreq_alarm_prepare(u16 channel, u8 *a, u8 *b, u32 value, u32 limit, u32 kind);
// The alarm request's result record: four words, the first 0 on success.
using SreqAlarmResultFn = void (*)(const u32 *record);
// Sends the block (copied) to the target through the radio services; without a network for the
// channel the result is (1, 2) at once.
void sreq_post_alarm_request(SreqAlarmResultFn result, const SreqAlarmBlock *block, u16 target,
                             u32 value, u16 channel, u32 context);
