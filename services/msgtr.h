// services/msgtr.h: the radio services' message transport for requests to an addressed target.
// A request (type, text) goes to the target's key as a maker data message on the packet-data
// link, one at a time; the transport calls the sender's table with the request's id: sent when
// the message was handed to the link, then result once: 0 failed (not sendable, refused, no
// answer), 1 transmitted without a confirmation (a group address), 2 the addressed unit
// confirmed it.
//
// The message body (big-endian): u8 version 1, u8 type, u8 subtype, u8 text length, the text
// (at most MSGTR_TEXT_MAX octets, no terminator).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 MSGTR_TEXT_MAX = 120;
constexpr u32 MSGTR_HEADER_BYTES = 4;
constexpr u8 MSGTR_VERSION = 1;
enum : u32 { MSGTR_FAILED = 0, MSGTR_SENT = 1, MSGTR_CONFIRMED = 2 };
enum : s32 {
    MSGTR_EV_TEXT_CUT = 7240,  // a text above MSGTR_TEXT_MAX octets (length)
};

struct MsgtrCallbacks {
    void (*sent)(u32 id);
    void (*result)(u32 id, u32 value);
};

// Prepares the transport for a new request.
void msgtr_prepare(void);
// Starts the send; 1 when it went to the link (the table hears the outcome), 0 when another
// request is still in flight (nothing is called). callbacks: kept while the request runs.
u8 msgtr_send(u32 type, u32 key, u32 subtype, const char *text, const MsgtrCallbacks *callbacks,
              u32 id);
// Builds the body; answers its length (at most MSGTR_HEADER_BYTES + MSGTR_TEXT_MAX).
u32 msgtr_build_body(u8 *out, u32 type, u32 subtype, const char *text);

// For tests: the request in flight is forgotten.
void msgtr_reset(void);
u8 msgtr_busy(void);
