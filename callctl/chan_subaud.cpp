// callctl/chan_subaud.cpp
#include "callctl/chan_subaud.h"

// MINIMAL BODY until the channel subaudible settings are built: a channel carries no subaudible
// signalling (receive and transmit type 0, no forced state).
void chan_subaud_fill(u16, u16, SubaudChannelBlock *block) { *block = SubaudChannelBlock{}; }

// MINIMAL BODY until the channel subaudible settings are built: no tune hints (no scan runs).
void chan_subaud_companion(ChanTuneHints *hints) { *hints = ChanTuneHints{}; }
