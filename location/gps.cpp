// location/gps.cpp
#include "location/gps.h"

// MINIMAL BODY until location/ is built: there is no GPS receiver driver to tell.
void gps_input_set_1(u32 state) { (void)state; }

// MINIMAL BODY until location/ is built: there is no GPS receiver driver to tell.
void gps_input_set_2(u32 state) { (void)state; }
