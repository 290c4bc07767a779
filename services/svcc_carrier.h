// services/svcc_carrier.h: the radio services' carrier client: the carrier is a class-8
// procedure request (service kind 28) for the requester (node, sub-address) on the argument's
// channel. Each progress of the procedure goes to the sender (PERS message 0x2C06: node, sub,
// channel, progress value, 0) and to the opened callback; its end calls the result callback once
// with {result, code, node, sub, 0}: (1, 2) at once when the channel has no network, (1, 9) when
// the admission refuses.
//
// Calls: PERS task.
#pragma once
#include "features/feat_carrier.h"
#include "platform/types.h"

// Sends PERS message 0x2C06 with the client's five values.
using SvccSendFn = void (*)(u8 v1, u8 v2, u16 v3, u8 v4, u32 v5);
void svcc_open_carrier(u8 node, u8 sub, u16 argument, SvccSendFn sender, CarrierResultFn result,
                       const CarrierCallbacks *callbacks);

// How many carriers were asked and the last requester (for tests).
struct SvccCarrierState {
    u8 node, sub;
    u16 argument;
    u32 opens;
};
const SvccCarrierState &svcc_carrier_state(void);
