// services/phone.cpp
#include "services/phone.h"

// MINIMAL BODY until the telephone-interconnect call is built: the slot's callbacks are not kept.
void phone_bind(P25SlotOnEnd, P25SlotOnStart, P25SlotOnRequest, u32) {}
// MINIMAL BODY until the telephone-interconnect call is built: no call is dialled (0).
u32 phone_dial(const P25CallRecord *) { return 0; }
// MINIMAL BODY until the telephone-interconnect call is built: nothing to end.
void phone_end(u32) {}
// MINIMAL BODY until the telephone-interconnect call is built: nothing to answer.
void phone_answer(void) {}
// MINIMAL BODY until the telephone-interconnect call is built: clients are not kept.
void phone_connect(const P25SlotClient *, u32) {}
// MINIMAL BODY until the telephone-interconnect call is built: no status is reported.
void phone_call_status_report(u8) {}
