// features/feat_geo_feature.cpp
#include "features/feat_geo_feature.h"

#include <cstring>

#include "features/feat_geo_events.h"
#include "features/feat_geo_tables.h"

namespace {
struct Remembered {
    u16 zones[GEO_INSIDE_MAX];
    u32 n;
};
Remembered g_rem;
}  // namespace

u8 geo_target_mode(void) { return geo_tables().kind5; }

void geo_remember_zone(u16 zone) {
    for (u32 i = 0; i < g_rem.n; ++i) {
        if (g_rem.zones[i] == zone) {
            return;
        }
    }
    if (g_rem.n < GEO_INSIDE_MAX) {
        g_rem.zones[g_rem.n++] = zone;
    }
}

void geo_forget_zone(u16 zone) {
    for (u32 i = 0; i < g_rem.n; ++i) {
        if (g_rem.zones[i] == zone) {
            std::memmove(g_rem.zones + i, g_rem.zones + i + 1, (g_rem.n - i - 1) * sizeof(u16));
            --g_rem.n;
            return;
        }
    }
}

u32 geo_remembered_zones(u16 *out, u32 max) {
    const u32 n = g_rem.n < max ? g_rem.n : max;
    std::memcpy(out, g_rem.zones, n * sizeof(u16));
    return n;
}

void geo_remembered_clear(void) { g_rem = Remembered{}; }

// MINIMAL BODY until the geofence's position tracking, lifecycle and persistent record are
// built: the radio never shuts the feature down, an evaluation only runs for a position that
// was handed in, and the last target is not kept.
u8 geo_shutting_down(void) { return 0; }
u8 geo_position_valid_raw(void) { return 1; }
void geo_target_store(const GeoTargetRecord *) {}
