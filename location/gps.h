// location/gps.h: the GPS receiver's side of the board: the two front-panel inputs it is told
// about.
//
// Calls: gps_input_set_1 and gps_input_set_2 from the front-panel status interrupt's deferred part
// (they must not block).
#pragma once
#include "platform/types.h"

// The non-zero state (0/1) of front-panel fields 1 and 2.
void gps_input_set_1(u32 state);
void gps_input_set_2(u32 state);
