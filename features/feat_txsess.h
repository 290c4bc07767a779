// features/feat_txsess.h: the transmit session: a transmit source that was granted the channel
// hands its transmission here; the session requests it from call control as an operation (0x1804
// through the operation registry) and releases it (0x1806) when the source ends.
//
// Calls: the PERS task.
#pragma once
#include "features/feat_ptt.h"
#include "platform/types.h"

void feat_tx_session_init(void);
void feat_tx_session_start(const FeatTxStartRecord *record);
void feat_tx_session_end(u32 source, u32 stop);
bool feat_tx_session_in_use(u32 source);
