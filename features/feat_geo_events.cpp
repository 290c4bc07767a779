// features/feat_geo_events.cpp
#include "features/feat_geo_events.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

struct Events {
    GeoZoneEvent table[GEO_EVENTS_MAX];
    u16 count;
    u64 threshold_sq;
    GeoDistanceFn distance;
};
Events g_ev;

bool same(const GeoZoneEvent &a, const GeoZoneEvent &b) {
    return a.zone == b.zone && a.latitude == b.latitude && a.longitude == b.longitude;
}

}  // namespace

void geo_set_movement_threshold(u32 metres) { g_ev.threshold_sq = u64{metres} * metres; }
u64 geo_movement_threshold_sq(void) { return g_ev.threshold_sq; }

void geo_events_set_distance(GeoDistanceFn distance) { g_ev.distance = distance; }

u8 geo_moved_less(GeoEventPoint a, GeoEventPoint b) {
    if (g_ev.threshold_sq == 0 || g_ev.distance == nullptr) {
        return 0;
    }
    return g_ev.distance(a, b) < g_ev.threshold_sq ? 1 : 0;
}

void geo_event_record(const GeoZoneEvent *event, u8 flag) {
    for (u32 i = 0; i < g_ev.count; ++i) {
        if (same(g_ev.table[i], *event)) {
            g_ev.table[i].executed = static_cast<u8>(g_ev.table[i].executed | flag);
            return;
        }
    }
    if (flag != 0) {
        return;
    }
    if (g_ev.count == GEO_EVENTS_MAX) {
        geo_event_remove(0);
    }
    GeoZoneEvent &e = g_ev.table[g_ev.count++];
    std::memset(&e, 0, sizeof e);
    e.zone = event->zone;
    e.latitude = event->latitude;
    e.longitude = event->longitude;
    e.executed = event->executed;
}

void geo_event_add(u16 zone, GeoEventPoint at) {
    GeoZoneEvent e{};
    e.zone = zone;
    e.latitude = at.latitude;
    e.longitude = at.longitude;
    geo_event_record(&e, 0);
}

void geo_event_remove(u32 index) {
    if (index >= g_ev.count) {
        return;
    }
    std::memmove(&g_ev.table[index], &g_ev.table[index + 1],
                 (g_ev.count - index - 1) * sizeof(GeoZoneEvent));
    --g_ev.count;
}

void geo_events_expire(GeoEventPoint now) {
    for (u32 i = g_ev.count; i-- > 0;) {
        const GeoEventPoint at{g_ev.table[i].latitude, g_ev.table[i].longitude};
        if (geo_moved_less(at, now) == 0) {
            geo_event_remove(i);
        }
    }
}

u8 geo_zone_has_event(u16 zone) {
    for (u32 i = 0; i < g_ev.count; ++i) {
        if (g_ev.table[i].zone == zone) {
            return 1;
        }
    }
    return 0;
}

void geo_events_clear(void) { g_ev.count = 0; }
u32 geo_events_count(void) { return g_ev.count; }
const GeoZoneEvent *geo_event_at(u32 index) {
    return index < g_ev.count ? &g_ev.table[index] : nullptr;
}

u32 geo_events_export(GeoZoneEvent *out, u32 max) {
    u32 n = 0;
    for (u32 i = 0; i < g_ev.count && n < max; ++i) {
        if (g_ev.table[i].executed != 0) {
            out[n++] = g_ev.table[i];
        }
    }
    return n;
}

void geo_events_restore(const GeoZoneEvent *events, u32 count) {
    geo_events_clear();
    for (u32 i = 0; i < count && i < GEO_EVENTS_MAX; ++i) {
        g_ev.table[g_ev.count++] = events[i];
    }
}

u8 geo_range_append(u16 first, u16 count, u16 *list, u32 *n) {
    if (*n + count > GEO_ACTIONS_MAX) {
        evlog_record(GEO_EVLOG_ACTIONS_FULL, SYS_HERE(), first, count);
        return 0;
    }
    for (u16 i = 0; i < count; ++i) {
        list[(*n)++] = static_cast<u16>(first + i);
    }
    return 1;
}

void geo_zone_filter(const u16 *zones, u32 n, u16 *out, u32 *count) {
    u32 c = 0;
    for (u32 i = 0; i < n; ++i) {
        const u16 z = zones[i];
        u32 at = 0;
        while (at < c && out[at] < z) {
            ++at;
        }
        if (at < c && out[at] == z) {
            continue;
        }
        if (at >= GEO_INSIDE_MAX) {
            continue;  // beyond the first 20
        }
        const u32 keep = c < GEO_INSIDE_MAX ? c : GEO_INSIDE_MAX - 1;
        std::memmove(&out[at + 1], &out[at], (keep - at) * sizeof(u16));
        out[at] = z;
        if (c < GEO_INSIDE_MAX) {
            ++c;
        }
    }
    *count = c;
}

void geo_events_reset_for_tests(void) {
    const GeoDistanceFn distance = g_ev.distance;
    g_ev = Events{};
    g_ev.distance = distance;
}
