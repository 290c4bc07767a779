// location/loc_profile.h: the location reports' per-network report profile.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Loads the report profile of the network a channel apply put in place: the network's profile key
// (configuration 21.83 when 21.84 is set) read and applied when it changed, none applied when the
// network has no key; then the start-up listeners hear 2.
void locrep_load_net_profile(u16 network);

// For tests: the key of the profile in place forgotten.
void locrep_load_net_profile_reset_for_tests(void);
