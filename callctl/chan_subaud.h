// callctl/chan_subaud.h: the channel's subaudible settings. Turns a channel's programmed
// subaudible signalling (receive and transmit tone or code) into the subaudible block that the
// channel record carries and that radio channel control applies at the channel's activation,
// and the record's tune-hint item beside it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "radio_hw/subaud.h"

// The channel record's tune-hint item: hint B set loads the channel without subaudible
// qualification of activity.
struct ChanTuneHints {
    u8 a_valid;
    u8 b_valid;
    u32 a;
    u32 b;
};

// Fills the block of the channel from its programming and the subaudible settings record
// instance (the channel's network).
void chan_subaud_fill(u16 channel, u16 instance, SubaudChannelBlock *block);
// Fills the tune hints: the scan side's while scanning, else both invalid.
void chan_subaud_companion(ChanTuneHints *hints);
