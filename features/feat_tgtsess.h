// features/feat_tgtsess.h: requests to an addressed target that the radio services hand to the
// radio features (set up with confirmation, set up directly, or release, optionally with a text).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The result of a request: its class and code, the requester, and the requester's d (low byte)
// and val passed back.
struct TgtsessResult {
    u32 cls;
    u32 code;
    u32 node;
    u32 sub;
    u8 d;
    u8 val;
};
using TgtsessCallback = void (*)(const TgtsessResult &result);

// Without owner and text (transport after a list check); answers 1 when the request was taken.
u32 feat_tgtsess_submit_plain(TgtsessCallback callback, u8 node, u8 sub, u16 selection, u16 d,
                              u32 key, u32 value, u32 type, u8 val);
// With a text (key 221, value 16, val 1); answers 1 when the request was taken.
u32 feat_tgtsess_submit_text(TgtsessCallback callback, u8 node, u8 sub, u16 selection, u16 d,
                             u32 type, const char *text);
