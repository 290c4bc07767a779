// net/sndcp_chan.h: SNDCP as a client of the packet-data channel access: the requests it sends
// (access, release, ready end, abort, DAC hand-over), matched to their answers, and what it does
// with the layer's indications.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

// The answer to a release (kind 2) or ready-end (kind 3) request: the requester's tag, the
// layer's result (0 done) and its second value.
using SndcpChanCompletion = void (*)(u8 tag, u32 result, u32 value);

// Kind 2: asks the layer to release the data channel.
void sndcp_chan_request_release(u8 tag, SndcpChanCompletion completion);
// Kind 3: the end of a ready period, with the more-to-send flag and the second value.
void sndcp_chan_request_kind3(u8 tag, SndcpChanCompletion completion, u32 first, u32 second);
