// services/sreq_trunk.cpp: the service-request manager's trunk state word.
//
// The manager's services keep no trunk state of their own (the trunking layer's link state is the
// radio's), so the word stays 0: the application interface never reports network state 4 from it.
#include "services/scan_state.h"

u32 sreq_trunk_state(void) { return 0; }
