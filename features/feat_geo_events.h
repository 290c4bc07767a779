// features/feat_geo_events.h: the geofence's zone events and list helpers. A zone event is
// recorded for each change of a zone's membership, at the position where it happened; while an
// event of a zone is held, the zone keeps its membership, so that it does not flap at its
// border. Events expire once the radio has moved the movement threshold away from them, and the
// executed ones are kept across a restart (NV item 40).
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

constexpr u32 GEO_EVENTS_MAX = 20;
constexpr u32 GEO_INSIDE_MAX = 20;
constexpr u32 GEO_ACTIONS_MAX = 50;

// One event, 16 bytes as kept in the persistent record.
struct GeoZoneEvent {
    u16 zone;
    u8 pad0[2];
    float latitude;
    float longitude;
    u8 executed;
    u8 pad1[3];
};
static_assert(sizeof(GeoZoneEvent) == 16);

// A position in degrees (negative south and west), as the location service converts its
// coordinate records (loc_pos_to_float).
struct GeoEventPoint {
    float latitude;
    float longitude;
};

// The location service's squared distance in square metres between two positions
// (loc_pos_distance), set by the start-up wiring; without it no position is within the threshold.
using GeoDistanceFn = u64 (*)(GeoEventPoint a, GeoEventPoint b);
void geo_events_set_distance(GeoDistanceFn distance);

// The movement threshold: the configured metres squared in 64 bits (0: no threshold).
void geo_set_movement_threshold(u32 metres);
u64 geo_movement_threshold_sq(void);
// 1 when a threshold is set and the two positions lie closer than it.
u8 geo_moved_less(GeoEventPoint a, GeoEventPoint b);

// An event of zone at the position, not executed: an existing event of the zone at the same
// position is kept as it is; otherwise it is appended, the oldest removed first when 20 are held.
void geo_event_add(u16 zone, GeoEventPoint at);
// An existing event equal in zone and position is marked (executed |= flag); without one, flag 0
// appends it (the oldest removed first when 20 are held) and flag 1 adds nothing.
void geo_event_record(const GeoZoneEvent *event, u8 flag);
void geo_event_remove(u32 index);
// Removes every event no longer within the movement threshold of the current position.
void geo_events_expire(GeoEventPoint now);
u8 geo_zone_has_event(u16 zone);
void geo_events_clear(void);
u32 geo_events_count(void);
const GeoZoneEvent *geo_event_at(u32 index);
// The executed events into out (at most max); their number.
u32 geo_events_export(GeoZoneEvent *out, u32 max);
// The events of a restored record (executed as they were stored); at most 20 are taken.
void geo_events_restore(const GeoZoneEvent *events, u32 count);

// Appends count consecutive indices from first to list (n entries, at most 50): nothing is
// appended and line 223 is recorded when 50 would be exceeded. 1 when appended.
u8 geo_range_append(u16 first, u16 count, u16 *list, u32 *n);
// The zones in ascending order without repeats, at most 20, into out.
void geo_zone_filter(const u16 *zones, u32 n, u16 *out, u32 *count);

// Event lines (aux1, aux2).
enum : s32 {
    GEO_EVLOG_ACTIONS_FULL = 223,  // an action range would exceed 50 actions (first, count)
};

// For tests: no events, no threshold.
void geo_events_reset_for_tests(void);
