// p25sig/trunking/trunk_site.h: the current site's identity as the trunking broadcasts give it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// 1 while the radio is on its site's control channel and both the RFSS and the network status
// broadcasts were heard, else 0.
u32 trunk_site_known(void);
void trunk_site_set_known_for_tests(u32 known);
