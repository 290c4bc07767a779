// tests/features/feat_geo_eval_test.cpp: the geofence's evaluation in the PERS task over zone
// tables the test hands over: the job's results and its early end, a job that waits for tables,
// more matches than the result array holds, and the membership update (entry and exit actions,
// events that hold a zone at its border, targets of overlapping zones, outputs restored by the
// first evaluation after a start).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "features/feat_geo_eval.h"
#include "features/feat_geo_events.h"
#include "features/feat_geo_tables.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

// A record of degrees (positive north or east).
GeoPosRecord rec(double degrees, bool latitude) {
    const double a = std::fabs(degrees);
    const u16 d = static_cast<u16>(a);
    const double minutes = (a - d) * 60.0;
    const u16 m = static_cast<u16>(minutes);
    const u32 f = static_cast<u32>(std::lround((minutes - m) * 10000.0));
    const u32 h = latitude ? (degrees < 0 ? 2u : GEO_HEMISPHERE_NORTH)
                           : (degrees < 0 ? 4u : GEO_HEMISPHERE_EAST);
    return GeoPosRecord{d, m, f, h};
}

s32 units(double degrees) { return static_cast<s32>(std::lround(degrees * 600000.0)); }

template <typename T>
T *heap_copy(const std::vector<T> &v) {
    T *p = static_cast<T *>(mem_alloc(static_cast<u32>(sizeof(T) * (v.empty() ? 1 : v.size()))));
    if (!v.empty()) {
        std::memcpy(static_cast<void *>(p), v.data(), sizeof(T) * v.size());
    }
    return p;
}

// Zones as rectangles {west, north, east, south} in degrees with their action ranges.
struct ZoneSpec {
    double west, north, east, south;
    GeoZoneRanges ranges;
};

void hand_over(const std::vector<ZoneSpec> &zones, const std::vector<GeoAction> &actions) {
    std::vector<GeoZoneShape> shapes;
    std::vector<GeoVertex> vertices;
    std::vector<GeoZoneRanges> ranges;
    for (const ZoneSpec &z : zones) {
        shapes.push_back(GeoZoneShape{2, static_cast<u16>(vertices.size()), GEO_SHAPE_RECTANGLE,
                                      0, 0});
        vertices.push_back(GeoVertex{units(z.west), units(z.north)});
        vertices.push_back(GeoVertex{units(z.east), units(z.south)});
        ranges.push_back(z.ranges);
    }
    geo_zone_shapes_set(static_cast<u16>(zones.size()), heap_copy(shapes),
                        static_cast<u16>(vertices.size()), heap_copy(vertices));
    geo_tables_set(static_cast<u16>(zones.size()), heap_copy(ranges), heap_copy(actions),
                   static_cast<u16>(actions.size()), heap_copy(std::vector<GeoAction>{}), 0, 0, 0,
                   0, 0);
}

std::vector<u16> g_results;
int g_done;

void done(const u16 *results, u32 n, const GeoPosRecord *, const GeoPosRecord *) {
    g_results.assign(results, results + n);
    ++g_done;
}

class GeoEvalTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        task_create(TASK_PERS, [](TaskMessage *) {});
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        geo_tables_reset_for_tests();
        geo_eval_reset_for_tests();
        geo_events_reset_for_tests();
        // A flat distance, enough for a test's few hundred metres.
        geo_events_set_distance([](GeoEventPoint a, GeoEventPoint b) {
            const double dy = (a.latitude - b.latitude) * 111000.0;
            const double dx = (a.longitude - b.longitude) * 111000.0;
            return static_cast<u64>(dx * dx + dy * dy);
        });
        g_results.clear();
        g_done = 0;
        evlog_test_clear();
    }
    void TearDown() override {
        in_pers([] {
            geo_eval_cancel();
            geo_zone_shapes_free();
            geo_tables_free();
        });
        BoardLayerTest::TearDown();
    }
    void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    // Evaluates the position with the feature's completion (the membership update).
    void at(double lat, double lon) {
        in_pers([=] {
            const GeoPosRecord lo = rec(lon, false);
            const GeoPosRecord la = rec(lat, true);
            geo_eval_start(&lo, &la, geo_point_of(&lo, &la), 1, 0, nullptr, geo_eval_done);
        });
    }
    static std::vector<u16> inside() {
        u16 z[GEO_INSIDE_MAX];
        const u32 n = geo_inside_get(z, GEO_INSIDE_MAX);
        return std::vector<u16>(z, z + n);
    }
    static std::vector<u32> kinds(const GeoAction *a, u32 n) {
        std::vector<u32> k;
        for (u32 i = 0; i < n; ++i) {
            k.push_back(a[i].kind);
        }
        return k;
    }
};

TEST_F(GeoEvalTest, TheJobFindsEveryZoneOrStopsAtTheFirst) {
    std::vector<ZoneSpec> zones;
    for (int i = 0; i < 25; ++i) {
        // Odd zones contain 48N 11E; the 180-degree rectangle (zone 24) contains 48N 180E.
        zones.push_back(i % 2 == 1 ? ZoneSpec{10.5, 48.5, 11.5, 47.5, {}}
                                   : ZoneSpec{20.0, 10.0, 21.0, 9.0, {}});
    }
    zones[24] = ZoneSpec{179.0, 49.0, -179.0, 47.0, {}};
    in_pers([&] { hand_over(zones, {}); });
    for (const u8 all : {u8{1}, u8{0}}) {
        g_done = 0;
        in_pers([=] {
            const GeoPosRecord lo = rec(11.0, false);
            const GeoPosRecord la = rec(48.0, true);
            geo_eval_start(&lo, &la, geo_point_of(&lo, &la), all, 0, nullptr, done);
        });
        EXPECT_EQ(g_done, 1);
        EXPECT_EQ(geo_eval_running(), 0);
        if (all != 0) {
            EXPECT_EQ(g_results, (std::vector<u16>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}));
        } else {
            EXPECT_EQ(g_results, (std::vector<u16>{1}));
        }
    }
    in_pers([] {
        const GeoPosRecord lo = rec(180.0, false);
        const GeoPosRecord la = rec(48.0, true);
        geo_eval_start(&lo, &la, geo_point_of(&lo, &la), 1, 0, nullptr, done);
    });
    EXPECT_EQ(g_results, (std::vector<u16>{24}));
}

TEST_F(GeoEvalTest, AJobWaitsForTablesAndKeepsAtMostFiveHundredMatches) {
    in_pers([] {
        const GeoPosRecord lo = rec(11.0, false);
        const GeoPosRecord la = rec(48.0, true);
        geo_eval_start(&lo, &la, geo_point_of(&lo, &la), 1, 7,
                       [](u16, const GeoZoneShape *, const GeoVertex *, s32, s32, u32 arg) {
                           return static_cast<u8>(arg == 7);
                       },
                       done);
    });
    EXPECT_EQ(g_done, 0);
    EXPECT_EQ(geo_eval_running(), 1);
    // 600 zones that all match the custom test.
    in_pers([] { hand_over(std::vector<ZoneSpec>(600, ZoneSpec{0, 1, 1, 0, {}}), {}); });
    EXPECT_EQ(g_done, 1);
    ASSERT_EQ(g_results.size(), 500u);
    EXPECT_EQ(g_results.back(), 499);
}

TEST_F(GeoEvalTest, MembershipTurnsEntriesAndExitsIntoActions) {
    // Zone 0 around 48N 11E (entry: output 8, request 14; exit: output 9); zones 1 and 2 lie in
    // it north of 48N (zone 1's entry: a channel target and an output; zone 2's: a channel).
    const std::vector<GeoAction> actions = {
        {8, 1, 0}, {14, 0, 0}, {9, 1, 0}, {3, 40, 1}, {8, 2, 1}, {3, 41, 2}, {19, 0, 0}};
    in_pers([&] {
        hand_over({{10.5, 48.5, 11.5, 47.5, {0, 2, 2, 1}},
                   {10.9, 48.1, 11.1, 48.0, {3, 2, 0, 0}},
                   {10.9, 48.1, 11.1, 48.0, {5, 1, 0, 0}}},
                  actions);
        geo_set_movement_threshold(500);
    });
    at(48.3, 11.3);  // inside zone 0 only
    const GeoUpdateForTests &u = geo_last_update_for_tests();
    EXPECT_EQ(inside(), (std::vector<u16>{0}));
    EXPECT_EQ(kinds(u.entry, u.entry_n), (std::vector<u32>{8, 14}));
    EXPECT_EQ(u.entered_n, 1u);

    // Into zones 1 and 2 as well: the first zone's target is chosen, zone 2 counts as outside.
    at(48.0005, 11.0);
    EXPECT_EQ(inside(), (std::vector<u16>{0, 1}));
    ASSERT_EQ(u.targets_n, 1u);
    EXPECT_EQ(u.targets[0].index, 40);
    EXPECT_EQ(u.targets[0].zone, 1);
    EXPECT_EQ(kinds(u.entry, u.entry_n), (std::vector<u32>{3, 8}));

    // Back out of zone 1 by less than the threshold: its event holds it.
    at(47.9995, 11.0);
    EXPECT_EQ(inside(), (std::vector<u16>{0, 1}));
    EXPECT_EQ(u.left_n, 0u);
    // Further than the threshold: the events expire, zone 1 is left.
    at(47.99, 11.0);
    EXPECT_EQ(inside(), (std::vector<u16>{0}));
    ASSERT_EQ(u.left_n, 1u);
    EXPECT_EQ(u.left[0], 1);
    // Out of zone 0: its exit range runs.
    at(40.0, 11.3);
    EXPECT_TRUE(inside().empty());
    EXPECT_EQ(kinds(u.exit, u.exit_n), (std::vector<u32>{9}));

    // After a start inside zone 0 (remembered), the first evaluation restores its output and
    // indication but sends no request and records no entry.
    in_pers([] {
        geo_events_clear();
        const u16 remembered[] = {0};
        geo_inside_set(remembered, 1);
        geo_set_first_evaluation(1);
    });
    in_pers([] {
        hand_over({{10.5, 48.5, 11.5, 47.5, {0, 3, 0, 0}}}, {{8, 1, 0}, {14, 0, 0}, {19, 0, 0}});
    });
    at(48.3, 11.3);
    EXPECT_EQ(kinds(u.entry, u.entry_n), (std::vector<u32>{8, 19}));
    EXPECT_EQ(u.entered_n, 0u);
    at(48.3001, 11.3);  // no second restore
    EXPECT_EQ(u.entry_n, 0u);
}

TEST_F(GeoEvalTest, TheInsideListKeepsTheFirstTwentyZones) {
    in_pers([] {
        hand_over(std::vector<ZoneSpec>(21, ZoneSpec{10.5, 48.5, 11.5, 47.5, {}}), {});
    });
    at(48.0, 11.0);
    std::vector<u16> first20;
    for (u16 i = 0; i < 20; ++i) {
        first20.push_back(i);
    }
    EXPECT_EQ(inside(), first20);
}

}  // namespace
