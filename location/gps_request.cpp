// location/gps_request.cpp
#include "location/gps_request.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

GpsFixCallbackFn g_callbacks[GPS_FIX_CALLBACKS];

u32 body_u32(const TaskMessage *m, u32 offset) {
    if (offset + 4 > m->length) {
        return 0;
    }
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, 4);
    return v;
}

}  // namespace

u32 gps_fix_callback_register(GpsFixCallbackFn fn) {
    if (fn == nullptr) {
        return 0;
    }
    for (u32 i = 0; i < GPS_FIX_CALLBACKS; ++i) {
        if (g_callbacks[i] == fn) {
            return i + 1;
        }
    }
    for (u32 i = 0; i < GPS_FIX_CALLBACKS; ++i) {
        if (g_callbacks[i] == nullptr) {
            g_callbacks[i] = fn;
            return i + 1;
        }
    }
    evlog_record(GPS_EVLOG_CALLBACK_FULL, SYS_HERE(), 0, 0);
    return 0;
}

void gps_on_2405(TaskMessage *message) {
    const u32 id = body_u32(message, 12);
    if (id == 0 || id > GPS_FIX_CALLBACKS || g_callbacks[id - 1] == nullptr) {
        evlog_record(GPS_EVLOG_CALLBACK_UNKNOWN, SYS_HERE(), id, 0);
        return;
    }
    // The snapshot: no position until the receiver's fix is kept here.
    alignas(8) u8 fix[GPS_FIX_SNAPSHOT_BYTES] = {};
    const u32 status = GPS_FIX_STATUS_NONE;
    std::memcpy(fix + GPS_FIX_STATUS_OFFSET, &status, sizeof status);
    g_callbacks[id - 1](fix, sizeof fix);
}

// MINIMAL BODY until the GPS receiver's operations are built: nothing happens.
void gps_on_2406(u32) {}
void gps_on_2407(TaskMessage *) {}
void gps_on_2408(void) {}

void gps_request_reset_for_tests(void) {
    for (GpsFixCallbackFn &f : g_callbacks) {
        f = nullptr;
    }
}
