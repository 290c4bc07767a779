// services/tgsel.h: the talkgroup selection's busy state, as its neighbours ask it. The user's
// override of the selection (user functions 13 and 14) is the secure switch of
// services/ids_secure.h.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// 1 while the talkgroup selection is busy.
u8 tgsel_is_busy(void);
// Calls fn once the selection is idle (at once when idle).
void tgsel_call_when_idle(void (*fn)(void));
