// radio_hw/plat_owner.h: the accessory ownership adapter: which node owns the accessory outputs,
// and the requests and withdrawals of ownership, posted to the CP task. The adapter answers a
// request by calling the requester's callback with a status (0 released, 1 and 5 granted, 4 and
// others informational).
//
// Calls: any task; the callbacks run in the CP task.
#pragma once
#include "platform/types.h"

using PlatOwnerCallback = void (*)(u32 status);

u8 plat_owner_node(void);                                   // 0: no owner yet
u8 plat_owner_registered(PlatOwnerCallback callback);       // 1: the callback is registered
void plat_owner_request_post(u8 node, PlatOwnerCallback callback);
void plat_owner_withdraw_post(PlatOwnerCallback callback);
void plat_owner_reset_for_tests(void);
