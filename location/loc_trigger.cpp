// location/loc_trigger.cpp
#include "location/loc_trigger.h"

#include <cstring>

#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_geo.h"
#include "platform/kernel/kernel.h"
#include "runtime/timer.h"

namespace {

struct LocTrigger {
    u16 handle;
    u32 events;
    LocTriggerFn callback;
    u32 options;
    u8 usable_state;
    u32 rate_limited;
    u32 min_interval_ms;
    float ref_latitude;
    float ref_longitude;
    u64 distance_sq;
    u64 last_event_ms;
    u8 position_ref_valid;
    u32 stationary_ms;
    u64 stationary_since;
    u8 stationary_reported;
    u16 speed_threshold;
    u16 ref_speed;
    u8 speed_ref_valid;
    u16 altitude_threshold;
    s16 ref_altitude;
    u8 altitude_ref_valid;
    u16 heading_threshold;
    u16 ref_heading;
    u8 heading_ref_valid;
};

constexpr u16 kGrowBy = 2;

struct Table {
    LocTrigger *records;
    u16 capacity;
    u16 count;
    u16 last_handle;
    KMutex mutex;
    u8 initialised;
    u8 was_delivering;
};
Table g_table;

u32 low32(u64 v) { return static_cast<u32>(v); }

void create_table() {
    KSchedGuard lock;
    if (g_table.initialised) {
        return;  // another task created it meanwhile
    }
    kmutex_init(&g_table.mutex);
    if (!kmutex_lock(&g_table.mutex)) {
        fatal(0, 0, SYS_HERE());
    }
    g_table.records = static_cast<LocTrigger *>(mem_calloc(kGrowBy, sizeof(LocTrigger)));
    g_table.capacity = kGrowBy;
    g_table.count = 0;
    g_table.last_handle = 0;
    g_table.was_delivering = 0;
    g_table.initialised = 1;
    kmutex_unlock(&g_table.mutex);
}

u16 next_handle(u16 h) { return h == 0xFFFF ? 1 : static_cast<u16>(h + 1); }

// The record's index, or -1; the mutex is held.
int find(u16 handle) {
    if (handle == 0) {
        return -1;
    }
    for (u16 i = 0; i < g_table.count; ++i) {
        if (g_table.records[i].handle == handle) {
            return i;
        }
    }
    return -1;
}

// Copies the record out, lets change() change the copy and writes it back.
template <typename Change>
u8 set(u16 handle, Change change) {
    if (!g_table.initialised || handle == 0) {
        return 0;
    }
    if (!kmutex_lock(&g_table.mutex)) {
        return 0;
    }
    const int i = find(handle);
    if (i < 0) {
        kmutex_unlock(&g_table.mutex);
        return 0;
    }
    LocTrigger copy = g_table.records[i];
    change(copy);
    g_table.records[i] = copy;
    kmutex_unlock(&g_table.mutex);
    return 1;
}

// Whole units, one more when the tenths digit is 5 or more (away from zero for a negative
// whole part).
s32 rounded(GpsTenths v) {
    s32 whole = v.whole;
    if (v.tenths >= 5) {
        whole += whole < 0 ? -1 : 1;
    }
    return whole;
}

struct Current {
    u8 silent;
    u8 good;
    u8 rmc;
    u8 gga;
    GeoPoint position;
    u16 speed;
    u16 heading;
    s16 altitude;
};

u32 evaluate_one(LocTrigger &t, const Current &c, u8 lost, u8 back, u64 now) {
    const u8 need_altitude = (t.options & LOC_NEED_GGA) != 0 || (t.events & LOC_EVT_ALTITUDE) != 0;
    const u8 need_speed =
        (t.options & LOC_NEED_RMC) != 0 ||
        (t.events & (LOC_EVT_STATIONARY | LOC_EVT_SPEED | LOC_EVT_HEADING)) != 0;
    const u8 usable = c.good && (!need_altitude || c.gga) && (!need_speed || c.rmc);
    const u8 elapsed =
        t.min_interval_ms == 0 || low32(now) - low32(t.last_event_ms) >= t.min_interval_ms;
    auto allowed = [&](u32 bit) { return elapsed || (t.rate_limited & bit) == 0; };

    u32 bits = 0;
    if ((t.events & LOC_EVT_RECEIVER_LOST) && lost) {
        bits |= LOC_EVT_RECEIVER_LOST;
    }
    if ((t.events & LOC_EVT_RECEIVER_BACK) && back) {
        bits |= LOC_EVT_RECEIVER_BACK;
    }
    if ((t.events & LOC_EVT_USABLE_CHANGE) && (usable != 0) != (t.usable_state != 0)) {
        bits |= LOC_EVT_USABLE_CHANGE;
        t.usable_state = usable;
    }
    if ((t.events & LOC_EVT_REFERENCE) && usable) {
        t.ref_latitude = c.position.latitude;
        t.ref_longitude = c.position.longitude;
        t.ref_speed = c.speed;
        t.ref_altitude = c.altitude;
        t.ref_heading = c.heading;
        t.position_ref_valid = t.speed_ref_valid = t.altitude_ref_valid = t.heading_ref_valid = 1;
        t.events &= ~static_cast<u32>(LOC_EVT_REFERENCE);
        bits |= LOC_EVT_REFERENCE;
    }
    if ((t.events & LOC_EVT_STATIONARY) && usable) {
        if (t.stationary_since != 0 && c.speed > 1) {
            t.stationary_since = 0;
            t.stationary_reported = 0;
        } else if (t.stationary_since == 0 && c.speed == 0) {
            t.stationary_since = now;
        }
        if (t.stationary_since != 0 && !t.stationary_reported &&
            now - t.stationary_since >= t.stationary_ms) {
            t.stationary_reported = 1;
            bits |= LOC_EVT_STATIONARY;
        }
    }
    if ((t.events & LOC_EVT_FIX) && usable && !lost && allowed(LOC_EVT_FIX)) {
        bits |= LOC_EVT_FIX;
    }
    if ((t.events & LOC_EVT_DISTANCE) && usable && t.position_ref_valid &&
        allowed(LOC_EVT_DISTANCE)) {
        const u64 d2 =
            gps_position_distance_sq(GeoPoint{t.ref_latitude, t.ref_longitude}, c.position);
        if (d2 >= t.distance_sq) {
            t.position_ref_valid = 0;
            bits |= LOC_EVT_DISTANCE;
            if (t.events & LOC_REARM_DISTANCE) {
                t.ref_latitude = c.position.latitude;
                t.ref_longitude = c.position.longitude;
                t.position_ref_valid = 1;
            }
        }
    }
    if ((t.events & LOC_EVT_SPEED) && usable && t.speed_ref_valid && allowed(LOC_EVT_SPEED)) {
        const u16 d = c.speed > t.ref_speed ? static_cast<u16>(c.speed - t.ref_speed)
                                            : static_cast<u16>(t.ref_speed - c.speed);
        if (d >= t.speed_threshold) {
            t.speed_ref_valid = 0;
            bits |= LOC_EVT_SPEED;
            if (t.events & LOC_REARM_SPEED) {
                t.ref_speed = c.speed;
                t.speed_ref_valid = 1;
            }
        }
    }
    if ((t.events & LOC_EVT_ALTITUDE) && usable && t.altitude_ref_valid &&
        allowed(LOC_EVT_ALTITUDE)) {
        const u16 d = c.altitude > t.ref_altitude
                          ? static_cast<u16>(c.altitude - t.ref_altitude)
                          : static_cast<u16>(t.ref_altitude - c.altitude);
        if (d >= t.altitude_threshold) {
            t.altitude_ref_valid = 0;
            bits |= LOC_EVT_ALTITUDE;
            if (t.events & LOC_REARM_ALTITUDE) {
                t.ref_altitude = c.altitude;
                t.altitude_ref_valid = 1;
            }
        }
    }
    if ((t.events & LOC_EVT_HEADING) && usable && t.heading_ref_valid &&
        allowed(LOC_EVT_HEADING) && c.speed > 1) {
        u16 d = c.heading > t.ref_heading ? static_cast<u16>(c.heading - t.ref_heading)
                                          : static_cast<u16>(t.ref_heading - c.heading);
        if (d > 180) {
            d = static_cast<u16>(360 - d);
        }
        if (d >= t.heading_threshold) {
            bits |= LOC_EVT_HEADING;
            t.heading_ref_valid = 0;
            if (t.events & LOC_REARM_HEADING) {
                t.ref_heading = c.heading;
                t.heading_ref_valid = 1;
            }
        }
    }
    return bits;
}

}  // namespace

void loc_trigger_init(void) {
    if (!g_table.initialised) {
        create_table();
    }
}

u16 loc_trigger_open(LocTriggerFn callback, u32 events, u32 options) {
    loc_trigger_init();
    if (!kmutex_lock(&g_table.mutex)) {
        fatal(0, 0, SYS_HERE());
    }
    u16 handle = next_handle(g_table.last_handle);
    while (find(handle) >= 0) {
        handle = next_handle(handle);
    }
    g_table.last_handle = handle;
    if (g_table.count == g_table.capacity) {
        const u16 capacity = static_cast<u16>(g_table.capacity + kGrowBy);
        auto *records = static_cast<LocTrigger *>(mem_calloc(capacity, sizeof(LocTrigger)));
        std::memcpy(records, g_table.records, g_table.count * sizeof(LocTrigger));
        mem_free(g_table.records);
        g_table.records = records;
        g_table.capacity = capacity;
    }
    LocTrigger &t = g_table.records[g_table.count++];
    std::memset(&t, 0, sizeof t);
    t.handle = handle;
    t.events = events;
    t.callback = callback;
    t.options = options;
    t.stationary_since = sys_time_ms();
    t.stationary_reported = 1;
    kmutex_unlock(&g_table.mutex);
    return handle;
}

void loc_trigger_close(u16 handle) {
    if (!g_table.initialised || handle == 0 || !kmutex_lock(&g_table.mutex)) {
        return;
    }
    const int i = find(handle);
    if (i >= 0) {
        std::memmove(&g_table.records[i], &g_table.records[i + 1],
                     static_cast<size_t>(g_table.count - i - 1) * sizeof(LocTrigger));
        --g_table.count;
    }
    kmutex_unlock(&g_table.mutex);
}

u8 loc_trigger_set_flags(u16 handle, u32 events) {
    return set(handle, [&](LocTrigger &t) { t.events = events; });
}
u8 loc_trigger_set_distance(u16 handle, u64 metres) {
    return set(handle, [&](LocTrigger &t) { t.distance_sq = metres * metres; });
}
u8 loc_trigger_set_stationary_time(u16 handle, u32 seconds) {
    return set(handle, [&](LocTrigger &t) { t.stationary_ms = seconds * 1000; });
}
u8 loc_trigger_set_speed_change(u16 handle, u16 knots) {
    return set(handle, [&](LocTrigger &t) { t.speed_threshold = knots; });
}
u8 loc_trigger_set_altitude_change(u16 handle, u16 metres) {
    return set(handle, [&](LocTrigger &t) { t.altitude_threshold = metres; });
}
u8 loc_trigger_set_heading_change(u16 handle, u16 degrees) {
    return set(handle, [&](LocTrigger &t) { t.heading_threshold = degrees; });
}
u8 loc_trigger_set_interval(u16 handle, u32 milliseconds, u32 rate_limited_events) {
    return set(handle, [&](LocTrigger &t) {
        t.min_interval_ms = milliseconds;
        t.rate_limited = rate_limited_events;
    });
}

u32 loc_trigger_evaluate_all(void) {
    if (!g_table.initialised || g_table.count == 0) {
        return 0;
    }
    LocTriggerEvent event;
    gps_get_current_fix(&event.fix);
    const GpsFix &fix = event.fix;
    Current c{};
    c.silent = fix.receiver_error != 0;
    const u8 back = !g_table.was_delivering && !c.silent;
    const u8 lost = g_table.was_delivering && c.silent;
    c.good = !c.silent && fix.status == GPS_STATUS_VALID;
    c.rmc = fix.rmc_present;
    c.gga = fix.gga_present;
    if (c.good) {
        c.position = gps_fix_position(&fix);
        c.speed = fix.speed.whole < 0 ? 0 : static_cast<u16>(fix.speed.whole);
        c.heading = static_cast<u16>(rounded(fix.course));
        c.altitude = static_cast<s16>(rounded(fix.altitude));
    }
    if (!kmutex_lock(&g_table.mutex)) {
        return back;
    }
    const u64 now = sys_time_ms();
    for (u16 i = 0; i < g_table.count; ++i) {
        LocTrigger &t = g_table.records[i];
        const u32 bits = evaluate_one(t, c, lost, back, now);
        if (bits != 0) {
            t.last_event_ms = now;
            event.events = bits;
            event.handle = t.handle;
            if (t.callback != nullptr) {
                t.callback(&event);
            }
        }
    }
    g_table.was_delivering = !c.silent;
    kmutex_unlock(&g_table.mutex);
    return back;
}

u16 loc_trigger_capacity(void) { return g_table.initialised ? g_table.capacity : 0; }
u16 loc_trigger_count(void) { return g_table.initialised ? g_table.count : 0; }

void loc_trigger_reset_for_tests(void) {
    if (g_table.initialised) {
        mem_free(g_table.records);
        kmutex_destroy(&g_table.mutex);
    }
    g_table = Table{};
}
