// features/feat_svc_body.cpp
#include "features/feat_appf.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"

namespace {
u32 g_appf_mask = 0;  // two bits: the receive hold uses 2
}  // namespace

void feat_appf_mask_set(u32 mask) { g_appf_mask |= mask & 3u; }
void feat_appf_mask_clear(u32 mask) { g_appf_mask &= ~(mask & 3u); }
u32 feat_appf_mask(void) { return g_appf_mask; }

// The acknowledged-request sender has no carrier of its own in this radio: a request is not sent,
// and done hears once that it was refused (1, 5).
void feat_appc_request(FeatAppcDone done, u8 a, u8 b, u16, u8, u8, u32, u32, u32) {
    if (done != nullptr) {
        done(1, 5, a, b);
    }
}

// No small radio service keeps a state that holds a selection change back.
int feat_misc_is_busy(void) { return 0; }
// The emergency lets no selection change go ahead while it is active.
int feat_appd_allows_change(void) { return 0; }
