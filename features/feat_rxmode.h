// features/feat_rxmode.h: the key-driven receive modes and the SIBT tone decoder, as the
// receive-audio gate reads them on the CP side.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

u32 feat_get_rxmode(void);  // 0 to 3
u32 feat_sibt_decoder_enabled(void);
u32 feat_sibt_decoder_detected(void);
