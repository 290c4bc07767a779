// location/gps_assist.cpp
#include "location/gps_assist.h"

// MINIMAL BODY until the receiver control and the assistance store are built: the position is
// not kept.
void gps_assist_store_position(const GpsPosition *position) { (void)position; }

// MINIMAL BODY until the receiver control and the assistance store are built: no receiver is
// given the time.
void gps_post_clock_time(void) {}
