// services/tgsel.h: the talkgroup-selection component's busy state, as its neighbours ask it.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// 1 while the talkgroup selection is busy.
u8 tgsel_is_busy(void);
// Calls fn once the selection is idle (at once, as a deferred call of the PERS task, when idle).
void tgsel_call_when_idle(void (*fn)(void));
