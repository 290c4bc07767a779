// location/gps_request.cpp
#include "location/gps_request.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/handler_ids.h"
#include "location/nmea.h"

namespace {

HandlerIds<GpsFixAnswerFn, GPS_FIX_CALLBACKS> g_callbacks;

u32 body_u32(const TaskMessage *m, u32 offset) {
    if (offset + 4 > m->length) {
        return 0;
    }
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, 4);
    return v;
}

}  // namespace

u32 gps_fix_callback_register(GpsFixAnswerFn fn) {
    const u32 id = g_callbacks.add(fn);
    if (id == 0 && fn != nullptr) {
        evlog_record(GPS_EVLOG_CALLBACK_FULL, SYS_HERE(), 0, 0);
    }
    return id;
}

void gps_on_2405(TaskMessage *message) {
    const u32 id = body_u32(message, 12);
    const GpsFixAnswerFn callback = g_callbacks.find(id);
    if (callback == nullptr) {
        evlog_record(GPS_EVLOG_CALLBACK_UNKNOWN, SYS_HERE(), id, 0);
        return;
    }
    u16 tag = 0;
    if (message->length >= 10) {
        std::memcpy(&tag, reinterpret_cast<const u8 *>(message) + 8, sizeof tag);
    }
    gps_answer_fix_query(tag, callback);
}

void gps_on_2406(u32 value) { gps_notify_fix_callback(value); }
void gps_on_2407(TaskMessage *message) { nmea_forward_request(message); }
void gps_on_2408(void) { nmea_forward_cancel(); }

void gps_request_reset_for_tests(void) { g_callbacks.clear(); }

// Nothing in this radio registers a GPS output hook, so it is never enabled and a run does nothing.
u8 gps_output_hook_active(void) { return 0; }
void gps_output_hook_run(void) {}
