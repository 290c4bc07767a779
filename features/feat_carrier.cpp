// features/feat_carrier.cpp
#include "features/feat_carrier.h"

namespace {
FeatCarrierState g{};
}  // namespace

// MINIMAL BODY until the acknowledged request sender's carrier and the 16-state request machine
// are built: the carrier keeps what it was handed (its callbacks are then called by their owner),
// the request flag is counted.
void feat_appc_open_carrier(CarrierResultFn result, const CarrierCallbacks *callbacks, u8 node,
                            u8 sub, u16 argument, u8 option) {
    g.result = result;
    g.callbacks = callbacks;
    g.node = node;
    g.sub = sub;
    g.argument = argument;
    g.option = option;
    ++g.opens;
}

void feat_sm16_mark_request(void) { ++g.requests_marked; }

const FeatCarrierState &feat_carrier_state(void) { return g; }
