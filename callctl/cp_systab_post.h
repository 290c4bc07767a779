// callctl/cp_systab_post.h: what other tasks post to the system-table service in the CP task. A
// reset (the DSP's end of a received burst, or the receive audio of channel mode 1 closing)
// ends the class-1 burst and the symbol collection; it is ignored while the CP task starts up or
// is powered down.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

void cp_post_systab_reset(u16 value);
