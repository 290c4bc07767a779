// callctl/p25_receivers.cpp
#include "callctl/p25_receivers.h"

namespace {
P25ReceiverLog g_log;
}  // namespace

P25ReceiverLog &p25_receiver_log(void) { return g_log; }

// MINIMAL BODY until conventional mode control is built.
void cp_conv_on_rx_iface_event(u32 reason) {
    ++g_log.rx_events;
    g_log.last_rx_reason = reason;
}

// MINIMAL BODY until the P25 transmit engine is built.
void cp_tx_on_started(u32 deferred) {
    ++g_log.tx_started;
    g_log.last_started_deferred = deferred;
}

// MINIMAL BODY until the P25 transmit engine is built.
void cp_tx_on_block_request(void) { ++g_log.tx_block_requests; }

// MINIMAL BODY until the P25 transmit engine is built.
void cp_tx_on_ended(u32 reason) {
    ++g_log.tx_ended;
    g_log.last_tx_reason = reason;
}

// MINIMAL BODY until the registration is built: the exempt flag stays clear.
void cp_reg_load_exempt(void) { ++g_log.reg_loads; }
