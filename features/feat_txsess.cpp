// features/feat_txsess.cpp
#include "features/feat_txsess.h"

// MINIMAL BODY until the transmit session is built: nothing is requested from call control.
void feat_tx_session_init(void) {}
void feat_tx_session_start(const FeatTxStartRecord *) {}
void feat_tx_session_end(u32, u32) {}
bool feat_tx_session_in_use(u32) { return false; }
