// features/feat_geo_zone.cpp
#include "features/feat_geo_zone.h"

namespace {

// Across 180 degrees: a negative x is taken one turn further east, so that both sides of the
// antimeridian compare on one line (179 degrees east stays, 179 degrees west becomes 181).
s64 east_of_antimeridian(s32 x) { return x < 0 ? s64{x} + GEO_UNITS_360 : s64{x}; }

// dx² + dy² in square metres, truncated.
u64 metres_sq(s64 dx_units, s64 dy_units) {
    const double dx = static_cast<double>(dx_units) / GEO_UNITS_PER_METRE;
    const double dy = static_cast<double>(dy_units) / GEO_UNITS_PER_METRE;
    const double d2 = dx * dx + dy * dy;
    if (!(d2 < 18446744073709551616.0)) {
        return ~u64{0};
    }
    return static_cast<u64>(d2);
}

// The coordinate differences of point from centre, across 180 degrees when they lie more than
// half a turn apart.
void differences(GeoVertex centre, GeoVertex point, s64 *dx, s64 *dy) {
    s64 cx = centre.x;
    s64 px = point.x;
    if (px - cx > GEO_UNITS_180 || cx - px > GEO_UNITS_180) {
        cx = east_of_antimeridian(centre.x);
        px = east_of_antimeridian(point.x);
    }
    *dx = px - cx;
    *dy = s64{point.y} - s64{centre.y};
}

}  // namespace

s32 geo_coord_units(u8 positive, u16 degrees, u16 minutes, u32 fraction) {
    const s64 v = s64{fraction} + s64{minutes} * 10000 + s64{degrees} * 600000;
    return static_cast<s32>(positive != 0 ? v : -v);
}

u8 geo_in_polygon(u32 n, const GeoVertex *vertices, s32 x, s32 y) {
    u8 inside = 0;
    if (n == 0) {
        return 0;
    }
    u32 j = n - 1;
    for (u32 i = 0; i < n; ++i) {
        const s64 xi = vertices[i].x;
        const s64 yi = vertices[i].y;
        const s64 xj = vertices[j].x;
        const s64 yj = vertices[j].y;
        if ((y < yi) != (y < yj)) {
            const s64 xc = xi + (xj - xi) * (s64{y} - yi) / (yj - yi);
            if (x < xc) {
                inside ^= 1;
            }
        }
        j = i;
    }
    return inside;
}

u8 geo_in_rectangle(const GeoVertex *corners, GeoVertex point) {
    s64 x0 = corners[0].x;
    s64 x1 = corners[1].x;
    s64 x = point.x;
    if (x1 < x0) {
        x0 = east_of_antimeridian(corners[0].x);
        x1 = east_of_antimeridian(corners[1].x);
        x = east_of_antimeridian(point.x);
    }
    return point.y >= corners[1].y && point.y <= corners[0].y && x <= x1 && x >= x0 ? 1 : 0;
}

u8 geo_within_radius_m(GeoVertex a, GeoVertex b, u32 r) {
    s64 dx = 0;
    s64 dy = 0;
    differences(a, b, &dx, &dy);
    return metres_sq(dx, dy) < u64{r} * r ? 1 : 0;
}

u8 geo_in_circle(GeoVertex centre, GeoVertex point, u32 a, u64 r2) {
    if (r2 == 0) {
        return geo_within_radius_m(centre, point, a);
    }
    s64 dx = 0;
    s64 dy = 0;
    differences(centre, point, &dx, &dy);
    return metres_sq(dx, dy) < r2 ? 1 : 0;
}

u8 geo_zone_contains(const GeoZoneShape *zone, const GeoVertex *vertices, u32 vertex_total,
                     GeoVertex point) {
    u32 n = zone->vertex_count;
    if (zone->shape == GEO_SHAPE_POLYGON) {
        n &= 0xFF;  // at most 255 vertices count
    }
    if (vertices == nullptr || u32{zone->first_vertex} + n > vertex_total) {
        return 0;
    }
    const GeoVertex *v = vertices + zone->first_vertex;
    switch (zone->shape) {
    case GEO_SHAPE_POLYGON:
        return n >= 3 ? geo_in_polygon(n, v, point.x, point.y) : 0;
    case GEO_SHAPE_RECTANGLE:
        return n == 2 ? geo_in_rectangle(v, point) : 0;
    case GEO_SHAPE_CIRCLE:
        return n == 1 ? geo_in_circle(v[0], point, 0, zone->radius_sq) : 0;
    default:
        return 0;
    }
}
