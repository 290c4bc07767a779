// features/feat_geo_feature.h: the geofence feature's lifecycle as its parts read it: the
// shut-down flag, whether a position has been handed in, and the target mode.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

// 1 once the power-down has begun: evaluations and queue-driven updates stop.
u8 geo_shutting_down(void);
// 1 once a valid position has been handed in.
u8 geo_position_valid_raw(void);
// 1 when kind-5 targets are configured.
u8 geo_target_mode(void);
