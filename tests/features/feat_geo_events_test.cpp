// tests/features/feat_geo_events_test.cpp: the geofence's zone events (kept, marked, replaced
// oldest first, expired by the movement threshold, exported and restored) and its list helpers
// (the 50-action limit, the sorted inside list of at most 20 zones).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "features/feat_geo_events.h"
#include "location/gps_geo.h"
#include "tests/board/board_layer_fixture.h"

namespace {

// A record of degrees (positive north or east) as the location service keeps it.
LocPosRecord rec(double degrees, bool latitude) {
    const double a = degrees < 0 ? -degrees : degrees;
    const u16 d = static_cast<u16>(a);
    const double minutes = (a - d) * 60.0;
    const u16 m = static_cast<u16>(minutes);
    const u32 f = static_cast<u32>((minutes - m) * 10000.0 + 0.5);
    const u32 h = latitude ? (degrees < 0 ? GPS_SOUTH : GPS_NORTH) : (degrees < 0 ? GPS_WEST : GPS_EAST);
    return LocPosRecord{d, m, f, h};
}

// The board layer only for the event log.
class GeoEventsTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        geo_events_reset_for_tests();
        geo_events_set_distance([](GeoEventPoint a, GeoEventPoint b) {
            return loc_pos_distance(GeoPoint{a.latitude, a.longitude},
                                    GeoPoint{b.latitude, b.longitude});
        });
    }
    // The location service's conversion of the two records.
    static GeoEventPoint point(double lat, double lon) {
        const LocPosRecord la = rec(lat, true);
        const LocPosRecord lo = rec(lon, false);
        const GeoPoint p = loc_pos_to_float(&la, &lo);
        return GeoEventPoint{p.latitude, p.longitude};
    }
    void add(u16 zone, double lat, double lon) { geo_event_add(zone, point(lat, lon)); }
    void expire(double lat, double lon) { geo_events_expire(point(lat, lon)); }
};

TEST_F(GeoEventsTest, EventsAreKeptMarkedAndReplacedOldestFirst) {
    add(3, 48.0, 11.0);
    add(3, 48.0, 11.0);  // the same zone and place: kept once
    EXPECT_EQ(geo_events_count(), 1u);
    add(3, 48.001, 11.0);  // another place: a second event
    EXPECT_EQ(geo_events_count(), 2u);
    GeoZoneEvent e = *geo_event_at(0);
    geo_event_record(&e, 1);
    EXPECT_EQ(geo_event_at(0)->executed, 1);
    GeoZoneEvent other = e;
    other.zone = 9;
    geo_event_record(&other, 1);  // no match with flag 1: nothing added
    EXPECT_EQ(geo_events_count(), 2u);
    EXPECT_FALSE(geo_zone_has_event(9));
    for (u16 z = 10; z < 28; ++z) {
        add(z, 48.0, 11.0);
    }
    EXPECT_EQ(geo_events_count(), 20u);
    add(28, 48.0, 11.0);  // the 21st: the oldest (zone 3's first) goes
    EXPECT_EQ(geo_events_count(), 20u);
    EXPECT_EQ(geo_event_at(0)->zone, 3);
    EXPECT_EQ(geo_event_at(0)->executed, 0);
    EXPECT_TRUE(geo_zone_has_event(28));
    // Only executed events are exported; a restore takes them back.
    GeoZoneEvent out[GEO_EVENTS_MAX];
    geo_event_record(geo_event_at(5), 1);
    ASSERT_EQ(geo_events_export(out, GEO_EVENTS_MAX), 1u);
    EXPECT_EQ(out[0].zone, geo_event_at(5)->zone);
    geo_events_restore(out, 1);
    EXPECT_EQ(geo_events_count(), 1u);
    EXPECT_EQ(geo_event_at(0)->executed, 1);
}

TEST_F(GeoEventsTest, EventsExpireOnceTheRadioHasMovedTheThreshold) {
    // The programmed maximum, 0x1261C metres, squared needs 64 bits.
    geo_set_movement_threshold(0x1261C);
    EXPECT_EQ(geo_movement_threshold_sq(), u64{0x1261C} * 0x1261C);
    geo_set_movement_threshold(100);
    add(1, 48.0, 11.0);
    add(2, 48.002, 11.0);
    expire(48.0005, 11.0);  // 56 m from the first, 167 m from the second
    ASSERT_EQ(geo_events_count(), 1u);
    EXPECT_EQ(geo_event_at(0)->zone, 1);
    expire(48.0, 11.002);  // 149 m east (at 48 degrees north)
    EXPECT_EQ(geo_events_count(), 0u);
    // Without the location service's distance nothing is within the threshold.
    geo_events_set_distance(nullptr);
    add(1, 48.0, 11.0);
    expire(48.0, 11.0);
    EXPECT_EQ(geo_events_count(), 0u);
    // Without a threshold every event expires at once.
    geo_set_movement_threshold(0);
    add(1, 48.0, 11.0);
    expire(48.0, 11.0);
    EXPECT_EQ(geo_events_count(), 0u);
}

TEST_F(GeoEventsTest, ActionRangesStopAtFifty) {
    u16 list[GEO_ACTIONS_MAX];
    u32 n = 0;
    EXPECT_EQ(geo_range_append(100, 30, list, &n), 1);
    EXPECT_EQ(geo_range_append(200, 20, list, &n), 1);
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(list[29], 129);
    EXPECT_EQ(list[30], 200);
    evlog_test_clear();
    EXPECT_EQ(geo_range_append(300, 1, list, &n), 0);
    EXPECT_EQ(n, 50u);
    EXPECT_TRUE(evlog_test_seen(GEO_EVLOG_ACTIONS_FULL));
}

TEST_F(GeoEventsTest, TheInsideListHoldsTheFirstTwentyZonesAscending) {
    std::vector<u16> zones;
    for (u16 z = 21; z >= 1; --z) {
        zones.push_back(static_cast<u16>(z * 3));
    }
    zones.push_back(9);  // a repeat
    u16 out[GEO_INSIDE_MAX];
    u32 count = 0;
    geo_zone_filter(zones.data(), static_cast<u32>(zones.size()), out, &count);
    ASSERT_EQ(count, 20u);
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(out[i], 3 * (i + 1));
    }
}

}  // namespace
