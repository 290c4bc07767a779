// features/feat_rxmode.h: the key-driven receive modes and the SIBT tone decoder, as the
// receive-audio gate reads them on the CP side.
//
// Calls: the getters in the CP task; the posts from any task.
#pragma once
#include "platform/types.h"

u32 feat_get_rxmode(void);  // 0 to 3
// Posts the receive mode (0 to 3) to the CP task, which stores it.
void feat_post_rxmode(u32 mode);
// Posts the trunked-state byte (1 when a trunked call began) to the CP task.
void feat_trunked_state_hook(u8 flag);
u8 feat_trunked_state(void);
u32 feat_sibt_decoder_enabled(void);
u32 feat_sibt_decoder_detected(void);
