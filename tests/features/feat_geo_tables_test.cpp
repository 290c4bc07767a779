// tests/features/feat_geo_tables_test.cpp: the geofence's zone-table loader in the PERS task over
// a configuration the test writes: pages of ten records, the shapes and radii, the marking of
// actions with their zone, the added defaults of kinds 16 and 5, the unsupported codes, the mode,
// and a configuration closed while loading.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "features/feat_geo.h"
#include "features/feat_geo_events.h"
#include "features/feat_geo_tables.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"

namespace {

// The configuration: field id and instance to value; record counts; open until a number of
// open() questions has been answered.
struct Config {
    std::map<std::pair<u32, u16>, u32> fields;
    std::map<u32, u16> counts;
    int open_answers = 1 << 30;
};
Config g_cfg;

const GeoConfigReader kReader = {
    [] {
        if (g_cfg.open_answers <= 0) {
            return u8{0};
        }
        --g_cfg.open_answers;
        return u8{1};
    },
    [](u32 id) {
        auto it = g_cfg.counts.find(id);
        return it == g_cfg.counts.end() ? u16{0} : it->second;
    },
    [](u32 id, u16 instance) {
        auto it = g_cfg.fields.find({id, instance});
        return it == g_cfg.fields.end() ? 0u : it->second;
    },
};

struct Page {
    u32 table;
    u16 first, end;
    bool operator==(const Page &) const = default;
};
std::vector<Page> g_pages;
int g_done;

void set(u32 id, u16 instance, u32 value) { g_cfg.fields[{id, instance}] = value; }

// A zone with its shape, vertices from first_vertex and the two action ranges.
void zone(u16 i, u32 shape, u16 first_vertex, u16 vertices, u16 entry_first, u16 entry_n,
          u16 exit_first = 0, u16 exit_n = 0) {
    set(GEO_F_ZONE_SHAPE, i, shape);
    set(GEO_F_ZONE_FIRST_VERTEX, i, first_vertex);
    set(GEO_F_ZONE_VERTICES, i, vertices);
    set(GEO_F_ZONE_FIRST_START, i, entry_first);
    set(GEO_F_ZONE_FIRST_COUNT, i, entry_n);
    set(GEO_F_ZONE_SECOND_START, i, exit_first);
    set(GEO_F_ZONE_SECOND_COUNT, i, exit_n);
}

// The board layer with the PERS task, which runs the test's calls.
class GeoTablesTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        task_create(TASK_PERS, [](TaskMessage *) {});
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        g_cfg = Config{};
        g_pages.clear();
        g_done = 0;
        geo_tables_reset_for_tests();
        geo_events_reset_for_tests();
        geo_set_config_reader(&kReader);
        geo_load_set_page_observer_for_tests(
            [](u32 table, u16 first, u16 end) { g_pages.push_back(Page{table, first, end}); });
        evlog_test_clear();
    }
    void TearDown() override {
        post_call_to_task(TASK_PERS, [] {
            geo_load_cancel();
            geo_zone_shapes_free();
            geo_tables_free();
        });
        run();
        geo_tables_reset_for_tests();
        BoardLayerTest::TearDown();
    }
    void load() {
        post_call_to_task(TASK_PERS, [] { geo_load_start([] { ++g_done; }); });
        run();
    }
};

TEST_F(GeoTablesTest, TwentyFiveZonesLoadInPagesOfTenAndAreHandedOver) {
    g_cfg.counts = {{GEO_F_ZONE_COUNT, 25}, {GEO_F_VERTEX_COUNT, 12},
                    {GEO_F_ACTION_COUNT, 3}, {GEO_F_DEFAULT_COUNT, 1}};
    for (u16 i = 0; i < 25; ++i) {
        zone(i, 0, 0, 3, 0, 0);
    }
    zone(3, 2, 0, 1, 0, 2, 1, 2);  // a circle; action 1 lies in both of its ranges
    zone(7, 0, 0, 3, 2, 1);        // action 2 is zone 7's
    set(GEO_F_ZONE_RADIUS, 3, 2000);  // 100 km
    for (u16 v = 0; v < 12; ++v) {
        set(GEO_F_VERTEX_X, v, static_cast<u32>(-108000000 + v));
        set(GEO_F_VERTEX_Y, v, v * 10u);
    }
    set(GEO_F_ACTION_CODE, 0, 3);
    set(GEO_F_ACTION_CODE, 1, 17);
    set(GEO_F_ACTION_INDEX, 1, 5);
    set(GEO_F_ACTION_CODE, 2, 7);
    set(GEO_F_DEFAULT_CODE, 0, 4);
    set(GEO_F_DEFAULT_INDEX, 0, 9);
    set(GEO_F_HANDSHAKE_HOLD, 0, 7);
    set(GEO_F_REQUEST_HOLD, 0, 3);
    set(GEO_F_THRESHOLD, 0, 0x1261C);
    set(GEO_F_KEEP_DEFAULT, 0, 1);
    load();

    EXPECT_EQ(g_done, 1);
    EXPECT_EQ(geo_load_running(), 0);
    EXPECT_EQ(g_pages, (std::vector<Page>{{0, 0, 10}, {0, 10, 20}, {0, 20, 25}, {1, 0, 3},
                                          {2, 0, 10}, {2, 10, 12}}));
    const GeoTables &t = geo_tables();
    ASSERT_NE(t.shapes, nullptr);
    EXPECT_EQ(t.zone_count, 25);
    EXPECT_EQ(t.vertex_count, 12);
    EXPECT_EQ(t.shapes[3].shape, GEO_SHAPE_CIRCLE);
    EXPECT_EQ(t.shapes[3].radius, 100000u);
    EXPECT_EQ(t.shapes[3].radius_sq, u64{100000} * 100000);  // beyond 32 bits
    EXPECT_EQ(t.vertices[11].x, -108000000 + 11);
    EXPECT_EQ(t.vertices[11].y, 110);
    ASSERT_EQ(t.action_count, 3);
    EXPECT_EQ(t.actions[0].kind, 3u);
    EXPECT_EQ(t.actions[0].zone, 3);
    EXPECT_EQ(t.actions[1].kind, 8u);
    EXPECT_EQ(t.actions[1].index, 5);
    EXPECT_EQ(t.actions[2].kind, 10u);
    EXPECT_EQ(t.actions[2].zone, 7);
    EXPECT_EQ(t.ranges[3].second_start, 1);
    EXPECT_EQ(t.ranges[3].second_count, 2);
    ASSERT_EQ(t.default_count, 1);
    EXPECT_EQ(t.defaults[0].kind, 4u);
    EXPECT_EQ(t.defaults[0].index, 9);
    EXPECT_EQ(t.defaults[0].zone, GEO_ZONE_NONE);
    EXPECT_EQ(t.keep_default, 1);
    EXPECT_EQ(geo_hold_time_ms(), 7000u);
    EXPECT_EQ(geo_request_hold_ms(), 15000u);
    EXPECT_EQ(geo_movement_threshold_sq(), u64{0x1261C} * 0x1261C);
    EXPECT_EQ(geo_mode(), 1u);
}

TEST_F(GeoTablesTest, ShapesDefaultsAndCodesFollowTheConfiguration) {
    struct Case {
        u32 code;        // the zone's one action code
        u16 index;
        u32 default_code;  // 0: no default configured
        u32 shape_in;
        u32 shape_kept;
        std::vector<std::pair<u32, u16>> defaults;  // {kind, index}
        u8 kind5, kind16, indication;
        s32 event;  // 0: none expected
    };
    const Case cases[] = {
        // A kind-16 action with index 7 adds the default {16, 4}; with index 4 it does not.
        {14, 7, 0, 0, 0, {{16, 4}}, 0, 1, 0, 0},
        {14, 4, 0, 4, 0, {}, 0, 0, 0, 0},
        // A configured kind-16 default sets the flag and adds nothing.
        {3, 0, 14, 3, 3, {{16, 2}}, 0, 1, 0, 0},
        // No configured code gives kind 5 (code 5 is kind 6): no {5, 0xFFFF} default.
        {5, 1, 5, 1, 1, {{6, 2}}, 0, 0, 0, 0},
        // Indication kinds 19 and 20; unsupported codes.
        {15, 0, 0, 9, 0, {}, 0, 0, 1, 0},
        {10, 0, 0, 0, 0, {}, 0, 0, 0, GEO_EVLOG_CODE_UNSUPPORTED},
        {11, 0, 0, 0, 0, {}, 0, 0, 0, GEO_EVLOG_CODE_11},
        {99, 0, 0, 0, 0, {}, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code * 100 + c.default_code);
        g_cfg = Config{};
        g_cfg.counts = {{GEO_F_ZONE_COUNT, 1}, {GEO_F_VERTEX_COUNT, 3}, {GEO_F_ACTION_COUNT, 1},
                        {GEO_F_DEFAULT_COUNT, c.default_code != 0 ? u16{1} : u16{0}}};
        zone(0, c.shape_in, 0, 3, 0, 1);
        set(GEO_F_ACTION_CODE, 0, c.code);
        set(GEO_F_ACTION_INDEX, 0, c.index);
        if (c.default_code != 0) {
            set(GEO_F_DEFAULT_CODE, 0, c.default_code);
            set(GEO_F_DEFAULT_INDEX, 0, 2);
        }
        evlog_test_clear();
        load();
        const GeoTables &t = geo_tables();
        EXPECT_EQ(t.shapes[0].shape, c.shape_kept);
        std::vector<std::pair<u32, u16>> defaults;
        for (u16 i = 0; i < t.default_count; ++i) {
            defaults.emplace_back(t.defaults[i].kind, t.defaults[i].index);
        }
        EXPECT_EQ(defaults, c.defaults);
        EXPECT_EQ(t.kind5, c.kind5);
        EXPECT_EQ(t.kind16, c.kind16);
        EXPECT_EQ(t.indication, c.indication);
        if (c.event != 0) {
            EXPECT_TRUE(evlog_test_seen(c.event));
        }
    }
}

TEST_F(GeoTablesTest, ModeNeedsZonesUnlessSelected) {
    struct Case {
        u32 selection;
        u16 zones;
        u32 mode;
    };
    for (const Case c : {Case{1, 0, 2}, Case{0, 0, 0}, Case{0, 4, 1}, Case{2, 4, 0}}) {
        geo_tables_reset_for_tests();
        geo_set_config_reader(&kReader);
        g_cfg = Config{};
        g_cfg.counts = {{GEO_F_ZONE_COUNT, c.zones}};
        set(GEO_F_MODE, 0, c.selection);
        EXPECT_EQ(geo_mode(), c.mode) << c.selection << " " << c.zones;
        EXPECT_EQ(geo_zone_count(), c.zones);
    }
}

TEST_F(GeoTablesTest, NothingLoadsWithoutVerticesAndAClosedConfigurationEndsTheLoad) {
    g_cfg.counts = {{GEO_F_ZONE_COUNT, 25}, {GEO_F_ACTION_COUNT, 40}};
    zone(0, 0, 0, 3, 30, 20);  // a range beyond the action records
    load();
    EXPECT_EQ(g_done, 0);
    EXPECT_TRUE(g_pages.empty());
    EXPECT_EQ(geo_tables().shapes, nullptr);

    g_cfg.counts[GEO_F_VERTEX_COUNT] = 3;
    g_cfg.open_answers = 4;  // the first two pages, then closed
    load();
    EXPECT_EQ(g_done, 0);
    EXPECT_EQ(geo_load_running(), 0);
    EXPECT_EQ(geo_tables().shapes, nullptr);
    EXPECT_TRUE(evlog_test_seen(GEO_EVLOG_DB_CLOSED));

    g_cfg.open_answers = 1 << 30;
    load();  // loaded again from the start; the range is marked only where actions exist
    EXPECT_EQ(g_done, 1);
    const GeoTables &t = geo_tables();
    ASSERT_EQ(t.action_count, 40);
    EXPECT_EQ(t.actions[29].zone, GEO_ZONE_NONE);
    EXPECT_EQ(t.actions[39].zone, 0);
}

}  // namespace
