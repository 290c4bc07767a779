// services/svcg.h: the talkaround service of the service glue.
#pragma once
#include "platform/types.h"

// 1 when talkaround is on for channel: it is not 0xFFFF, is the requested channel and the
// service's call-control state is 2 (on).
u8 svcg_active_on_channel(u16 channel);
// Back to nothing requested, blocked or on (at start).
void svcg_reset(void);
// A base channel request became active again after an interruption: talkaround is re-applied.
void svcg_on_activation(void);
// A base request became active: 2 for a list, 1 for a simplex conventional channel, else 0.
void svcg_on_activity(u32 value);
// Starts talkaround on channel again (mode 0).
void svcg_start_on_channel(u32 mode, u16 channel);
// A talkaround request that waited for the end of a transmission is made now.
void svcg_retry_pending(void);
