// tests/features/feat_geo_zone_test.cpp: the geofence's zone tests as one table: rectangles and
// circles across 180 degrees, a 100 km circle (a squared radius beyond 32 bits), polygons by the
// even-odd rule with coordinates whose products need 64 bits, and zones whose vertex count does
// not fit their shape.
#include <gtest/gtest.h>

#include <vector>

#include "features/feat_geo_zone.h"

namespace {

constexpr s32 deg(double d) { return static_cast<s32>(d * 600000.0 + (d < 0 ? -0.5 : 0.5)); }
constexpr GeoVertex at(double lon, double lat) { return GeoVertex{deg(lon), deg(lat)}; }

TEST(GeoZone, CoordinateUnitsFromFields) {
    EXPECT_EQ(geo_coord_units(1, 179, 59, 9999), 107999999);
    EXPECT_EQ(geo_coord_units(0, 48, 7, 380), -(380 + 70000 + 28800000));
    EXPECT_EQ(geo_coord_units(1, 180, 0, 0), GEO_UNITS_180);
}

struct Case {
    const char *name;
    GeoZoneShape zone;
    std::vector<GeoVertex> vertices;
    GeoVertex point;
    u8 inside;
};

GeoZoneShape rect() { return {2, 0, GEO_SHAPE_RECTANGLE, 0, 0}; }
GeoZoneShape circle(u32 metres) {
    return {1, 0, GEO_SHAPE_CIRCLE, metres, u64{metres} * metres};
}
GeoZoneShape polygon(u16 n) { return {n, 0, GEO_SHAPE_POLYGON, 0, 0}; }

TEST(GeoZone, ShapesContainThePointsTheyShould) {
    const std::vector<GeoVertex> across = {at(179, 10), at(-179, -10)};
    const std::vector<GeoVertex> square = {at(10, 20), at(20, 20), at(20, 10), at(10, 10)};
    // A U open to the north: the notch between x 12 and 18 above y 12 is outside.
    const std::vector<GeoVertex> u_shape = {at(10, 20), at(12, 20), at(12, 12), at(18, 12),
                                            at(18, 20), at(20, 20), at(20, 10), at(10, 10)};
    // A triangle spanning most of the world: its crossing products exceed 32 bits.
    const std::vector<GeoVertex> wide = {at(-170, -80), at(170, -80), at(0, 80)};
    const Case cases[] = {
        {"the 180 degree rectangle contains 180", rect(), across, at(180, 0), 1},
        {"... and -180", rect(), across, at(-180, 0), 1},
        {"... and -179.5", rect(), across, at(-179.5, 5), 1},
        {"... and 179.5", rect(), across, at(179.5, -5), 1},
        {"... not 178", rect(), across, at(178, 0), 0},
        {"... not -178.5", rect(), across, at(-178.5, 0), 0},
        {"... not north of it", rect(), across, at(180, 10.5), 0},
        {"an ordinary rectangle's corner", rect(), {at(10, 20), at(20, 10)}, at(20, 10), 1},
        {"an ordinary rectangle, outside", rect(), {at(10, 20), at(20, 10)}, at(9, 15), 0},
        {"a circle at 179.9 reaches -179.9 (22 km) with 25 km", circle(25000), {at(179.9, 0)},
         at(-179.9, 0), 1},
        {"... not with 20 km", circle(20000), {at(179.9, 0)}, at(-179.9, 0), 0},
        {"a circle at -179.9 reaches 179.9", circle(25000), {at(-179.9, 0)}, at(179.9, 0), 1},
        {"a 100 km circle holds 88.6 km north", circle(100000), {at(11, 48)}, at(11, 48.8), 1},
        {"... not 105 km north", circle(100000), {at(11, 48)}, at(11, 48.95), 0},
        {"... and its metric has no cosine: 0.9 degree east is inside at 48 north",
         circle(100000), {at(11, 48)}, at(11.9, 48), 1},
        {"a circle without radius holds nothing", circle(0), {at(11, 48)}, at(11, 48), 0},
        {"a square holds its middle", polygon(4), square, at(15, 15), 1},
        {"... not a point east of it", polygon(4), square, at(21, 15), 0},
        {"the U holds its arm", polygon(8), u_shape, at(11, 19), 1},
        {"... not its notch", polygon(8), u_shape, at(15, 19), 0},
        {"... holds its base", polygon(8), u_shape, at(15, 11), 1},
        {"the wide triangle holds a point near its west edge", polygon(3), wide, at(-80, 0), 1},
        {"... not one just beyond it", polygon(3), wide, at(-90, 5), 0},
        {"only the low 8 bits of a polygon's count: 259 is 3", polygon(259), wide, at(0, 0), 1},
        {"a polygon of two vertices holds nothing", polygon(2), square, at(15, 20), 0},
        {"a rectangle of three vertices holds nothing", {3, 0, GEO_SHAPE_RECTANGLE, 0, 0},
         square, at(15, 15), 0},
        {"shape 3 holds nothing", {1, 0, 3, 0, 0}, square, at(10, 20), 0},
        {"vertices beyond the table hold nothing", {4, 1, GEO_SHAPE_POLYGON, 0, 0}, square,
         at(15, 15), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GeoVertex> v = c.vertices;
        // The 259-vertex zone needs a table that long; its first three are the triangle.
        if (c.zone.vertex_count > v.size() && c.zone.shape == GEO_SHAPE_POLYGON &&
            (c.zone.vertex_count & 0xFF) <= v.size() && c.zone.vertex_count > 255) {
            v.resize(c.zone.vertex_count, at(0, 0));
        }
        EXPECT_EQ(geo_zone_contains(&c.zone, v.data(), static_cast<u32>(v.size()), c.point),
                  c.inside);
    }
}

TEST(GeoZone, RadiusInMetresIsStrict) {
    // 5.4147714966 units per metre: 5415 units east is 1000.04 m.
    const GeoVertex centre{0, 0};
    EXPECT_EQ(geo_within_radius_m(centre, GeoVertex{5414, 0}, 1000), 1);
    EXPECT_EQ(geo_within_radius_m(centre, GeoVertex{5415, 0}, 1000), 0);
    EXPECT_EQ(geo_in_circle(centre, GeoVertex{0, 5414}, 1000, 0), 1);
    EXPECT_EQ(geo_in_circle(centre, GeoVertex{0, 0}, 0, 0), 0);
}

}  // namespace
