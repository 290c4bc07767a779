// services/dseq.h: the data-channel call sequencers' notices from the transmit operation client.
//
// Calls: the PERS task (posted as deferred calls).
#pragma once
#include "platform/types.h"

void dseq_on_txop_started(void);
void dseq_on_txop_aborted(void);
void dseq_on_txop_result(u32 code);
