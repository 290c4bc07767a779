// callctl/feat_rxgate.h: the receive-audio gate's clients, as other components register them.
//
// Calls: any task; the registration is posted to the CP task, which keeps up to 11 clients and
// later calls each with a pointer to the gate state (1 = open).
#pragma once
#include "platform/types.h"

using FeatRxGateClientFn = void (*)(const u32 *state);

// Posts *client (borrowed: the function pointer is copied) to the CP task's client table.
void feat_rxgate_post_client(const FeatRxGateClientFn *client);
