// location/gps.cpp
#include "location/gps.h"

// MINIMAL BODY until location/ is built: there are no location-report subscribers to tell.
void gps_input_mask_update(u32 index, u32 level, u16 mask) {
    (void)index;
    (void)level;
    (void)mask;
}
