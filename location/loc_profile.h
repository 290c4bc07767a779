// location/loc_profile.h: the location reports' per-network report profile.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Loads the report profile of the network a channel apply put in place.
void locrep_load_net_profile(u16 network);
