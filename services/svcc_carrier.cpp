// services/svcc_carrier.cpp
#include "services/svcc_carrier.h"

#include "hooks/heap.h"
#include "services/lreq.h"

namespace {

struct Carrier {
    SvccSendFn sender;
    CarrierResultFn result;
    const CarrierCallbacks *callbacks;
    u8 node, sub;
    u16 channel;
};

SvccCarrierState g{};

// The procedure's progress: the call carrying the commands is up. The requester hears it through
// the sender (PERS 0x2C06) and the relay through its opened callback.
void carrier_progress(void *user, u32 value) {
    const auto *c = static_cast<const Carrier *>(user);
    if (c->sender != nullptr) {
        c->sender(c->node, c->sub, c->channel, static_cast<u8>(value), 0);
    }
    if (c->callbacks != nullptr && c->callbacks->opened != nullptr) {
        c->callbacks->opened();
    }
}

// The procedure's end: its result and code go to the result callback once.
void carrier_done(void *user, u32 result, u32 code) {
    auto *c = static_cast<Carrier *>(user);
    if (c->result != nullptr) {
        const CarrierResult r{result, code, c->node, c->sub, 0};
        c->result(&r);
    }
    mem_free(c);
}

}  // namespace

// The carrier is a class-8 procedure request (service kind 28) on the argument's channel.
void svcc_open_carrier(u8 node, u8 sub, u16 argument, SvccSendFn sender, CarrierResultFn result,
                       const CarrierCallbacks *callbacks) {
    auto *c = static_cast<Carrier *>(mem_calloc(1, sizeof(Carrier)));
    *c = Carrier{sender, result, callbacks, node, sub, argument};
    ++g.opens;
    g.node = node;
    g.sub = sub;
    g.argument = argument;
    (void)lreq_class8(node, sub, argument, carrier_progress, carrier_done, c);
}

const SvccCarrierState &svcc_carrier_state(void) { return g; }
