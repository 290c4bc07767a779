// services/sreq_change.h: the channel change the service-request manager runs for a requester
// (a kind-44 service that changes to the channel), with its completion.
//
// Calls: the PERS task.
#pragma once
#include <cstdint>

#include "platform/types.h"

// done(result, done_arg): result 2 when the change failed.
using SreqChangeDone = void (*)(u32 result, uintptr_t arg);
u32 sreq_request_channel_change(u32 a, u32 b, u32 c, u32 d, SreqChangeDone done, uintptr_t done_arg,
                                u16 channel, u32 e, u32 f, u16 g, u32 h);
