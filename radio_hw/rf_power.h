// radio_hw/rf_power.h: RF power sensing.
//
// rf_power_sense_step: the follow-up step that adc_sample_cached runs when asked to, in the
// caller's task, after the cached converter channels were sampled.
#pragma once
#include "platform/types.h"

void rf_power_sense_step(void);
// Starts RF power sensing (the IO_LO_HP start hook); null when it could not be started.
void *rf_power_sense_start(void);
