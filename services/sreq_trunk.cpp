// services/sreq_trunk.cpp: the service-request manager's trunk state word.
//
// MINIMAL BODY until the service-request manager keeps its trunk state word: it reads as 0
// (not in the state the application interface reports as network state 4).
#include "services/scan_state.h"

u32 sreq_trunk_state(void) { return 0; }
