// callctl/chan_seq.cpp
#include "callctl/chan_seq.h"

// MINIMAL BODY until the channel measurement sequencer is built: no sequence ever runs.
u32 chan_is_change_active(void) { return 0; }
u32 chan_seq_is_running(void) { return 0; }
u32 chan_seq_state_word(void) { return 0; }
