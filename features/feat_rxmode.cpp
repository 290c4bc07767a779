// features/feat_rxmode.cpp
#include "features/feat_rxmode.h"

// MINIMAL BODY until the receive modes and the SIBT decoder are built: receive mode 0 (audio by
// squelch and the channel's signalling), no SIBT decoder.
u32 feat_get_rxmode(void) { return 0; }
u32 feat_sibt_decoder_enabled(void) { return 0; }
u32 feat_sibt_decoder_detected(void) { return 0; }
