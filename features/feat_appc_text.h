// features/feat_appc_text.h: a text request through the acknowledged request sender of the radio
// features, the serial interface's alternative to the radio services' own text procedure.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Called once with the request's result (0 delivered) when the request was taken.
using FeatAppcTextDone = void (*)(u32 node, u32 sub, u32 result);

enum : s32 {
    FEAT_APPC_EVLOG_NO_TEXT = 1193,  // a text request the acknowledged sender does not take (channel, tag)
};

// Answers 1 when the request was taken (done follows), 0 when it was not (no callback). The
// acknowledged sender takes none: 0, with event FEAT_APPC_EVLOG_NO_TEXT.
u32 feat_appc_request_text(FeatAppcTextDone done, u8 node, u8 sub, u16 channel, u32 tag, u32 flag,
                           const char *text);
