// location/loc_emg.cpp
#include "location/loc_emg.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

// MINIMAL BODY until the emergency alarm module is built: the callbacks are not kept (no unit
// request or unit end ever comes).
void loc_emg_register(LocEmgStartStop, LocEmgUnitRequest, LocEmgEnded) {}
// MINIMAL BODY until the emergency alarm module is built: the state is not kept.
void loc_emg_state_event(u32, const void *) {}

// MINIMAL BODY until the location report queue is built: the status client is kept; with no
// report ever sent, no status is told.
namespace {
LocStatusCallback g_status_callback = nullptr;
}
void loc_set_status_callback(LocStatusCallback callback) { g_status_callback = callback; }

// MINIMAL BODY until the location report queue is built: no report is sent; the completion hears
// 1 (not sent) in the PERS task.
void loc_queue_report_simple(u32, LocReportDone completion, u32) {
    if (completion == nullptr) {
        return;
    }
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            LocReportDone cb = nullptr;
            std::memcpy(&cb, payload, sizeof cb);
            cb(1);
        },
        sizeof completion);
    std::memcpy(p, &completion, sizeof completion);
    msg_post(TASK_PERS);
}
