// net/sndcp_chan.h: SNDCP as a client of the packet-data channel access: the requests it sends
// (access, release, ready end, abort, DAC hand-over), matched to their answers, and what it does
// with the layer's indications.
//
// The channel access sits beside this folder, so SNDCP reaches it through the operations the
// wiring installs (SndcpChanAccessOps); the wiring turns the layer's nine callbacks into the
// posts below, which copy their arguments into a deferred call of the PERS task. A request's
// identity is a nonzero 32-bit handle that travels in every request and comes back in every
// answer; a handle no outstanding request carries is recorded and dropped.
//
// Calls: the PERS task only, except the sndcp_chan_post_* routines (any task).
#pragma once
#include "platform/types.h"

struct ByteBuffer;

// The answer to a release (kind 2), ready-end (kind 3), abort (kind 4) or DAC (kind 5) request:
// the requester's tag, the layer's first value (0 done) and its second value.
using SndcpChanCompletion = void (*)(u8 tag, u32 result, u32 value);

// The answer to an access request (kind 1).
struct SndcpChanAccess {
    u32 status;  // 0 granted
    u32 detail;
    u8 confirmed;            // confirmed delivery
    u8 encryption_required;
    u32 key_reference;       // the key record's reference, 0 none
    u8 scanning;
};
using SndcpChanAccessCompletion = void (*)(u8 tag, const SndcpChanAccess *access);

// What SNDCP asks of the packet-data channel access (installed by the wiring).
struct SndcpChanAccessOps {
    u8 (*open)(u8 *slot);  // nonzero on success
    void (*close)(u8 slot);
    void (*request)(u8 slot, u32 request, u8 activation, u8 encryption, u8 nsapi);
    void (*release)(u8 slot, u32 request);
    void (*answer)(u8 slot);  // the answer 1 to a ready indication
    // operation 0 ready end, 1 abort of the outstanding send
    void (*control)(u8 slot, u32 request, u32 operation, u8 first, u8 encryption, u8 second);
    void (*dac)(u8 slot, u32 request, u16 dac);
    void (*nsapi_answer)(u8 slot, u32 query, u32 answer);
    u8 (*group_encrypted)(void);  // the selected talkgroup transmits encrypted
};
void sndcp_chan_set_access_ops(const SndcpChanAccessOps *ops);

constexpr u8 SNDCP_CHAN_NO_SLOT = 255;
// SNDCP's client slot, SNDCP_CHAN_NO_SLOT while not registered.
u8 sndcp_chan_slot(void);

// Registers with the layer; the layer's result (nonzero on success).
u8 sndcp_chan_register(void);
void sndcp_chan_deregister(void);
// Every outstanding request is cancelled (its answer calls nothing) and the slot is forgotten.
void sndcp_chan_cancel_all(void);
// Forgets every outstanding request and the slot.
void sndcp_chan_reset(void);
// The number of outstanding requests (live or cancelled).
u32 sndcp_chan_outstanding(void);

// Kind 1: data channel access, for an activation (flag 1, NSAPI 0), a deactivation (flag 0, the
// context's NSAPI) or a datagram (may be null).
void sndcp_chan_request_access(u8 tag, u8 activation, u32 nsapi, ByteBuffer *datagram,
                               SndcpChanAccessCompletion completion);
// Kind 2: asks the layer to release the data channel.
void sndcp_chan_request_release(u8 tag, SndcpChanCompletion completion);
// Kind 3: the end of a ready period, with the more-to-send flag and the second value.
void sndcp_chan_request_kind3(u8 tag, SndcpChanCompletion completion, u32 first, u32 second);
// Kind 4: aborts the outstanding LLC send (the completion may be null).
void sndcp_chan_request_abort(u8 tag, SndcpChanCompletion completion);
// Kind 5: hands the network's DAC to the layer.
void sndcp_chan_give_dac(u8 tag, SndcpChanCompletion completion, u16 dac);

// The layer's indications, posted to the PERS task (slots 0 to 8 of its callback table).
void sndcp_chan_post_access(u32 request, const SndcpChanAccess *access);
void sndcp_chan_post_release(u32 request);
void sndcp_chan_post_ready(void);
void sndcp_chan_post_event(u32 event);
void sndcp_chan_post_result(u32 request, u32 first, u32 second);
void sndcp_chan_post_done(u32 request, u32 first, u32 second);
void sndcp_chan_post_nsapi_query(u32 query, u32 kind, u8 nsapi);
void sndcp_chan_post_ready_end(u32 word);
void sndcp_chan_post_control(u32 activity);

// The handlers those posts run (PERS task).
void sndcp_chan_on_access(u32 request, const SndcpChanAccess *access);
void sndcp_chan_on_release(u32 request);
void sndcp_chan_on_ready(void);
void sndcp_chan_on_event(u32 event);
void sndcp_chan_on_result(u32 request, u32 first, u32 second);
void sndcp_chan_on_done(u32 request, u32 first, u32 second);
void sndcp_chan_on_nsapi_query(u32 query, u32 kind, u8 nsapi);
void sndcp_chan_on_ready_end(u32 word);
void sndcp_chan_on_control(u32 activity);

// Channel events (slot 3).
constexpr u32 SNDCP_CHAN_EVENT_LOST = 2;     // forces IDLE
constexpr u32 SNDCP_CHAN_EVENT_ROAMING = 4;  // READY_ROAMING

enum : s32 {
    SNDCP_CHAN_EVLOG_EMPTY = 12260,     // an answer with no request outstanding (slot, handle)
    SNDCP_CHAN_EVLOG_UNKNOWN = 12261,   // an answer for a handle not outstanding (slot, handle)
    SNDCP_CHAN_EVLOG_KIND = 12262,      // an answer in the slot of another kind (slot, kind)
    SNDCP_CHAN_EVLOG_QUERY = 12263,     // an NSAPI query of another kind (kind, NSAPI)
    SNDCP_CHAN_EVLOG_READY_END = 12264, // a ready-end word other than 0 (word, 0)
    SNDCP_CHAN_EVLOG_ACTIVITY = 12265,  // an activity code above 4 (code, 0)
    SNDCP_CHAN_EVLOG_NO_OPS = 12266,    // a request with no channel access installed (kind, 0)
};
