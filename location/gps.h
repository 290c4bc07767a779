// location/gps.h: the input mask of the location reports (the board's inputs as the location
// reports' subscribers see them). The accessory sense record is location/acc.h.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// The input mask of the location reports: stores the 8-bit mask and passes {index, level, mask}
// to the location-report subscribers; an index above 8 records an event. Any task.
void gps_input_mask_update(u32 index, u32 level, u16 mask);
