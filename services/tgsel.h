// services/tgsel.h: the talkgroup-selection component's busy state and its override flags, as its
// neighbours ask them.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// 1 while the talkgroup selection is busy.
u8 tgsel_is_busy(void);
// Calls fn once the selection is idle (at once, as a deferred call of the PERS task, when idle).
void tgsel_call_when_idle(void (*fn)(void));

// Override flag A (user function 13) and B (user function 14).
void tgsel_override_on(void);
void tgsel_override_off(void);
u8 tgsel_override_get(void);  // flag A, 0 or 1
void tgsel_set_override_b(u8 flag);
