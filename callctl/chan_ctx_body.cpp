// callctl/chan_ctx_body.cpp
#include "callctl/chan_ctx_body.h"

// MINIMAL BODY until the channel context takes selection notes: nothing changes, nothing to
// refresh.
u32 chan_note_selection(u16, u16, u8, u8, u8, u8) { return 0; }
