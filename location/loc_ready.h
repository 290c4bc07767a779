// location/loc_ready.h: whether the location side is ready for a report, as the emergency's
// start and the transmit session's location steps ask it.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// Stores fn and calls it once the location side is not busy (at once, as a deferred call of the
// PERS task, when it is not busy).
void loc_call_when_ready(void (*fn)(void));
// 1 when the location side is ready for a report.
u8 loc_is_ready(void);
