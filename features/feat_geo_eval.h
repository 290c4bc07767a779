// features/feat_geo_eval.h: the geofence's evaluation: a job that tests every zone against a
// position ten zones per step (yielding between steps until the system is idle), the membership
// update that turns the zones entered and left into entry and exit actions, and the selection of
// the talk target among the zones the radio is in.
//
// Calls: the PERS task only.
#pragma once
#include "features/feat_geo_events.h"
#include "features/feat_geo_tables.h"
#include "features/feat_geo_zone.h"
#include "platform/types.h"

// A coordinate as the location service hands it: degrees, minutes, ten-thousandths of a
// minute and the hemisphere code (1 north, 3 east count positive).
struct GeoPosRecord {
    u16 degrees;
    u16 minutes;
    u32 fraction;
    u32 hemisphere;
};
static_assert(sizeof(GeoPosRecord) == 12);

constexpr u32 GEO_HEMISPHERE_NORTH = 1;
constexpr u32 GEO_HEMISPHERE_EAST = 3;
constexpr u32 GEO_EVAL_RESULTS_MAX = 500;
constexpr u32 GEO_EVAL_PAGE = 10;
constexpr u16 GEO_ZONE_DROPPED = 501;  // an inside zone whose targets were all cleared
constexpr u32 GEO_TARGETS_MAX = 50;

// The point {x = longitude, y = latitude} of the two records, in 1/600000 degree.
GeoVertex geo_point_of(const GeoPosRecord *longitude, const GeoPosRecord *latitude);
// The records in degrees, as the zone events keep them.
GeoEventPoint geo_event_point_of(const GeoPosRecord *longitude, const GeoPosRecord *latitude);

// A zone test of the caller's own (the feature never sets one): 1 when the zone contains the
// point.
using GeoCustomTestFn = u8 (*)(u16 zone, const GeoZoneShape *shape, const GeoVertex *first,
                               s32 x, s32 y, u32 argument);
using GeoEvalDoneFn = void (*)(const u16 *results, u32 n, const GeoPosRecord *longitude,
                               const GeoPosRecord *latitude);

// Starts a job (a job still running is abandoned) and runs its first step. all_matches 0: the
// job ends at the first match. Without zone tables the job waits until tables are set.
void geo_eval_start(const GeoPosRecord *longitude, const GeoPosRecord *latitude, GeoVertex point,
                    u8 all_matches, u32 argument, GeoCustomTestFn custom, GeoEvalDoneFn done);
// 1 while a job exists.
u8 geo_eval_running(void);
// Drops a job (the feature's stop).
void geo_eval_cancel(void);
// The tables' holder calls this once shapes are set: a job that waited for them goes on.
void geo_eval_tables_ready(void);

// The feature's completion: the membership update (the feature's evaluation cycle follows).
void geo_eval_done(const u16 *results, u32 n, const GeoPosRecord *longitude,
                   const GeoPosRecord *latitude);
void geo_membership_update(const u16 *results, u32 n, const GeoPosRecord *longitude,
                           const GeoPosRecord *latitude);

// The previous inside list (ascending, at most 20) and the first-evaluation flag.
void geo_inside_set(const u16 *zones, u32 n);
u32 geo_inside_get(u16 *out, u32 max);
void geo_set_first_evaluation(u8 on);
void geo_membership_reset(void);

// Target selection over the inside zones (entries may become GEO_ZONE_DROPPED).
void geo_targets_select(u16 *inside, u32 n, GeoAction *out, u32 max, u32 *count);
u8 geo_kind_is_target(u32 kind);
u8 geo_target_same(const GeoAction *a, const GeoAction *b);

// What the last membership update decided, for tests.
struct GeoUpdateForTests {
    GeoAction entry[GEO_ACTIONS_MAX];
    u32 entry_n;
    GeoAction exit[GEO_ACTIONS_MAX];
    u32 exit_n;
    GeoAction targets[GEO_TARGETS_MAX];
    u32 targets_n;
    u16 entered[GEO_INSIDE_MAX];
    u32 entered_n;
    u16 left[GEO_INSIDE_MAX];
    u32 left_n;
};
const GeoUpdateForTests &geo_last_update_for_tests(void);

// Event lines (aux1, aux2).
enum : s32 {
    GEO_EVLOG_RESTORE_FULL = 250,  // restoring outputs and indications reached 50 actions (zone, 0)
};

// For tests: no job, no membership.
void geo_eval_reset_for_tests(void);
