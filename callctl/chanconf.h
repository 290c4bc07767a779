// callctl/chanconf.h: call control's idle query of the channel-configuration module and the
// module's callback setter, over the module's words (features/feat_chanconf.h).
//
// Calls: any task; they only read or store words.
#pragma once
#include "features/feat_chanconf.h"
#include "platform/types.h"

// 1 when the module's sequence state is 0 (idle), else 0.
u32 chanconf_flag_clear(void);
// Stores both callbacks; either may be null.
void chanconf_set_callbacks(ChanconfStepFn step, ChanconfStateFn state);
