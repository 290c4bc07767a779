// services/sreq_toggle.cpp
#include "services/sreq_toggle.h"

// The service-request manager keeps no toggle condition, toggle state or mode word of its own
// (no service it runs sets one), so the condition never holds and nothing is pending to clear.
void sreq_call_type1_toggle(void) {}
// The data access of the radio services (services/dreq_client.cpp) keeps no mode for the channel
// it serves, so no channel is in mode 2 and none is flagged.
u32 sreq_channel_flagged(u16) { return 0; }
