// features/feat_geo_zone.h: the geofence's zone tests: whether a position lies inside a polygon,
// a rectangle or a circle of the programmed zones.
//
// Coordinates are signed 32-bit integers in units of 1/600000 degree (108,000,000 is 180
// degrees); x is the longitude, y the latitude.
//
// A circle's metric is that of the programmed zones: both coordinate differences are divided by
// 5.4147714966 units per metre, with no cosine of the latitude, so a circle is wider (east-west)
// than round away from the equator. Zones are programmed against this metric; it stays.
//
// Calls: the PERS task; pure computation.
#pragma once
#include "platform/types.h"

struct GeoVertex {
    s32 x;  // longitude
    s32 y;  // latitude
};

// Shapes of a zone.
enum : u32 {
    GEO_SHAPE_POLYGON = 0,
    GEO_SHAPE_RECTANGLE = 1,
    GEO_SHAPE_CIRCLE = 2,
};

// A zone's shape as the evaluation keeps it.
struct GeoZoneShape {
    u16 vertex_count;
    u16 first_vertex;
    u32 shape;
    u32 radius;     // metres
    u64 radius_sq;  // square metres
};

constexpr s32 GEO_UNITS_180 = 108000000;
constexpr s32 GEO_UNITS_360 = 216000000;
constexpr double GEO_UNITS_PER_METRE = 5.4147714966;

// fraction + minutes × 10000 + degrees × 600000, negated when not positive.
s32 geo_coord_units(u8 positive, u16 degrees, u16 minutes, u32 fraction);
// Even-odd rule over n vertices taken in order and closed.
u8 geo_in_polygon(u32 n, const GeoVertex *vertices, s32 x, s32 y);
// Vertex 0 is the corner of smaller x and larger y, vertex 1 the opposite corner; a rectangle
// whose vertex 1 lies west of vertex 0 crosses 180 degrees.
u8 geo_in_rectangle(const GeoVertex *corners, GeoVertex point);
// r2 square metres (nonzero); with r2 0 the radius a in metres decides (geo_within_radius_m).
u8 geo_in_circle(GeoVertex centre, GeoVertex point, u32 a, u64 r2);
u8 geo_within_radius_m(GeoVertex a, GeoVertex b, u32 r);
// The shape test of one zone against the vertex table (vertex_total vertices); a zone whose
// vertex count does not fit its shape, whose vertices lie outside the table or whose shape is
// unknown contains nothing.
u8 geo_zone_contains(const GeoZoneShape *zone, const GeoVertex *vertices, u32 vertex_total,
                     GeoVertex point);
