// radio_hw/rf_power.cpp
#include "radio_hw/rf_power.h"

// MINIMAL BODY until radio_hw/ is built: there is no RF power sensing to step.
void rf_power_sense_step(void) {}

// MINIMAL BODY until radio_hw/ is built: there is no RF power sensing; its record is a static word.
void *rf_power_sense_start(void) {
    static u32 g_sense_record;
    return &g_sense_record;
}
