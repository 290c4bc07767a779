// services/sreq_toggle.h: the service-request manager's call-type-1 toggle (run at the issue and
// at the finish of a transmit operation of call type 1) and its flagged channel.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

void sreq_call_type1_toggle(void);
// 1 when the channel is not 0xFFFF, is the channel the data-access state holds and that state's
// mode is 2.
u32 sreq_channel_flagged(u16 channel);
