// services/tmsg_scheme.h: the status-message schemes of a network and the status text requests.
//
// A network offers up to three schemes (callctl/chan_schemes.h): the channel context's P25
// schemes; else, on a network whose system-kind flag is set, its own scheme (id 1; system kind 1:
// type 2, class 3; system kind 2: type 1, class 1); and behind them the secondary scheme (id 2,
// type 0) that the network profile's flag 3 or 6 switches on. The UI asks for a scheme's
// description (0x1C3E) and sends a text through a scheme (0x1C3C); the senders here turn the text
// into the 88-byte status request 0x283E to the PERS task and answer 11.
//
// Calls: the PERS task.
#pragma once
#include "callctl/chan_schemes.h"
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

enum : s32 {
    TMSG_SCHEME_EVLOG_TEXT_CUT = 2460,   // (text length, length sent): a status text shortened
    TMSG_SCHEME_EVLOG_NO_CONFIG = 2461,  // (network, 0): schemes asked for with database 1 closed
    TMSG_SCHEME_EVLOG_SHORT = 2462,      // (message id, length): a request shorter than its fields
};

// The status request 0x283E (88 bytes, big-endian words): +8 own node, +9 0, +10 own node, +11 0,
// +12 u16 channel, +14 u16 text length, +16 the text (63 bytes: at most 62 bytes of UTF-8, cut at
// a character boundary, terminated), +80 u32 route (1 the service clients, 2 the acknowledged-
// request sender), +84 u8 flag, +85 u8 tag.
namespace status_request {
constexpr MessageId ID = 0x283E;
constexpr u32 BYTES = 88;
constexpr u32 NODE = 8, SUB = 9, SRC_NODE = 10, SRC_SUB = 11, CHANNEL = 12, TEXT_LENGTH = 14,
              TEXT = 16, ROUTE = 80, FLAG = 84, TAG = 85;
constexpr u32 TEXT_FIELD = 63;
constexpr u32 TEXT_MAX = 62;
}  // namespace status_request
static_assert(status_request::TEXT + status_request::TEXT_FIELD <= status_request::ROUTE);

// The UI's requests (big-endian words).
// 0x1C3E: +12 u16 channel, +16 u32 scheme id, +20 u8 the node to answer.
// 0x1C3C (uimsg_1c3c): +8/+9 the requester, then the channel, the scheme type, the tag, the
// option byte, three words, the flag and the text, terminated or ended by the message.
constexpr MessageId TMSG_MSG_SCHEME_QUERY = 0x1C3E;
constexpr MessageId TMSG_MSG_SEND_TEXT = uimsg_1c3c::ID;
constexpr u32 TMSG_SEND_TEXT_AT = uimsg_1c3c::TEXT;
constexpr u32 TMSG_SEND_TEXT_MAX = 255;  // a longer text is read as its first 255 bytes
constexpr u32 TMSG_STATUS_ANSWER = 11;

// Fills up to three entries (cleared by the caller); answers their number.
u32 tmsg_build_net_schemes(u16 network, StatusSchemeEntry *entries);
// Clears the three entries; the schemes of the channel's network, 0 for a channel without one.
u32 tmsg_build_channel_schemes(u16 channel, StatusSchemeEntry *entries);
// The scheme list (0x1C40), the channel display flags (0x1C46) and the description of scheme id
// to node 0 (0x1C3F; an empty one of type 11 when announce is set and no scheme has the id; id 0
// only with announce 1, then empty).
void tmsg_publish_net_schemes(u16 network, u32 scheme_id, u32 announce);
void tmsg_publish_channel_schemes(u16 channel, u32 scheme_id);
void tmsg_on_scheme_query(const TaskMessage *message);
void tmsg_on_send_request(const TaskMessage *message);

// The description's byte image (scheme_desc) of an entry.
void tmsg_scheme_description(const StatusSchemeEntry &entry, u8 *out);

// The senders: post 0x283E with route 1 (k1, k2) or 2 (ack); answer 11.
u32 tmsg_submit_text_k1(u16 channel, const char *text, u8 tag, u8 b24, u16 w26, u16 w28, u16 w30,
                        u8 flag, u8 node, u8 sub);
u32 tmsg_submit_text_k2(u16 channel, const char *text, u8 tag, u8 b24, u16 w26, u16 w28, u16 w30,
                        u8 flag, u8 node, u8 sub);
u32 tmsg_submit_text_ack(u16 channel, const char *text, u8 tag, u8 b24, u16 w26, u16 w28, u16 w30,
                         u8 flag, u8 node, u8 sub);
