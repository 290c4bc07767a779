// tests/features/feat_geo_feature_test.cpp: the geofence feature in the PERS task in simulated
// time over a configuration the test writes: the persistent record's bytes, a start that loads
// the zones and opens the trigger, positions within the dead band, a fix during an evaluation,
// the save at power-down and a restart inside a remembered zone, and the restore of the last
// target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "features/feat_geo.h"
#include "features/feat_geo_events.h"
#include "features/feat_geo_feature.h"
#include "features/feat_geo_queue.h"
#include "features/feat_geo_tables.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

struct Config {
    std::map<std::pair<u32, u16>, u32> fields;
    std::map<u32, u16> counts;
};
Config g_cfg;
const GeoConfigReader kReader = {
    [] { return u8{1}; },
    [](u32 id) {
        auto it = g_cfg.counts.find(id);
        return it == g_cfg.counts.end() ? u16{0} : it->second;
    },
    [](u32 id, u16 instance) {
        auto it = g_cfg.fields.find({id, instance});
        return it == g_cfg.fields.end() ? 0u : it->second;
    },
};

u16 g_trigger_open;
std::vector<GeoSelectionRecord> g_selections;
std::vector<std::pair<u32, u8>> g_outputs;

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

// One rectangle zone around 48N 11E: entry actions output 8 on (line 20) and a channel target
// 40; exit action output 9 (line 20 off).
void program_one_zone() {
    g_cfg.counts = {{GEO_F_ZONE_COUNT, 1}, {GEO_F_VERTEX_COUNT, 2}, {GEO_F_ACTION_COUNT, 3}};
    g_cfg.fields = {
        {{GEO_F_ZONE_SHAPE, 0}, 1},        {{GEO_F_ZONE_VERTICES, 0}, 2},
        {{GEO_F_ZONE_FIRST_COUNT, 0}, 2},  {{GEO_F_ZONE_SECOND_START, 0}, 2},
        {{GEO_F_ZONE_SECOND_COUNT, 0}, 1},
        {{GEO_F_VERTEX_X, 0}, static_cast<u32>(units(10.5))},
        {{GEO_F_VERTEX_Y, 0}, static_cast<u32>(units(48.5))},
        {{GEO_F_VERTEX_X, 1}, static_cast<u32>(units(11.5))},
        {{GEO_F_VERTEX_Y, 1}, static_cast<u32>(units(47.5))},
        {{GEO_F_ACTION_CODE, 0}, 17},      {{GEO_F_ACTION_INDEX, 0}, 20},   // output on
        {{GEO_F_ACTION_CODE, 1}, 3},       {{GEO_F_ACTION_INDEX, 1}, 40},   // channel 40
        {{GEO_F_ACTION_CODE, 2}, 18},      {{GEO_F_ACTION_INDEX, 2}, 20},   // output off
        {{GEO_F_THRESHOLD, 0}, 50},
    };
}

class GeoFeatureTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        // PERS, and BUSY_BEE for the idle-time deferral while PERS has messages waiting.
        for (u32 t : {TASK_PERS, TASK_BUSY_BEE}) {
            task_create(t, [](TaskMessage *) {});
            task_resume(t);
        }
        run();
        for (u32 t : {TASK_PERS, TASK_BUSY_BEE}) {
            task_release(t);
        }
        run();
        geo_reset_for_tests();
        geo_tables_reset_for_tests();
        geo_eval_reset_for_tests();
        geo_events_reset_for_tests();
        geo_queue_reset_for_tests();
        geo_req_reset_for_tests();
        geo_feature_reset_for_tests();
        geo_set_config_reader(&kReader);
        g_cfg = Config{};
        g_trigger_open = 0;
        g_selections.clear();
        g_outputs.clear();
        static const GeoTriggerOps ops = {[] {
                                              g_trigger_open = 7;
                                              return u16{7};
                                          },
                                          [](u16) { g_trigger_open = 0; }};
        geo_set_trigger_ops(&ops);
        geo_events_set_distance([](GeoEventPoint a, GeoEventPoint b) {
            const double dy = (a.latitude - b.latitude) * 111000.0;
            const double dx = (a.longitude - b.longitude) * 111000.0;
            return static_cast<u64>(dx * dx + dy * dy);
        });
        evlog_test_clear();
    }
    void TearDown() override {
        in_pers([] { geo_feature_stop(); });
        geo_feature_reset_for_tests();
        geo_tables_reset_for_tests();
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void start(u32 restore = 0) {
        in_pers([=] {
            geo_target_set_callback_now(
                [](const GeoSelectionRecord *s) { g_selections.push_back(*s); });
            geo_set_output_hook([](u32 line, u8 on) { g_outputs.emplace_back(line, on); });
            geo_feature_start(restore, 0, 1);
        });
    }
    static void fix(double lat, double lon, u8 valid = 1) {
        GeoFix f{};
        f.events = 1;
        f.valid = valid;
        f.longitude = rec(lon, false);
        f.latitude = rec(lat, true);
        geo_fix_post(&f);
        run();
    }
    static std::vector<u8> saved() {
        std::vector<u8> image(GEO_RECORD_BYTES);
        in_pers([&] { geo_save(nullptr); });
        geo_record_encode(&geo_record(), image.data());
        return image;
    }
};

TEST_F(GeoFeatureTest, TheRecordKeepsItsLayout) {
    GeoRecord r{};
    r.target_kind = 3;
    r.target_first_id = 0x0102;
    r.longitude = GeoPosRecord{11, 30, 0x1234, 3};
    r.latitude = GeoPosRecord{48, 15, 0x5678, 1};
    r.zone_count = 2;
    r.zones[0] = 5;
    r.zones[1] = 0x0A0B;
    r.event_count = 1;
    r.events[0] = GeoZoneEvent{7, {}, 1.0f, -2.0f, 1, {}};
    u8 image[GEO_RECORD_BYTES];
    geo_record_encode(&r, image);
    const std::vector<std::pair<u32, std::vector<u8>>> fixed = {
        {0, {0, 0, 0, 3, 0x01, 0x02, 0x01, 0xF6}},        // kind, first id, 502
        {8, {0, 11, 0, 30, 0, 0, 0x12, 0x34, 0, 0, 0, 3}},  // longitude record
        {20, {0, 48, 0, 15, 0, 0, 0x56, 0x78, 0, 0, 0, 1}},
        {32, {0, 5, 0x0A, 0x0B}},
        {72, {0, 2}},
        {76, {0, 7, 0, 0, 0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}},  // zone 7, 1.0, -2.0
        {316, {0, 1}},
    };
    for (const auto &[at, bytes] : fixed) {
        EXPECT_EQ(std::vector<u8>(image + at, image + at + bytes.size()), bytes) << at;
    }
    GeoRecord back{};
    geo_record_decode(image, &back);
    EXPECT_EQ(back.target_first_id, 0x0102);
    EXPECT_EQ(back.zones[1], 0x0A0B);
    EXPECT_EQ(back.events[0].longitude, -2.0f);
    EXPECT_EQ(back.events[0].executed, 1);
    // Counts beyond twenty are clamped when read.
    image[317] = 99;
    image[73] = 99;
    geo_record_decode(image, &back);
    EXPECT_EQ(back.event_count, 20);
    EXPECT_EQ(back.zone_count, 20);
}

TEST_F(GeoFeatureTest, PositionsAreEvaluatedOneAtATimeOutsideTheDeadBand) {
    program_one_zone();
    start();
    EXPECT_EQ(g_trigger_open, 7);
    fix(48.0, 11.0);
    EXPECT_EQ(geo_evaluations_for_tests(), 1u);
    EXPECT_EQ(g_outputs, (std::vector<std::pair<u32, u8>>{{20, 1}}));
    // The empty target when the tables were loaded and again when the position became valid,
    // then the zone's channel.
    ASSERT_EQ(g_selections.size(), 3u);
    EXPECT_EQ(g_selections[0].count, 0);
    EXPECT_EQ(g_selections[2].kind_code, 2u);
    EXPECT_EQ(g_selections[2].ids[0], 40);
    // Five units away: no evaluation.
    GeoFix f{};
    f.events = 1;
    f.valid = 1;
    f.longitude = rec(11.0, false);
    f.latitude = rec(48.0, true);
    f.latitude.fraction += 5;
    geo_fix_post(&f);
    run();
    EXPECT_EQ(geo_evaluations_for_tests(), 1u);
    // A fix that carries only the reference event evaluates nothing.
    f.events = GEO_FIX_REFERENCE_ONLY;
    f.latitude.degrees = 40;
    geo_fix_post(&f);
    run();
    EXPECT_EQ(geo_evaluations_for_tests(), 1u);
    // Out of the zone while the queue still holds the target: one more evaluation follows once
    // the queue has drained, with the latest position, and runs the exit action.
    fix(41.0, 11.0);
    fix(40.0, 11.0);
    EXPECT_EQ(geo_evaluations_for_tests(), 1u);
    advance_ms(1000);
    run();
    EXPECT_EQ(geo_evaluations_for_tests(), 2u);
    EXPECT_EQ(g_outputs.back(), (std::pair<u32, u8>{20, 0}));
    // Not valid: the empty target is handed over.
    fix(40.0, 11.0, 0);
    EXPECT_EQ(g_selections.back().kind_code, 5u);
    EXPECT_EQ(g_selections.back().count, 0);
}

TEST_F(GeoFeatureTest, ARestartInsideARememberedZoneDoesNotRepeatItsEntry) {
    program_one_zone();
    start();
    fix(48.0, 11.0);
    advance_ms(1000);  // the target's hold is over; the queue's enter entry has run
    run();
    const std::vector<u8> image = saved();
    EXPECT_EQ(image[72 + 1], 1);  // one remembered zone
    EXPECT_EQ(image[0 + 3], 3);   // the channel target
    EXPECT_EQ(image[4 + 1], 40);
    EXPECT_EQ(geo_shutting_down(), 1);

    // Power cycle: the feature starts again with the stored record.
    geo_feature_reset_for_tests();
    geo_eval_reset_for_tests();
    geo_queue_reset_for_tests();
    geo_events_reset_for_tests();
    geo_record_load_for_tests(image.data());
    static const GeoTriggerOps ops = {[] { return u16{7}; }, [](u16) {}};
    geo_set_trigger_ops(&ops);
    g_outputs.clear();
    g_selections.clear();
    start();
    // The restored channel is handed over once the tables are loaded.
    ASSERT_EQ(g_selections.size(), 1u);
    EXPECT_EQ(g_selections[0].kind_code, 2u);
    EXPECT_EQ(g_selections[0].ids[0], 40);
    fix(48.001, 11.0);
    // Only the output line is restored; the valid position hands the restored channel over
    // once more, and the zone's same target is not handed over again.
    EXPECT_EQ(g_outputs, (std::vector<std::pair<u32, u8>>{{20, 1}}));
    ASSERT_EQ(g_selections.size(), 2u);
    EXPECT_EQ(g_selections[1].ids[0], 40);
}

TEST_F(GeoFeatureTest, TheLastTargetIsRestoredByItsKind) {
    struct Case {
        u32 kind;
        u32 restore;
        bool restored;
    };
    for (const Case c : {Case{3, 0, true}, Case{3, 1, false}, Case{2, 1, true}, Case{2, 0, false},
                         Case{5, 0, false}}) {
        program_one_zone();
        GeoRecord r{};
        r.target_kind = c.kind;
        r.target_first_id = 9;
        u8 image[GEO_RECORD_BYTES];
        geo_record_encode(&r, image);
        geo_feature_reset_for_tests();
        geo_record_load_for_tests(image);
        in_pers([=] { geo_feature_start(c.restore, 0, 1); });
        u32 kind = 0;
        u16 id = 0;
        geo_target_current(&kind, &id);
        EXPECT_EQ(kind, c.restored ? c.kind : 0u) << c.kind << " " << c.restore;
        in_pers([] { geo_feature_stop(); });
    }
}

}  // namespace
