// callctl/chan_ctx_body.cpp
#include "callctl/chan_ctx_body.h"
#include "callctl/chan_schemes.h"

// MINIMAL BODY until the channel context takes selection notes: nothing changes, nothing to
// refresh.
u32 chan_note_selection(u16, u16, u8, u8, u8, u8) { return 0; }


// MINIMAL BODY until the channel context's P25 status schemes are built: no network has any.
u32 chan_build_p25_schemes(StatusSchemeEntry *, u32, u16) { return 0; }
