// radio_hw/rf_power.cpp
#include "radio_hw/rf_power.h"

namespace {
u32 g_cap = RF_TX_CAP_FULL;
}  // namespace

// MINIMAL BODY until the transmit power rows are built: the cap is kept; no bank is rewritten
// and nothing restores it.
void rf_tx_cutback(u32 cap, u32 restart) {
    (void)restart;
    g_cap = cap > RF_TX_CAP_FULL ? RF_TX_CAP_FULL : cap;
}

u32 rf_tx_cutback_cap(void) { return g_cap; }
