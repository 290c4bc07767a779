// features/feat_geo_feature.h: the geofence feature's lifecycle as its parts read it: the
// shut-down flag, whether a position has been handed in, the target mode, the remembered zones
// and the last target that the persistent record keeps.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

struct GeoTargetRecord;

// 1 once the power-down has begun: evaluations and queue-driven updates stop.
u8 geo_shutting_down(void);
// 1 once a valid position has been handed in.
u8 geo_position_valid_raw(void);
// 1 when kind-5 targets are configured.
u8 geo_target_mode(void);

// The remembered zones (at most 20): the zones the radio was in, kept across a restart.
void geo_remember_zone(u16 zone);
void geo_forget_zone(u16 zone);
u32 geo_remembered_zones(u16 *out, u32 max);
void geo_remembered_clear(void);

// A target handed over: kept as the last target for a restart.
void geo_target_store(const GeoTargetRecord *target);
