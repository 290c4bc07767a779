// radio_hw/rf_power.cpp
#include "radio_hw/rf_power.h"

// MINIMAL BODY until radio_hw/ is built: there is no RF power sensing to step.
void rf_power_sense_step(void) {}
