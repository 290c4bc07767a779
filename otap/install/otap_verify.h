// otap/install/otap_verify.h: verification of a received manifest.
//
// Calls: the FS_CLIENT task (task 3).
#pragma once
#include "platform/types.h"

bool otap_manifest_usable(u32 sufi);
