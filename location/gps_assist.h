// location/gps_assist.h: the assistance store of the internal GPS receiver: the last good
// position (NV item 43) and the receiver's almanac, ephemeris and ionosphere data (NV item 42),
// given back to the receiver at its next start.
//
// Calls: the PERS task.
#pragma once
#include "location/gps_fix.h"
#include "platform/types.h"

// Keeps a valid position for the next save.
void gps_assist_store_position(const GpsPosition *position);
// The clock's current time for the receiver's assistance, posted to the PERS task (an RMC
// without a date while the clock holds one).
void gps_post_clock_time(void);
