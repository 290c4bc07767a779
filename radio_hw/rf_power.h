// radio_hw/rf_power.h: the transmit power cut-back: the power cap (0..6) that the RF supervision
// lowers from its fault flags. The row a transmit channel uses is the lower of its power level
// and the cap.
//
// Calls: the IO_HI task.
#pragma once
#include "platform/types.h"

constexpr u32 RF_TX_CAP_FULL = 6;

// Applies cap to the current transmit channel; restart: the cut-back restores itself 30 s later
// when the channel is unchanged.
void rf_tx_cutback(u32 cap, u32 restart);
u32 rf_tx_cutback_cap(void);
