// services/sreq_activity.cpp
#include "services/sreq_activity.h"

// The radio services keep no transmit state of their own: a transmission is followed by the
// transmit status (services/txstat.h), which the busy check asks first. No service of theirs
// lets a transmit start directly, so the word is never 1.
u8 sreq_direct_mode(void) { return 0; }

// The radio services hold no per-selection value for a preset to set: the selection itself is
// what the preset's later steps use, so applying the value changes nothing.
void sreq_selection_value(u16, u8) {}
