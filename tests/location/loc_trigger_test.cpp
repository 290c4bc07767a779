// tests/location/loc_trigger_test.cpp: the position triggers against fixes built from RMC and GGA
// sentences in simulated time: the handle and table rules, and one table of scenarios for the
// fix, usable-change, distance, stationary, speed, altitude and heading events with their rate
// limit and re-arm options, and the receiver lost and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "location/gps_fix.h"
#include "location/gps_geo.h"
#include "location/loc_trigger.h"
#include "location/nmea.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

std::vector<LocTriggerEvent> g_events;
void keep(const LocTriggerEvent *e) { g_events.push_back(*e); }

// One second of the receiver: an RMC and, unless left out, a GGA of the same time.
struct Second {
    double lat;  // degrees north
    double lon;  // degrees east
    double knots;
    double course;
    double altitude;
    bool gga = true;
    bool silent = false;  // nothing this second; the no-data period runs out
};

std::string ddmm(double degrees, int width) {
    const double a = degrees < 0 ? -degrees : degrees;
    const int d = static_cast<int>(a);
    char out[32];
    std::snprintf(out, sizeof out, "%0*d%07.4f", width, d, (a - d) * 60.0);
    return out;
}

class LocTriggerTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        gps_fix_reset_for_tests();
        nmea_reset_for_tests();
        loc_trigger_reset_for_tests();
        gps_fix_start(0, 0, 0, 0);
        g_events.clear();
        clock_s_ = 0;
    }
    void TearDown() override {
        loc_trigger_reset_for_tests();
        gps_fix_reset_for_tests();
        nmea_reset_for_tests();
        UiEngineTest::TearDown();
    }

    // One second later, the sentences of s; the events bits fired in this second (ORed).
    u32 second(const Second &s) {
        g_events.clear();
        advance_ms(1000);
        run();
        if (s.silent) {
            return fired();
        }
        ++clock_s_;
        char hms[16];
        std::snprintf(hms, sizeof hms, "12%02d%02d", (clock_s_ / 60) % 60, clock_s_ % 60);
        const std::string lat = ddmm(s.lat, 2) + (s.lat < 0 ? ",S" : ",N");
        const std::string lon = ddmm(s.lon, 3) + (s.lon < 0 ? ",W" : ",E");
        char rmc[160];
        std::snprintf(rmc, sizeof rmc, "$GPRMC,%s,A,%s,%s,%05.1f,%05.1f,150624,,", hms,
                      lat.c_str(), lon.c_str(), s.knots, s.course);
        gps_process_sentence(GPS_KIND_RMC, rmc);
        if (s.gga) {
            char gga[160];
            std::snprintf(gga, sizeof gga, "$GPGGA,%s,%s,%s,1,08,0.9,%.1f,M,46.9,M,,", hms,
                          lat.c_str(), lon.c_str(), s.altitude);
            gps_process_sentence(GPS_KIND_GGA, gga);
        }
        run();
        return fired();
    }
    static u32 fired() {
        u32 bits = 0;
        for (const auto &e : g_events) {
            bits |= e.events;
        }
        return bits;
    }
    int clock_s_ = 0;
};

TEST_F(LocTriggerTest, HandlesWrapAndSkipHandlesInUseAndTheTableGrowsByTwo) {
    const u16 first = loc_trigger_open(keep, LOC_EVT_FIX, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(loc_trigger_capacity(), 2);
    // Handles 2..65535 are issued and closed again; the next wraps past 0 and the busy 1.
    for (u32 h = 2; h <= 0xFFFF; ++h) {
        const u16 got = loc_trigger_open(keep, 0, 0);
        ASSERT_EQ(got, h);
        loc_trigger_close(got);
    }
    const u16 b = loc_trigger_open(keep, LOC_EVT_FIX, 0);
    EXPECT_EQ(b, 2);
    const u16 c = loc_trigger_open(keep, LOC_EVT_FIX, 0);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(loc_trigger_capacity(), 4);
    EXPECT_EQ(loc_trigger_count(), 3);
    loc_trigger_close(first);
    loc_trigger_close(0);       // nothing
    loc_trigger_close(0x1234);  // not in the table: nothing
    EXPECT_EQ(loc_trigger_count(), 2);
    EXPECT_EQ(loc_trigger_set_distance(first, 5), 0);
    EXPECT_EQ(loc_trigger_set_distance(0, 5), 0);
    EXPECT_EQ(loc_trigger_set_distance(c, 5), 1);
    // The remaining records keep their handles and order (the RMC and the GGA each evaluate).
    second({48, 11, 0, 0, 500});
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[0].handle, b);
    EXPECT_EQ(g_events[1].handle, c);
}

TEST_F(LocTriggerTest, SettersBeforeTheTableExistsFail) {
    EXPECT_EQ(loc_trigger_set_flags(1, LOC_EVT_FIX), 0);
    loc_trigger_close(1);
    EXPECT_EQ(loc_trigger_evaluate_all(), 0u);
}

struct TriggerSetup {
    u32 events;
    u32 options;
    u64 distance_m;
    u32 stationary_s;
    u16 speed_kn;
    u16 altitude_m;
    u16 heading_deg;
    u32 interval_ms;
    u32 limited;
};

struct Scenario {
    const char *name;
    TriggerSetup setup;
    std::vector<std::pair<Second, u32>> seconds;  // each second and the bits it fires
};

constexpr u32 REF = LOC_EVT_REFERENCE;
constexpr u32 FIX = LOC_EVT_FIX;
constexpr double kLat = 48.0;
constexpr double kLon = 11.0;
// 0.001 degree of latitude is about 111 m.
constexpr double kStep = 0.001;

TEST_F(LocTriggerTest, EventsOfOneTrigger) {
    const std::vector<Scenario> scenarios = {
        {"a fix rate-limited to 3 s; the usable change is not limited and restarts the interval",
         {FIX | LOC_EVT_USABLE_CHANGE, 0, 0, 0, 0, 0, 0, 3000, FIX},
         {{{kLat, kLon, 0, 0, 500}, FIX | LOC_EVT_USABLE_CHANGE},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, FIX},
          {{kLat, kLon, 0, 0, 500}, 0}}},
        {"needing the GGA part: an RMC alone is unusable",
         {FIX | LOC_EVT_USABLE_CHANGE, LOC_NEED_GGA, 0, 0, 0, 0, 0, 0, 0},
         {{{kLat, kLon, 0, 0, 500}, FIX | LOC_EVT_USABLE_CHANGE},
          // The GGA of up to 2 s before still merges into the fix.
          {{kLat, kLon, 0, 0, 500, false}, FIX},
          {{kLat, kLon, 0, 0, 500, false}, FIX},
          {{kLat, kLon, 0, 0, 500, false}, LOC_EVT_USABLE_CHANGE},
          {{kLat, kLon, 0, 0, 500}, FIX | LOC_EVT_USABLE_CHANGE}}},
        {"distance 300 m without re-arm fires once",
         {REF | LOC_EVT_DISTANCE, 0, 300, 0, 0, 0, 0, 0, 0},
         {{{kLat, kLon, 0, 0, 500}, REF},
          {{kLat + 2 * kStep, kLon, 0, 0, 500}, 0},
          {{kLat + 3 * kStep, kLon, 0, 0, 500}, LOC_EVT_DISTANCE},
          {{kLat + 9 * kStep, kLon, 0, 0, 500}, 0}}},
        {"distance 300 m re-armed from the new position",
         {REF | LOC_EVT_DISTANCE | LOC_REARM_DISTANCE, 0, 300, 0, 0, 0, 0, 0, 0},
         {{{kLat, kLon, 0, 0, 500}, REF},
          {{kLat + 3 * kStep, kLon, 0, 0, 500}, LOC_EVT_DISTANCE},
          {{kLat + 5 * kStep, kLon, 0, 0, 500}, 0},
          {{kLat + 6 * kStep, kLon, 0, 0, 500}, LOC_EVT_DISTANCE}}},
        {"distance rate-limited to 5 s is not tested within the interval",
         {REF | LOC_EVT_DISTANCE | LOC_REARM_DISTANCE, 0, 100, 0, 0, 0, 0, 5000,
          LOC_EVT_DISTANCE},
         {{{kLat, kLon, 0, 0, 500}, REF},
          {{kLat + 2 * kStep, kLon, 0, 0, 500}, 0},
          {{kLat + 4 * kStep, kLon, 0, 0, 500}, 0},
          {{kLat + 6 * kStep, kLon, 0, 0, 500}, 0},
          {{kLat + 8 * kStep, kLon, 0, 0, 500}, 0},
          {{kLat + 10 * kStep, kLon, 0, 0, 500}, LOC_EVT_DISTANCE}}},
        {"stationary 3 s: not before the speed once exceeded 1 knot; exactly 1 knot keeps the "
         "period",
         {LOC_EVT_STATIONARY, 0, 0, 3, 0, 0, 0, 0, 0},
         {{{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 5, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 1, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, LOC_EVT_STATIONARY},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 1, 0, 500}, 0},
          {{kLat, kLon, 2, 0, 500}, 0},
          {{kLat, kLon, 1, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, LOC_EVT_STATIONARY}}},
        {"speed change 10 kn re-armed",
         {REF | LOC_EVT_SPEED | LOC_REARM_SPEED, 0, 0, 0, 10, 0, 0, 0, 0},
         {{{kLat, kLon, 20, 0, 500}, REF},
          {{kLat, kLon, 29.9, 0, 500}, 0},
          {{kLat, kLon, 10, 0, 500}, LOC_EVT_SPEED},
          {{kLat, kLon, 1, 0, 500}, 0},
          {{kLat, kLon, 0, 0, 500}, LOC_EVT_SPEED}}},
        {"altitude change 50 m (rounded at the tenths) without re-arm",
         {REF | LOC_EVT_ALTITUDE, 0, 0, 0, 0, 50, 0, 0, 0},
         {{{kLat, kLon, 0, 0, -10.4}, REF},
          {{kLat, kLon, 0, 0, 39.4}, 0},
          {{kLat, kLon, 0, 0, 39.5}, LOC_EVT_ALTITUDE},
          {{kLat, kLon, 0, 0, 500}, 0}}},
        {"a negative altitude rounds away from zero at the tenths: -10.6 is -11",
         {REF | LOC_EVT_ALTITUDE, 0, 0, 0, 0, 50, 0, 0, 0},
         {{{kLat, kLon, 0, 0, -10.6}, REF}, {{kLat, kLon, 0, 0, 39.4}, LOC_EVT_ALTITUDE}}},
        {"heading change 30 degrees across north; nothing at 1 knot",
         {REF | LOC_EVT_HEADING | LOC_REARM_HEADING, 0, 0, 0, 0, 0, 30, 0, 0},
         {{{kLat, kLon, 10, 350, 500}, REF},
          {{kLat, kLon, 10, 10, 500}, 0},
          {{kLat, kLon, 1, 40, 500}, 0},
          {{kLat, kLon, 10, 19.5, 500}, LOC_EVT_HEADING},
          {{kLat, kLon, 10, 200, 500}, LOC_EVT_HEADING},
          {{kLat, kLon, 10, 229.4, 500}, 0}}},
        {"a zero threshold fires on every usable fix while the reference is re-armed",
         {REF | LOC_EVT_SPEED | LOC_REARM_SPEED, 0, 0, 0, 0, 0, 0, 0, 0},
         {{{kLat, kLon, 3, 0, 500}, REF | LOC_EVT_SPEED},
          {{kLat, kLon, 3, 0, 500}, LOC_EVT_SPEED}}},
    };
    for (const Scenario &sc : scenarios) {
        SCOPED_TRACE(sc.name);
        loc_trigger_reset_for_tests();
        gps_fix_reset_for_tests();
        gps_fix_start(0, 0, 0, 0);
        const TriggerSetup &s = sc.setup;
        const u16 h = loc_trigger_open(keep, s.events, s.options);
        EXPECT_EQ(loc_trigger_set_distance(h, s.distance_m), 1);
        loc_trigger_set_stationary_time(h, s.stationary_s);
        loc_trigger_set_speed_change(h, s.speed_kn);
        loc_trigger_set_altitude_change(h, s.altitude_m);
        loc_trigger_set_heading_change(h, s.heading_deg);
        loc_trigger_set_interval(h, s.interval_ms, s.limited);
        int i = 0;
        for (const auto &[sec, bits] : sc.seconds) {
            SCOPED_TRACE(i++);
            EXPECT_EQ(second(sec) & ~static_cast<u32>(LOC_EVT_RECEIVER_BACK), bits);
        }
        loc_trigger_close(h);
    }
}

TEST_F(LocTriggerTest, TheReceiverFallsSilentAndComesBack) {
    gps_fix_reset_for_tests();
    gps_fix_start(3000, 0, 0, 0);
    const u16 h = loc_trigger_open(
        keep, FIX | LOC_EVT_RECEIVER_LOST | LOC_EVT_RECEIVER_BACK | LOC_EVT_USABLE_CHANGE, 0);
    EXPECT_NE(h, 0);
    // The first evaluation reports the receiver back, since none was delivering before.
    EXPECT_EQ(second({kLat, kLon, 0, 0, 500}),
              FIX | LOC_EVT_RECEIVER_BACK | LOC_EVT_USABLE_CHANGE);
    EXPECT_EQ(second({kLat, kLon, 0, 0, 500}), FIX);
    u32 bits = 0;
    for (int s = 0; s < 6; ++s) {
        bits |= second(Second{0, 0, 0, 0, 0, true, true});
    }
    EXPECT_EQ(bits, LOC_EVT_RECEIVER_LOST | LOC_EVT_USABLE_CHANGE);  // once, and no fix
    EXPECT_EQ(second({kLat, kLon, 0, 0, 500}),
              FIX | LOC_EVT_RECEIVER_BACK | LOC_EVT_USABLE_CHANGE);
}

}  // namespace
