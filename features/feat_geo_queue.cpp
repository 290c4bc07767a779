// features/feat_geo_queue.cpp: the geofence's action queue and request timer.
#include "features/feat_geo.h"
#include "features/feat_geo_queue.h"

#include "runtime/task.h"

namespace {
void run_call(void *) { geo_queue_run(); }
}  // namespace

void geo_queue_kick(void) { msg_post_call(TASK_PERS, run_call); }

// MINIMAL BODY until the geofence's action queue is built: the queue is always empty, nothing
// holds, the request timer is never armed, no action runs and there is no current target.
void geo_queue_run(void) {}
void geo_queue_drop_head(void) {}
u8 geo_queue_head_holding(u32) { return 0; }
void geo_req_timer_start(u32) {}
void geo_req_timer_stop(void) {}
void geo_actions_run(const GeoAction *, u32) {}
void geo_queue_add_requests(const GeoAction *, u32, const GeoPosRecord *, const GeoPosRecord *) {}
void geo_queue_add_targets(const GeoAction *, u32, const GeoPosRecord *, const GeoPosRecord *) {}
void geo_queue_add(const GeoAction *, u32, const GeoPosRecord *, const GeoPosRecord *) {}
u8 geo_queue_is_empty(void) { return 1; }
void geo_target_current(u32 *kind, u16 *first_id) {
    *kind = 0;
    *first_id = 0;
}
