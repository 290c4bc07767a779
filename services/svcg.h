// services/svcg.h: the talkaround service of the service glue.
#pragma once
#include "platform/types.h"

// 1 when talkaround is on for channel: it is not 0xFFFF, is the requested channel and the
// service's call-control state is 2 (on).
u8 svcg_active_on_channel(u16 channel);
