// features/feat_power.h: the power-down feature's request, as the rest of the system reaches it.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// One-shot power-down request: a second request before the radio is off does nothing.
void feat_request_shutdown(void);

// The power-down loop the request ends in (the system's, which keeps the radio off until a power
// input asks for a restart; flag picks its request). Registered once by the start routine
// (system/) before any task runs; it does not return. While none is registered a request is
// recorded (FEAT_POWER_EVLOG_NO_LOOP) and the radio stays on.
using FeatPowerDownLoopFn = void (*)(bool flag);
void feat_set_power_down_loop(FeatPowerDownLoopFn fn);

// Event lines recorded by the power-down feature.
enum : s32 {
    FEAT_POWER_EVLOG_NO_LOOP = 101,  // a power-down request while no loop is registered
};
