// features/feat_tgtsess.cpp
#include "features/feat_tgtsess.h"

// MINIMAL BODY until the addressed target requests are built: no request is taken, so the caller
// answers its requester itself.
u32 feat_tgtsess_submit_plain(TgtsessCallback, u8, u8, u16, u16, u32, u32, u32, u8) { return 0; }
// MINIMAL BODY until the addressed target requests are built: no request is taken.
u32 feat_tgtsess_submit_text(TgtsessCallback, u8, u8, u16, u16, u32, const char *) { return 0; }
