// features/feat_geo_feature.cpp
#include "features/feat_geo_feature.h"

#include "features/feat_geo_tables.h"

u8 geo_target_mode(void) { return geo_tables().kind5; }

// MINIMAL BODY until the geofence's position tracking and lifecycle are built: the radio never
// shuts the feature down, and an evaluation only runs for a position that was handed in.
u8 geo_shutting_down(void) { return 0; }
u8 geo_position_valid_raw(void) { return 1; }
