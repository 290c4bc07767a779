// radio_hw/rf_vco_cal.cpp
#include "radio_hw/rf_vco_cal.h"

// MINIMAL BODY until the report step is built: nothing is reported.
void rf_vco_cal_start(void) {}
void rf_vco_cal_load(void) {}
