// callctl/p25_receivers.h: the receivers of the DSP receive and transmit interface that belong to
// conventional mode control and the P25 transmit engine, the registration-exempt flag, and the
// log of what they and the stand-ins of the P25 signalling layer (callctl/p25sig_ops.h) saw.
// Their owners are not built yet: each is a marked minimal body that keeps what it was given, so
// the interface's tests and the simulators can see it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// The received block record the receive interface hands to the data-unit decoder.
struct RxBlockRecord {
    u32 status;      // 0 result 0, 2 result 12, 1 result 13
    u16 block;       // the requested block class
    u8 data[18];     // the nine confirmation words, big-endian
};

// Conventional mode control: the receive interface stopped (reason).
void cp_conv_on_rx_iface_event(u32 reason);
// The P25 transmit engine: started (1: deferred), a block may be sent, ended (reason).
void cp_tx_on_started(u32 deferred);
void cp_tx_on_block_request(void);
void cp_tx_on_ended(u32 reason);
// The registration-exempt flag (on entry to P25 state).
void cp_reg_load_exempt(void);

// What the minimal bodies saw, for tests.
struct P25ReceiverLog {
    u32 units;
    u16 last_nac;
    u16 last_duid;
    u32 blocks;
    RxBlockRecord last_block;
    u32 rx_events;
    u32 last_rx_reason;
    u32 tx_started;
    u32 last_started_deferred;
    u32 tx_block_requests;
    u32 tx_ended;
    u32 last_tx_reason;
    u32 trunk_starts;           // starts of the P25 layer
    u32 messages;               // messages posted to the signalling registry
    u32 reg_loads;
    u32 mute_lines;
    u32 last_unmute;
    u32 last_mute_value;
};
P25ReceiverLog &p25_receiver_log(void);
