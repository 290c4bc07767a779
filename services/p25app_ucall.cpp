// services/p25app_ucall.cpp
#include "services/p25app_ucall.h"

// MINIMAL BODY until the unit-to-unit call machine is built: the slot's callbacks are not kept.
void p25app_ucall_init(P25SlotOnEnd, P25SlotOnStart, P25SlotOnRequest, u32) {}
// MINIMAL BODY until the unit-to-unit call machine is built: no call is set up (0).
u32 p25app_ucall_set_target(const P25CallRecord *) { return 0; }
// MINIMAL BODY until the unit-to-unit call machine is built: nothing to end.
void p25app_ucall_end(u32) {}
// MINIMAL BODY until the unit-to-unit call machine is built: nothing to accept.
void p25app_ucall_accept(void) {}
// MINIMAL BODY until the unit-to-unit call machine is built: clients are not kept.
void p25app_ucall_client(const P25SlotClient *, u32) {}
// MINIMAL BODY until the unit-to-unit call machine is built: no monitor call is marked.
void p25app_ucall_priority_hook(void) {}
