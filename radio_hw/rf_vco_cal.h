// radio_hw/rf_vco_cal.h: the transmit VCO sensitivity calibration at start-up and its report to
// the radio services (message 0x0C36 to the PERS task: 0 when the squelch threshold tables fell
// back to their built-in defaults, else 1 success or 0 failure).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId RF_MSG_VCO_CAL_REPORT = 0x0C36;

void rf_vco_cal_start(void);
void rf_vco_cal_load(void);
