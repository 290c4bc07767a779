// features/feat_carrier.cpp
#include "features/feat_carrier.h"

namespace {
FeatCarrierState g{};
}  // namespace

// The carrier keeps what it was handed; its callbacks (opened, closing) and the one result are
// called by the CP command relay's own sender. The 16-state machine's request flag is counted.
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
