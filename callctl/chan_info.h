// callctl/chan_info.h: what the radio services read of the current channel.
//
// Calls: the PERS task (it reads its own snapshot of the channel state).
#pragma once
#include "platform/types.h"

// The current channel's own unit id.
u32 chan_get_unit_id(void);
