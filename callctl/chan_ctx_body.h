// callctl/chan_ctx_body.h: the channel context's note of a selection change.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// The channel the radio now uses (0xFFFF ignored) with four flags; answers the value the caller
// passes to the service clients' refresh.
u32 chan_note_selection(u16 entry, u16 home, u8 a, u8 b, u8 c, u8 d);
