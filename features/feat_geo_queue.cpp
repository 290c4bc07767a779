// features/feat_geo_queue.cpp: the geofence's action queue and request timer.
#include "features/feat_geo.h"

#include "runtime/task.h"

namespace {
void run_call(void *) { geo_queue_run(); }
}  // namespace

void geo_queue_kick(void) { msg_post_call(TASK_PERS, run_call); }

// MINIMAL BODY until the geofence's action queue is built: the queue is always empty, nothing
// holds and the request timer is never armed.
void geo_queue_run(void) {}
void geo_queue_drop_head(void) {}
u8 geo_queue_head_holding(u32) { return 0; }
void geo_req_timer_start(u32) {}
void geo_req_timer_stop(void) {}
