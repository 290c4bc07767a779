// tests/location/gps_geo_test.cpp: distance and bearing between positions: the cosine tables, the
// edge cases as a table, the fields-to-degrees conversion, the integer square root, and a
// property test against proj's geod on a sphere of radius 6371 km, and one against a Python oracle
// of the formula itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "location/gps_geo.h"

namespace {

TEST(GpsGeo, CosineTablesMatchSinglePrecisionCosine) {
    const struct {
        float x;
        double degrees;  // the table point the lookup must return
    } points[] = {{0.0f, 0.0}, {60.0f, 60.0}, {80.0f, 80.0}, {85.04f, 85.0}, {85.06f, 85.1},
                  {89.0f, 89.0}, {89.995f, 90.0}, {89.994f, 89.99}};
    for (const auto &p : points) {
        SCOPED_TRACE(p.x);
        const double expected = p.degrees >= 90.0 ? 0.0 : std::cos(p.degrees * M_PI / 180.0);
        EXPECT_FLOAT_EQ(gps_cos_deg(p.x), static_cast<float>(expected));
    }
    EXPECT_EQ(gps_cos_deg(90.0f), 0.0f);
    EXPECT_EQ(gps_cos_deg(95.0f), 0.0f);
    // Below 80 the coarse table is interpolated linearly.
    const float c45 = static_cast<float>(std::cos(45.0 * M_PI / 180));
    const float c46 = static_cast<float>(std::cos(46.0 * M_PI / 180));
    EXPECT_NEAR(gps_cos_deg(45.5f), (c45 + c46) / 2, 1e-6);
}

TEST(GpsGeo, EdgeCasesOfTheDistanceAndBearing) {
    const struct {
        const char *name;
        GeoPoint a, b;
        u64 metres_min, metres_max;
        u16 bearing;
    } cases[] = {
        {"identical points", {48.1f, 11.5f}, {48.1f, 11.5f}, 0, 0, 0},
        {"0.001 north at the equator", {0, 0}, {0.001f, 0}, 110, 112, 0},
        {"0.001 east at the equator", {0, 0}, {0, 0.001f}, 110, 112, 90},
        {"0.001 south", {0, 0}, {-0.001f, 0}, 110, 112, 180},
        {"0.001 west", {0, 0}, {0, -0.001f}, 110, 112, 270},
        {"across the antimeridian eastwards", {0, 179.9f}, {0, -179.9f}, 22000, 22400, 90},
        {"across the antimeridian westwards", {0, -179.9f}, {0, 179.9f}, 22000, 22400, 270},
        {"at the pole only the latitude counts", {90, 0}, {89.999f, 120}, 105, 115, 180},
        {"just west of north rounds to 360", {0, 0}, {1.0f, -0.0087f}, 111000, 111300, 360},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const u64 d = gps_isqrt64(gps_position_distance_sq(c.a, c.b));
        EXPECT_GE(d, c.metres_min);
        EXPECT_LE(d, c.metres_max);
        EXPECT_EQ(gps_position_bearing(c.a, c.b), c.bearing);
    }
}

TEST(GpsGeo, FixFieldsBecomeSignedDegrees) {
    GpsFix a{};
    a.lat_degrees = 48;
    a.lat_minutes = 7;
    a.lat_fraction = 380;  // 48° 7.0380' N
    a.lat_hemisphere = GPS_NORTH;
    a.lon_degrees = 11;
    a.lon_minutes = 31;
    a.lon_fraction = 5210;  // 11° 31.5210' W
    a.lon_hemisphere = GPS_WEST;
    const GeoPoint p = gps_fix_position(&a);
    EXPECT_FLOAT_EQ(p.latitude, 48.0f + 7.0f / 60 + 380.0f / 600000);
    EXPECT_FLOAT_EQ(p.longitude, -(11.0f + 31.0f / 60 + 5210.0f / 600000));
    GpsFix b = a;
    b.lat_hemisphere = GPS_SOUTH;
    EXPECT_FLOAT_EQ(gps_fix_position(&b).latitude, -p.latitude);
    EXPECT_EQ(gps_fix_distance(&a, &a), 0u);
    EXPECT_EQ(gps_fix_bearing(&a, &b), 180);
}

TEST(GpsGeo, IntegerSquareRootIsTheFloor) {
    for (u64 v : {u64{0}, u64{1}, u64{2}, u64{3}, u64{4}, u64{99}, u64{100}, u64{101},
                  u64{0xFFFFFFFE00000001}, ~u64{0}}) {
        const u64 r = gps_isqrt64(v);
        SCOPED_TRACE(v);
        EXPECT_LE(static_cast<unsigned __int128>(r) * r, v);
        EXPECT_GT(static_cast<unsigned __int128>(r + 1) * (r + 1), v);
    }
}

// geod's inverse problem on a sphere of 6371 km: bearing from a and distance in metres.
bool geod_inverse(GeoPoint a, GeoPoint b, double *bearing, double *metres) {
    char cmd[256];
    std::snprintf(cmd, sizeof cmd,
                  "echo '%.7f %.7f %.7f %.7f' | geod +a=6371000 +es=0 -I -f '%%.6f'",
                  a.latitude, a.longitude, b.latitude, b.longitude);
    FILE *p = popen(cmd, "r");
    if (p == nullptr) {
        return false;
    }
    double back = 0;
    const int n = std::fscanf(p, "%lf %lf %lf", bearing, &back, metres);
    pclose(p);
    return n == 3;
}

TEST(GpsGeo, ShortDistancesAndBearingsAgreeWithGeod) {
    std::mt19937 rng(57);
    std::uniform_real_distribution<float> lat(-70.0f, 70.0f);
    std::uniform_real_distribution<float> lon(-180.0f, 180.0f);
    std::uniform_real_distribution<float> step(-0.1f, 0.1f);
    for (int i = 0; i < 40; ++i) {
        const GeoPoint a{lat(rng), lon(rng)};
        GeoPoint b{a.latitude + step(rng), a.longitude + step(rng)};
        if (b.longitude > 180.0f) {
            b.longitude -= 360.0f;
        }
        double bearing = 0;
        double metres = 0;
        ASSERT_TRUE(geod_inverse(a, b, &bearing, &metres));
        SCOPED_TRACE(::testing::Message() << a.latitude << " " << a.longitude << " -> "
                                          << b.latitude << " " << b.longitude);
        const double d = static_cast<double>(gps_isqrt64(gps_position_distance_sq(a, b)));
        EXPECT_NEAR(d, metres, 2.0 + metres * 2e-3);
        if (metres > 100) {
            if (bearing < 0) {
                bearing += 360;
            }
            double diff = std::fabs(gps_position_bearing(a, b) - bearing);
            diff = std::fmin(diff, 360 - diff);
            EXPECT_LE(diff, 1.0);
        }
    }
}

}  // namespace

// The radio's formula written again in Python (oracles/geo_oracle.py, single precision step by
// step): random pairs near and far, across the date line and close to the poles, give the same
// distance and bearing within a metre and a degree (the two may round a last bit apart).
TEST(GpsGeo, DistancesAndBearingsAgreeWithThePythonOracleOfTheFormula) {
    std::mt19937 rng(7261);
    std::uniform_real_distribution<float> lat(-89.99f, 89.99f);
    std::uniform_real_distribution<float> lon(-180.0f, 180.0f);
    std::uniform_real_distribution<float> near(-0.5f, 0.5f);
    std::vector<std::pair<GeoPoint, GeoPoint>> pairs = {
        {{0.0f, 179.9f}, {0.0f, -179.9f}}, {{89.995f, 10.0f}, {89.996f, 10.5f}}, {{-60.0f, 0.0f}, {-60.0f, 0.0f}}};
    for (int i = 0; i < 60; ++i) {
        const GeoPoint a{lat(rng), lon(rng)};
        const GeoPoint b = i % 2 == 0 ? GeoPoint{lat(rng), lon(rng)}
                                      : GeoPoint{std::fmax(-89.99f, std::fmin(89.99f, a.latitude + near(rng))),
                                                 a.longitude};
        pairs.push_back({a, b});
    }
    const std::string input = ::testing::TempDir() + "geo_oracle_input.txt";
    FILE *in = std::fopen(input.c_str(), "w");
    ASSERT_NE(in, nullptr);
    for (const auto &[a, b] : pairs) {
        std::fprintf(in, "%.9g %.9g %.9g %.9g\n", static_cast<double>(a.latitude),
                     static_cast<double>(a.longitude), static_cast<double>(b.latitude),
                     static_cast<double>(b.longitude));
    }
    std::fclose(in);
    const std::string cmd = "/usr/bin/python3 " + std::string(GEO_ORACLE_DIR) + "/geo_oracle.py < " + input;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (const auto &[a, b] : pairs) {
        SCOPED_TRACE(::testing::Message() << a.latitude << " " << a.longitude << " -> " << b.latitude
                                          << " " << b.longitude);
        unsigned long long distance = 0;
        unsigned bearing = 0;
        ASSERT_EQ(std::fscanf(p, "%llu %u", &distance, &bearing), 2);
        const double d = static_cast<double>(gps_isqrt64(gps_position_distance_sq(a, b)));
        EXPECT_NEAR(d, static_cast<double>(distance), 1.0 + d * 1e-6);
        const int diff = std::abs(static_cast<int>(gps_position_bearing(a, b)) - static_cast<int>(bearing));
        EXPECT_TRUE(diff <= 1 || diff >= 359) << gps_position_bearing(a, b) << " " << bearing;
    }
    EXPECT_EQ(pclose(p), 0);
    std::remove(input.c_str());
}
