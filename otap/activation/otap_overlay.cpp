// otap/activation/otap_overlay.cpp: the overlay update and rollback of the image areas.
#include "otap/activation/otap_dbupdate.h"

// MINIMAL BODY until the update descriptors can be read: no overlay is ever required.
u32 otap_overlay_update(u32 sufi) {
    (void)sufi;
    return OTAP_OVERLAY_NOT_REQUIRED;
}
// MINIMAL BODY until the update descriptors can be read: no overlay is ever required.
u32 otap_overlay_rollback(void) { return OTAP_OVERLAY_NOT_REQUIRED; }
