// otap/install/otap_verify.cpp
#include "otap/install/otap_verify.h"

// MINIMAL BODY until manifest verification is built: no manifest verifies.
bool otap_manifest_usable(u32 sufi) {
    (void)sufi;
    return false;
}
