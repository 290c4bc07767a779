// services/dseq.cpp
#include "services/dseq.h"

// MINIMAL BODY until the data-channel call sequencers are built: no sequencer runs a call.
void dseq_on_txop_started(void) {}
// MINIMAL BODY until the data-channel call sequencers are built: no sequencer runs a call.
void dseq_on_txop_aborted(void) {}
// MINIMAL BODY until the data-channel call sequencers are built: no sequencer runs a call.
void dseq_on_txop_result(u32) {}
