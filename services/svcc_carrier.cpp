// services/svcc_carrier.cpp
#include "services/svcc_carrier.h"

namespace {
SvccCarrierState g{};
}  // namespace

// MINIMAL BODY until the service client's carrier request is built: it keeps what it was handed
// (its callbacks are then called by their owner).
void svcc_open_carrier(u8 node, u8 sub, u16 argument, SvccSendFn sender, CarrierResultFn result,
                       const CarrierCallbacks *callbacks) {
    g.sender = sender;
    g.result = result;
    g.callbacks = callbacks;
    g.node = node;
    g.sub = sub;
    g.argument = argument;
    ++g.opens;
}

const SvccCarrierState &svcc_carrier_state(void) { return g; }
