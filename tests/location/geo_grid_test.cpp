// tests/location/geo_grid_test.cpp: UTM and MGRS grid references: the projection against proj on
// random positions (default and a non-default ellipsoid), zone, hemisphere, grid and MGRS square
// against GeographicLib's GeoConvert and the non-default ellipsoid against its
// TransverseMercatorProj, zone exceptions and band edges as a table, MGRS letters and digits, the
// parameters' fall-back, and the time split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "location/geo_grid.h"
#include "platform/kernel/kernel.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Dm {
    u16 degrees, minutes, fraction;
};

Dm to_dm(double v) {
    v = std::fabs(v);
    const u16 d = static_cast<u16>(v);
    const double m = (v - d) * 60.0;
    const u16 mi = static_cast<u16>(m);
    return {d, mi, static_cast<u16>((m - mi) * 10000.0)};
}

struct Utm {
    u32 zone, easting, northing;
    char band;
};

Utm convert(Dm lat, bool south, Dm lon, bool west) {
    Utm u{};
    geo_latlon_to_utm(&u.northing, &u.easting, &u.zone, &u.band, lat.degrees, lat.minutes,
                      lat.fraction, lon.degrees, lon.minutes, lon.fraction, south, west);
    return u;
}

double dm_value(Dm v, bool negative) {
    const double d = v.degrees + v.minutes / 60.0 + v.fraction / 600000.0;
    return negative ? -d : d;
}

// proj's transverse Mercator on the given ellipsoid: easting and northing before the floor.
bool proj_tmerc(const char *ellipsoid, double lon0, double k0, double lon, double lat,
                double false_northing, double *e, double *n) {
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "echo '%.9f %.9f' | proj +proj=tmerc %s +lon_0=%.1f +k_0=%.6f +x_0=500000 "
                  "+y_0=%.1f -f '%%.4f'",
                  lon, lat, ellipsoid, lon0, k0, false_northing);
    FILE *p = popen(cmd, "r");
    if (p == nullptr) {
        return false;
    }
    const int got = std::fscanf(p, "%lf %lf", e, n);
    pclose(p);
    return got == 2;
}

class GeoGrid : public ::testing::Test {
protected:
    // The kernel in simulated mode: the event hook takes the scheduler lock.
    void SetUp() override {
        kernel_init(KConfig{});
        evlog_test_clear();
        UtmParams p = GEO_UTM_DEFAULTS;
        p.loaded = 1;
        geo_utm_params_set_for_tests(p);
    }
    void TearDown() override { kernel_shutdown(); }
};

void check_against_proj(const char *ellipsoid, double k0, u32 seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> lat_d(-80.0, 80.0);
    std::uniform_real_distribution<double> lon_d(-180.0, 180.0);
    for (int i = 0; i < 40; ++i) {
        const double lat_in = lat_d(rng);
        const double lon_in = lon_d(rng);
        const Dm lat = to_dm(lat_in);
        const Dm lon = to_dm(lon_in);
        const bool south = lat_in < 0;
        const bool west = lon_in < 0;
        const Utm u = convert(lat, south, lon, west);
        const double la = dm_value(lat, south);
        const double lo = dm_value(lon, west);
        SCOPED_TRACE(testing::Message() << la << " " << lo);
        // Away from the exception areas the zone is the plain 6-degree zone.
        if (!(la >= 56 && la < 64 && lo >= 3 && lo < 12) && !(la >= 72)) {
            EXPECT_EQ(u.zone, static_cast<u32>(std::floor((lo + 180) / 6)) + 1);
        }
        double e = 0;
        double n = 0;
        ASSERT_TRUE(proj_tmerc(ellipsoid, -183.0 + 6.0 * u.zone, k0, lo, la, south ? 10000000.0 : 0.0,
                               &e, &n));
        EXPECT_NEAR(static_cast<double>(u.easting), std::floor(e), 1.0);
        EXPECT_NEAR(static_cast<double>(u.northing), std::floor(n), 1.0);
    }
}

// One line of an oracle's answer to one position; empty when it could not be run.
std::string oracle_line(const char *command, double lat, double lon) {
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "echo '%.9f %.9f' | %s", lat, lon, command);
    FILE *p = popen(cmd, "r");
    if (p == nullptr) {
        return "";
    }
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return got ? std::string(line) : std::string();
}

// Zone, hemisphere and grid (both floored, within 1 m) as GeoConvert -u gives them, and the MGRS
// square's letters and 100 m digits as GeoConvert -m -p -2 gives them (both truncate).
TEST_F(GeoGrid, MatchesGeoConvertOnRandomPositions) {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> lat_d(-80.0, 80.0);
    std::uniform_real_distribution<double> lon_d(-180.0, 180.0);
    u32 digits_checked = 0;
    for (int i = 0; i < 40; ++i) {
        const double lat_in = lat_d(rng);
        const double lon_in = lon_d(rng);
        const Dm lat = to_dm(lat_in);
        const Dm lon = to_dm(lon_in);
        const bool south = lat_in < 0;
        const Utm u = convert(lat, south, lon, lon_in < 0);
        const double la = dm_value(lat, south);
        const double lo = dm_value(lon, lon_in < 0);
        SCOPED_TRACE(testing::Message() << la << " " << lo);
        const std::string utm = oracle_line("GeoConvert -u -p 3", la, lo);
        u32 zone = 0;
        char hemisphere = 0;
        double e = 0;
        double n = 0;
        ASSERT_EQ(std::sscanf(utm.c_str(), "%u%c %lf %lf", &zone, &hemisphere, &e, &n), 4) << utm;
        EXPECT_EQ(u.zone, zone);
        EXPECT_EQ(hemisphere, south ? 's' : 'n');
        EXPECT_NEAR(static_cast<double>(u.easting), std::floor(e), 1.0);
        EXPECT_NEAR(static_cast<double>(u.northing), std::floor(n), 1.0);

        const std::string mgrs = oracle_line("GeoConvert -m -p -2", la, lo);
        char band = 0;
        char column = 0;
        char row = 0;
        char digits[8] = {};
        ASSERT_EQ(std::sscanf(mgrs.c_str(), "%u%c%c%c%7s", &zone, &band, &column, &row, digits), 5) << mgrs;
        EXPECT_EQ(u.band, band);
        GridResult r{};
        r.zone = static_cast<u16>(u.zone);
        r.band = u.band;
        r.easting = u.easting;
        r.northing = u.northing;
        MgrsShortRef ref{};
        geo_mgrs_of_result(&r, &ref);
        EXPECT_EQ(ref.column, column);
        EXPECT_EQ(ref.row, row);
        // The digits may differ only where the metre the floor drops crosses a 100 m line.
        const double in_square_e = std::fmod(std::floor(e), 100.0);
        const double in_square_n = std::fmod(std::floor(n), 100.0);
        if (in_square_e >= 1.0 && in_square_e <= 98.0 && in_square_n >= 1.0 && in_square_n <= 98.0) {
            char mine[8];
            std::snprintf(mine, sizeof mine, "%06u", ref.digits);
            EXPECT_STREQ(mine, digits);
            ++digits_checked;
        }
    }
    EXPECT_GT(digits_checked, 30u);
}

// A non-default ellipsoid (International 1924, scale 0.9999) against TransverseMercatorProj, which
// gives the grid from the zone's central meridian without the false easting and northing.
TEST_F(GeoGrid, MatchesTransverseMercatorProjOnANonDefaultEllipsoid) {
    geo_utm_params_set_for_tests(
        geo_utm_params_from("6378388", "297.0", "0.9999", 500000, 10000000, -177, 6, 4));
    std::mt19937 rng(1924);
    std::uniform_real_distribution<double> lat_d(-80.0, 80.0);
    std::uniform_real_distribution<double> lon_d(-180.0, 180.0);
    for (int i = 0; i < 40; ++i) {
        const double lat_in = lat_d(rng);
        const double lon_in = lon_d(rng);
        const Dm lat = to_dm(lat_in);
        const Dm lon = to_dm(lon_in);
        const bool south = lat_in < 0;
        const Utm u = convert(lat, south, lon, lon_in < 0);
        const double la = dm_value(lat, south);
        const double lo = dm_value(lon, lon_in < 0);
        SCOPED_TRACE(testing::Message() << la << " " << lo);
        char command[128];
        std::snprintf(command, sizeof command, "TransverseMercatorProj -e 6378388 1/297 -k 0.9999 -l %.1f",
                      -183.0 + 6.0 * u.zone);
        const std::string line = oracle_line(command, la, lo);
        double x = 0;
        double y = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &x, &y), 2) << line;
        EXPECT_NEAR(static_cast<double>(u.easting), std::floor(x + 500000.0), 1.0);
        EXPECT_NEAR(static_cast<double>(u.northing), std::floor(y + (south ? 10000000.0 : 0.0)), 1.0);
    }
}

TEST_F(GeoGrid, MatchesProjOnRandomPositions) {
    check_against_proj("+ellps=GRS80", 0.9996, 73);
}

TEST_F(GeoGrid, MatchesProjOnANonDefaultEllipsoid) {
    // International 1924, scale 0.9999.
    geo_utm_params_set_for_tests(
        geo_utm_params_from("6378388", "297.0", "0.9999", 500000, 10000000, -177, 6, 4));
    check_against_proj("+a=6378388 +rf=297", 0.9999, 1924);
}

TEST_F(GeoGrid, ZonesBandsAndExceptions) {
    const struct {
        const char *name;
        Dm lat;
        bool south;
        Dm lon;
        bool west;
        u32 zone;
        char band;
        s32 event;  // 0: no event expected
    } cases[] = {
        {"equator on zone 31's meridian", {0, 0, 0}, false, {3, 0, 0}, false, 31, 'N', 0},
        {"Norway", {60, 0, 0}, false, {4, 0, 0}, false, 32, 'V', 0},
        {"Svalbard 10E", {78, 0, 0}, false, {10, 0, 0}, false, 33, 'X', 0},
        {"Svalbard 7E", {78, 0, 0}, false, {7, 0, 0}, false, 31, 'X', 0},
        {"Svalbard 19E", {78, 0, 0}, false, {19, 0, 0}, false, 33, 'X', 0},
        {"Svalbard 22E", {78, 0, 0}, false, {22, 0, 0}, false, 35, 'X', 0},
        {"Svalbard 31E", {78, 0, 0}, false, {31, 0, 0}, false, 35, 'X', 0},
        {"Svalbard 34E", {78, 0, 0}, false, {34, 0, 0}, false, 37, 'X', 0},
        {"exception on whole degrees: 5 59.9999E", {60, 0, 0}, false, {5, 59, 9999}, false, 32, 'V', 0},
        {"south not excepted", {60, 0, 0}, true, {4, 0, 0}, false, 31, 'E', 0},
        {"west not excepted", {60, 0, 0}, false, {4, 0, 0}, true, 30, 'V', 0},
        {"180E is zone 1", {0, 0, 0}, false, {180, 0, 0}, false, 1, 'N', 0},
        {"180W is zone 1", {0, 0, 0}, false, {180, 0, 0}, true, 1, 'N', 0},
        {"84N", {84, 0, 0}, false, {0, 0, 0}, false, 31, 'Y', 0},
        {"83 59.9999N", {83, 59, 9999}, false, {0, 0, 0}, false, 31, 'X', 0},
        {"81S", {81, 0, 0}, true, {0, 0, 0}, false, 31, 'A', 0},
        {"80 00.0000S", {80, 0, 0}, true, {0, 0, 0}, false, 31, 'C', 0},
        {"80 00.0001S", {80, 0, 1}, true, {0, 0, 0}, false, 31, '?', GEO_EV_BAND_OUTSIDE},
        {"8 00.0000S", {8, 0, 0}, true, {0, 0, 0}, false, 31, 'M', 0},
        {"8 00.0001S", {8, 0, 1}, true, {0, 0, 0}, false, 31, 'L', 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        evlog_test_clear();
        const Utm u = convert(c.lat, c.south, c.lon, c.west);
        EXPECT_EQ(u.zone, c.zone);
        EXPECT_EQ(u.band, c.band);
        if (c.event != 0) {
            EXPECT_TRUE(evlog_test_seen(c.event));
        }
        for (s32 line : {311, 318, 321, 324, 327, 330, 333, static_cast<int>(GEO_EV_BAND_OUTSIDE)}) {
            if (line != c.event) {
                EXPECT_FALSE(evlog_test_seen(line)) << line;
            }
        }
    }
    // Zones shifted by the programmed central meridian: the exception still applies, and says so.
    evlog_test_clear();
    geo_utm_params_set_for_tests(
        geo_utm_params_from("6378137", "298.257222101", "0.9996", 500000, 10000000, -180, 6, 4));
    EXPECT_EQ(convert({60, 0, 0}, false, {4, 0, 0}, false).zone, 32u);
    EXPECT_TRUE(evlog_test_seen(311));
    geo_utm_params_set_for_tests(geo_utm_params_from(nullptr, nullptr, nullptr, 0, 0, 0, 0, 0));

    // The origin of zone 31 and the hemispheres' northings.
    Utm u = convert({0, 0, 0}, false, {3, 0, 0}, false);
    EXPECT_EQ(u.easting, 500000u);
    EXPECT_EQ(u.northing, 0u);
    EXPECT_LT(convert({0, 0, 0}, false, {0, 0, 0}, false).easting, 500000u);
    u = convert({0, 0, 100}, true, {3, 0, 0}, false);
    EXPECT_LT(u.northing, 10000000u);
    EXPECT_GT(u.northing, 9999980u);  // 0.01 minute is 18.4 m
    // 180E lies on zone 1's western edge: the same place as 180W.
    EXPECT_EQ(convert({10, 0, 0}, false, {180, 0, 0}, false).easting,
              convert({10, 0, 0}, false, {180, 0, 0}, true).easting);
}

TEST_F(GeoGrid, MgrsOfParis) {
    const Utm u = convert({48, 51, 4919}, false, {2, 17, 6698}, false);
    EXPECT_EQ(u.zone, 31u);
    EXPECT_EQ(u.band, 'U');
    EXPECT_NEAR(u.easting, 448251.0, 1.0);
    EXPECT_NEAR(u.northing, 5411932.0, 1.0);

    GridResult r{};
    r.zone = 31;
    r.band = 'U';
    r.easting = 448251;
    r.northing = 5411932;
    MgrsSquare sq{};
    geo_mgrs_square_of_result(&r, &sq);
    EXPECT_EQ(sq.zone, 31);
    EXPECT_EQ(sq.band, 'U');
    EXPECT_EQ(sq.column, 'D');
    EXPECT_EQ(sq.row, 'Q');
    EXPECT_EQ(sq.easting, 48251u);
    EXPECT_EQ(sq.northing, 11932u);
    MgrsShortRef ref{};
    geo_mgrs_of_result(&r, &ref);
    EXPECT_EQ(ref.column, 'D');
    EXPECT_EQ(ref.row, 'Q');
    EXPECT_EQ(ref.digits, 482119u);
    u32 digits = 0;
    geo_mgrs_digits(100099, 5000099, &digits);
    EXPECT_EQ(digits, 0u);  // truncated to the containing 100 m square: printed "000000"

    // Even zones shift the rows by five; zone 2's columns start at J.
    const UtmRef even = {32, 'U', 100000, 0};
    geo_mgrs_square(&even, &sq);
    EXPECT_EQ(sq.column, 'J');
    EXPECT_EQ(sq.row, 'F');

    r.band = '?';
    geo_mgrs_square_of_result(&r, &sq);
    EXPECT_EQ(sq.zone, 0);
    EXPECT_EQ(sq.band, '?');
    EXPECT_EQ(sq.column, '?');
    EXPECT_EQ(sq.row, '?');
    EXPECT_EQ(sq.easting, 0u);
    EXPECT_EQ(sq.northing, 0u);
}

TEST_F(GeoGrid, UnusableParametersFallBackToTheDefaults) {
    const struct {
        const char *name;
        const char *a, *rf, *k0;
        u16 width;
        u32 read;
        bool event;
    } cases[] = {
        {"an integer read short", "6378388", "297", "0.9999", 6, 3, false},
        {"empty semi-major axis", "", "297", "0.9999", 6, 4, true},
        {"non-numeric flattening", "6378388", "abc", "0.9999", 6, 4, true},
        {"trailing junk in the scale", "6378388", "297", "0.9x", 6, 4, true},
        {"zero scale", "6378388", "297", "0", 6, 4, true},
        {"zero zone width", "6378388", "297", "0.9999", 0, 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        evlog_test_clear();
        const UtmParams p = geo_utm_params_from(c.a, c.rf, c.k0, 400000, 0, -180, c.width, c.read);
        EXPECT_EQ(p.semi_major, GEO_UTM_DEFAULTS.semi_major);
        EXPECT_EQ(p.inverse_flattening, GEO_UTM_DEFAULTS.inverse_flattening);
        EXPECT_EQ(p.scale, GEO_UTM_DEFAULTS.scale);
        EXPECT_EQ(p.false_easting, GEO_UTM_DEFAULTS.false_easting);
        EXPECT_EQ(p.cm1, GEO_UTM_DEFAULTS.cm1);
        EXPECT_EQ(p.width, GEO_UTM_DEFAULTS.width);
        EXPECT_EQ(p.loaded, 1);
        EXPECT_EQ(evlog_test_seen(GEO_EV_BAD_PARAMETERS), c.event);
        // The fall-back converts soundly.
        geo_utm_params_set_for_tests(p);
        EXPECT_EQ(convert({0, 0, 0}, false, {3, 0, 0}, false).easting, 500000u);
    }
    const UtmParams ok = geo_utm_params_from("6378388", "297", "0.9999", 400000, 0, -180, 3, 4);
    EXPECT_EQ(ok.semi_major, 6378388.0);
    EXPECT_EQ(ok.false_easting, 400000u);
    EXPECT_EQ(ok.cm1, -180);
    EXPECT_EQ(ok.width, 3);
}

TEST_F(GeoGrid, SplitsTheFixTimeAndDate) {
    GridRequest r{};
    const u8 t[6] = {23, 59, 58, 26, 12, 16};
    std::memcpy(r.time, t, sizeof t);
    GeoDate d{1, 1, 1, 7};
    GeoTime tm{};
    geo_split_fix_time(&r, &d, &tm);
    EXPECT_EQ(tm.hour, 23);
    EXPECT_EQ(tm.minute, 59);
    EXPECT_EQ(tm.second, 58);
    EXPECT_EQ(d.day, 16);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.year, 26);
    EXPECT_EQ(d.reserved, 0u);
}

}  // namespace
