// services/sreq_activity.cpp
#include "services/sreq_activity.h"

// MINIMAL BODY: the radio services' call-activity state is not built yet; no call is reported
// in progress.
u8 sreq_call_active(void) { return 0; }

// MINIMAL BODY: the radio services' transmit state word is not built yet; it is never 1.
u8 sreq_direct_mode(void) { return 0; }

// MINIMAL BODY: the selection values of the radio services are not built yet; the value is not
// applied.
void sreq_selection_value(u16, u8) {}
