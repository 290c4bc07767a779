// callctl/p25_receivers.h: the received block record of the DSP receive interface, the
// registration-exempt flag, and the log of what the stand-in operations of the P25 signalling
// layer (callctl/p25sig_ops.h, in use until the wiring sets the table) saw, so that the tests of
// call control alone can see it.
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

// What the stand-in operations saw, for tests.
struct P25ReceiverLog {
    u32 units;
    u16 last_nac;
    u16 last_duid;
    u32 blocks;
    RxBlockRecord last_block;
    u32 trunk_starts;           // starts of the P25 layer
    u32 messages;               // messages posted to the signalling registry
    u32 rx_status_changes;      // receive-status changes, and the last activity reported
    u32 last_rx_activity;
    u32 mute_lines;
    u32 last_unmute;
    u32 last_mute_value;
};
P25ReceiverLog &p25_receiver_log(void);
