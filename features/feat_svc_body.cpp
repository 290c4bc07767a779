// features/feat_svc_body.cpp
#include "features/feat_appf.h"
#include "features/feat_rxmode.h"

// MINIMAL BODY until the appF module's mask is built: the mask bits are not kept.
void feat_appf_mask_set(u32) {}
void feat_appf_mask_clear(u32) {}

// MINIMAL BODY until the receive-mode machine's service marks are built: a service's start and
// leave change nothing; the network word is not kept.
void feat_rxmode_service_start(u32, u32, u32, u32, u32) {}
void feat_rxmode_service_leave(u32) {}
void feat_rxmode_set_network_word(u32) {}
