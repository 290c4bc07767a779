// callctl/cp_pdtx.cpp
#include "callctl/cp_pdtx.h"

// MINIMAL BODY until the packet-data transmitter is built: nothing can be transmitted, so every
// descriptor fails at once.
void cp_tx_submit_unconfirmed(const CpTxPduDescriptor *d) {
    if (d != nullptr && d->failed != nullptr) {
        d->failed(d->slot);
    }
}
void cp_tx_submit_confirmed(const CpTxPduDescriptor *d) { cp_tx_submit_unconfirmed(d); }
void cp_tx_cancel(void) {}
void cp_pdtx_reset_for_tests(void) {}
