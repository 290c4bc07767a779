// services/svcc_carrier.h: the radio services' carrier client (run as a service request of kind
// 28): opened with the requester's node, sub-address and argument, a sender of PERS message
// 0x2C06, a result callback and the carrier callbacks (features/feat_carrier.h).
//
// Calls: PERS task.
#pragma once
#include "features/feat_carrier.h"
#include "platform/types.h"

// Sends PERS message 0x2C06 with the client's five values.
using SvccSendFn = void (*)(u8 v1, u8 v2, u16 v3, u8 v4, u32 v5);
void svcc_open_carrier(u8 node, u8 sub, u16 argument, SvccSendFn sender, CarrierResultFn result,
                       const CarrierCallbacks *callbacks);

struct SvccCarrierState {
    SvccSendFn sender;
    CarrierResultFn result;
    const CarrierCallbacks *callbacks;
    u8 node, sub;
    u16 argument;
    u32 opens;
};
const SvccCarrierState &svcc_carrier_state(void);
