// services/tmsg_send.h: the text and data message client: a request to send a short text or data
// message becomes a service request of kind 4, carried by the maker data messages on a network
// of system kind 5, or as a text record of the framed data path (services/vdata.h) on a channel
// whose network offers the message option (converted from encoding 4 to 2, addressed to the
// destination number as 8 decimal digits, or to the destination text); progress and the outcome
// go back to the requester as notices 0x1C48 (class, code) and through its completion callback.
// Also the short-message busy guard.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 TMSG_BODY_MAX = 160;
constexpr u32 TMSG_SERVICE_KIND = 4;
constexpr u32 TMSG_END_EVENT = 10;

// Notice classes: 5 the outcome, 3 and 4 progress.
enum : u32 {
    TMSG_CLASS_SENT = 3,
    TMSG_CLASS_DELIVERED = 4,
    TMSG_CLASS_FINAL = 5,
};

// PERS 0x2828 (200 bytes): the requester's node and sub-address at 8 and 9; the channel (u16
// at 16), the address type (u32 at 20), the address (u32, or a text of 8, at 24), the body (160
// bytes at 36), its length (u16 at 196) and the extra value (u16 at 198), all big-endian.
constexpr MessageId TMSG_MSG_SEND = 0x2828;
constexpr u32 TMSG_SEND_BYTES = 200;
constexpr u32 TMSG_SEND_CHANNEL_AT = 16;
constexpr u32 TMSG_SEND_TYPE_AT = 20;
constexpr u32 TMSG_SEND_ADDRESS_AT = 24;
constexpr u32 TMSG_SEND_BODY_AT = 36;
constexpr u32 TMSG_SEND_LENGTH_AT = 196;
constexpr u32 TMSG_SEND_EXTRA_AT = 198;
constexpr u32 TMSG_ADDRESS_NOT_MINE = 7;  // another handler's request

enum : s32 {
    TMSG_EV_BODY_CUT = 7230,      // a body above 160 octets (given length, 160)
    TMSG_EV_NO_RESULT = 7231,     // a lower layer's result 0 (no report)
    TMSG_EV_SHORT_SEND = 7232,    // a request of 0x2828 shorter than its layout (length)
    TMSG_EV_TEXT_CONVERT = 7233,  // a message's conversion for the framed path failed (result, 0)
};

using TmsgDone = void (*)(u32 result);

// Submits one message (a body above 160 octets is cut to 160 and recorded); 1 when queued.
u32 tmsg_submit_message(u16 channel, u32 context0, u32 context1, const u8 *data, u32 length,
                        u32 dest_id, const char *dest_text, u8 is_group, TmsgDone on_done,
                        u16 extra);
// The short message (selector 0..3, 3 the emergency's; kind 0 or 1) on a channel: 1 when sent,
// the request's registry slot in *handle (0xFF: none to wait for).
u32 tmsg_send_short(u32 selector, u32 kind, u8 *handle, u16 channel);
// PERS 0x2828: 0 when the request is not this client's (address type 7), else 1.
u32 tmsg_handle_send_request(const TaskMessage *message);

// The outcome steps the serial command interface shares.
void tmsg_finish(void);
void tmsg_on_delivery(u32 flag);
void tmsg_on_sent(u32 ok);
void tmsg_map_result(u32 result);

// The short-message busy guard: the network's enables and guard time, the check, the start.
void tmsg_load_channel_options(u16 network);
u32 tmsg_short_send_blocked(u32 kind);
void tmsg_guard_start(void);
void tmsg_on_data_state_change(void);

// Tests and restart: no message in flight, the guard stopped and its flags cleared.
void tmsg_send_reset(void);
