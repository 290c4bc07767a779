// radio_hw/hw_indication.h: the platform's activity indications (an LED pattern or a tone the
// board gives while something happens, e.g. index 4 while a P25 voice unit is received).
//
// Calls: any task.
#pragma once
#include "platform/types.h"

constexpr u32 HW_INDICATION_P25_VOICE = 4;

// Starts the indication of that index when it is enabled.
void hw_trigger_indication(u32 index);
// For tests: how often an indication was asked for, and the last index.
struct HwIndicationView {
    u32 triggers;
    u32 last_index;
};
HwIndicationView &hw_indication_view(void);
