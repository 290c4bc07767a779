// features/feat_geo_queue.h: the geofence's action queue as the evaluation feeds it: immediate
// actions, queued requests, targets and the remembered-zone entries, each with the position
// where it arose.
//
// Calls: the PERS task only.
#pragma once
#include "features/feat_geo_eval.h"
#include "features/feat_geo_tables.h"
#include "platform/types.h"

// Kinds of the remembered zones' entries.
constexpr u32 GEO_KIND_LEAVE = 17;
constexpr u32 GEO_KIND_ENTER = 18;

// Runs the actions that need no radio (output lines, notices, indications) in list order.
void geo_actions_run(const GeoAction *actions, u32 n);
// Queues each request action (kinds 13 to 15) with the request hold time, then runs the queue.
void geo_queue_add_requests(const GeoAction *actions, u32 n, const GeoPosRecord *longitude,
                            const GeoPosRecord *latitude);
// Queues the first target (or the leading run of kind-5 targets), then runs the queue.
void geo_queue_add_targets(const GeoAction *actions, u32 n, const GeoPosRecord *longitude,
                           const GeoPosRecord *latitude);
void geo_queue_add(const GeoAction *action, u32 hold_ms, const GeoPosRecord *longitude,
                   const GeoPosRecord *latitude);
u8 geo_queue_is_empty(void);

// The kind and first id of the current target (kind 0: none).
void geo_target_current(u32 *kind, u16 *first_id);
