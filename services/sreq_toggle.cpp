// services/sreq_toggle.cpp
#include "services/sreq_toggle.h"

// MINIMAL BODY until the manager's call-type-1 toggle is built: its condition never holds.
void sreq_call_type1_toggle(void) {}
// MINIMAL BODY until the manager's data-access state is built: no channel is flagged.
u32 sreq_channel_flagged(u16) { return 0; }
