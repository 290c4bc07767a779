// features/signalling/sig1.cpp
// MINIMAL BODY until class-1 signalling (sequential-tone calling) is built: the operations keep
// only what they were handed (the service's running flag and callbacks, the loaded lists, the
// templates' network and the channel); no tone tables, templates or receive buffers, so a
// class-1 channel runs without selective calling.
#include "features/signalling/sig1.h"

namespace {
Sig1State g{false, false, 0, 0xFFFF, 0xFFFF, 0xFFFF, nullptr};
}  // namespace

void sig1_apply_class_data(const SystabClassRecord *) { ++g.applied; }

void sig1_load_tx_template(u16 network) { g.tx_network = network; }

void sig1_load_channel(u16 channel) {
    g.channel = channel;
    g.lists_loaded = true;
}

void sig1_release_lists(void) { g.lists_loaded = false; }

void sig1_service_start(Sig1LatchFn, Sig1ScanHoldFn scan_hold, Sig1SquelchFn) {
    g.service_running = true;
    g.scan_hold = scan_hold;
}

void sig1_service_stop(void) {
    g.service_running = false;
    g.scan_hold = nullptr;
}

void sig1_load_rx_template(u16 network) { g.rx_network = network; }

const Sig1State &sig1_state(void) { return g; }
