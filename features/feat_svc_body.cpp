// features/feat_svc_body.cpp
#include "features/feat_appf.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"

// MINIMAL BODY until the appF module's mask is built: the mask bits are not kept.
void feat_appf_mask_set(u32) {}
void feat_appf_mask_clear(u32) {}

// MINIMAL BODY until the receive-mode machine's service marks are built: a service's start and
// leave change nothing; the network word is not kept.
void feat_rxmode_service_start(u32, u32, u32, u32, u32) {}
void feat_rxmode_service_leave(u32) {}
void feat_rxmode_set_network_word(u32) {}

// MINIMAL BODY until the acknowledged-request sender's requests are built: a request is not
// sent; done hears at once that it was refused (1, 5).
void feat_appc_request(FeatAppcDone done, u8 a, u8 b, u16, u8, u8, u32, u32, u32) {
    if (done != nullptr) {
        done(1, 5, a, b);
    }
}

// MINIMAL BODY until the small radio services' states are built: none is busy.
int feat_misc_is_busy(void) { return 0; }
// MINIMAL BODY until the emergency module's selection rule is built: no change goes ahead during
// an emergency.
int feat_appd_allows_change(void) { return 0; }
