// callctl/chan_ctx_body.cpp
#include "callctl/chan_ctx_body.h"
#include "callctl/chan_schemes.h"

// The channel context follows the radio's channel through its own loads, not through the
// selection notes of the scan; a note changes nothing and gives the service clients' refresh
// value 0 (nothing to refresh).
u32 chan_note_selection(u16, u16, u8, u8, u8, u8) { return 0; }


// The channel context holds no status-message schemes of its own for a P25 network: the text
// message service builds a network's schemes from its system kind (services/tmsg_scheme.cpp).
u32 chan_build_p25_schemes(StatusSchemeEntry *, u32, u16) { return 0; }
