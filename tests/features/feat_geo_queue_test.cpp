// tests/features/feat_geo_queue_test.cpp: the geofence's action queue in the PERS task in
// simulated time: adding (repeats, the full queue with its event), the runner (target runs and
// their hold, remembered zones, unknown kinds), the target hand-over and the immediate actions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "features/feat_geo.h"
#include "features/feat_geo_events.h"
#include "features/feat_geo_feature.h"
#include "features/feat_geo_queue.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

const GeoPosRecord kLon{11, 30, 0, GEO_HEMISPHERE_EAST};
const GeoPosRecord kLat{48, 15, 0, GEO_HEMISPHERE_NORTH};

std::vector<GeoSelectionRecord> g_selections;
std::vector<std::pair<u32, u8>> g_outputs;
std::vector<std::vector<u8>> g_pers;

class GeoQueueTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        g_pers.clear();
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        geo_queue_reset_for_tests();
        geo_events_reset_for_tests();
        geo_remembered_clear();
        g_selections.clear();
        g_outputs.clear();
        evlog_test_clear();
        in_pers([] {
            geo_queue_init();
            geo_target_set_callback_now(
                [](const GeoSelectionRecord *s) { g_selections.push_back(*s); });
            geo_set_output_hook([](u32 line, u8 on) { g_outputs.emplace_back(line, on); });
        });
    }
    void TearDown() override {
        in_pers([] { geo_queue_free(); });
        geo_queue_reset_for_tests();
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void add(u32 kind, u16 index, u16 zone = 0, u32 hold = 0) {
        in_pers([=] {
            const GeoAction a{kind, index, zone};
            geo_queue_add(&a, hold, &kLon, &kLat);
        });
    }
};

TEST_F(GeoQueueTest, RepeatsAndAFullQueue) {
    add(3, 7);
    add(3, 7);  // the same target again: one entry
    add(14, 1);
    add(14, 1);  // the same request again: two entries
    EXPECT_EQ(geo_queue_count(), 3u);
    for (u16 i = 0; i < 27; ++i) {
        add(13, i);
    }
    EXPECT_EQ(geo_queue_count(), 30u);
    EXPECT_FALSE(evlog_test_seen(GEO_EVLOG_QUEUE_FULL));
    add(15, 99);  // replaces the 30th, with an event
    EXPECT_EQ(geo_queue_count(), 30u);
    EXPECT_EQ(geo_queue_get(29)->kind, 15u);
    EXPECT_EQ(geo_queue_get(29)->index, 99);
    EXPECT_EQ(geo_queue_get(28)->index, 25);
    EXPECT_TRUE(evlog_test_seen(GEO_EVLOG_QUEUE_FULL));
    EXPECT_EQ(geo_queue_get(30)->zone, GEO_ZONE_NONE);
    EXPECT_EQ(geo_queue_get(1)->sequence, 1);
}

TEST_F(GeoQueueTest, TargetRunsAreHandedOverAndHeld) {
    // Three kind-5 targets become one record of three ids.
    in_pers([] {
        const GeoAction run5[] = {{5, 10, 2}, {5, 11, 2}, {5, 12, 2}, {3, 4, 2}};
        for (const GeoAction &a : run5) {
            geo_queue_add(&a, GEO_TARGET_HOLD_MS, &kLon, &kLat);
        }
        geo_queue_run();
    });
    ASSERT_EQ(g_selections.size(), 1u);
    EXPECT_EQ(g_selections[0].kind_code, 4u);
    ASSERT_EQ(g_selections[0].count, 3);
    EXPECT_EQ(g_selections[0].ids[2], 12);
    EXPECT_EQ(geo_queue_count(), 2u);  // the run's head holds for 700 ms
    advance_ms(720);                    // the 710 ms timer runs the queue again
    run();
    // The run is dropped whole, never handed over again shorter; the channel target follows.
    ASSERT_EQ(g_selections.size(), 2u);
    EXPECT_EQ(g_selections[1].kind_code, 2u);
    EXPECT_EQ(g_selections[1].ids[0], 4);
    EXPECT_EQ(geo_saved_channel(), 4);

    // The same target twice: the second returns 0 without the callback; forced it calls it but
    // still returns 0.
    in_pers([] {
        GeoTargetRecord r = geo_current_target_copy();
        EXPECT_EQ(geo_target_apply(&r, 0), 0);
        EXPECT_EQ(geo_target_apply(&r, 1), 0);
    });
    EXPECT_EQ(g_selections.size(), 3u);
}

TEST_F(GeoQueueTest, RememberedZonesAndUnknownKinds) {
    in_pers([] {
        geo_event_add(4, geo_event_point_of(&kLon, &kLat));
        const GeoAction a[] = {{GEO_KIND_ENTER, 0, 4}, {GEO_KIND_ENTER, 0, 6},
                               {GEO_KIND_LEAVE, 0, 6}, {40, 0, 0}};
        for (const GeoAction &x : a) {
            geo_queue_add(&x, 0, &kLon, &kLat);
        }
        geo_queue_run();
    });
    EXPECT_EQ(geo_queue_count(), 0u);
    u16 zones[GEO_INSIDE_MAX];
    ASSERT_EQ(geo_remembered_zones(zones, GEO_INSIDE_MAX), 1u);
    EXPECT_EQ(zones[0], 4);
    EXPECT_EQ(geo_event_at(0)->executed, 1);  // the event of zone 4 at that position
    EXPECT_TRUE(evlog_test_seen(GEO_EVLOG_QUEUE_KIND));
}

TEST_F(GeoQueueTest, ImmediateActions) {
    in_pers([] {
        const GeoAction a[] = {{7, 5, 0},  {7, 6, 0},  {6, 0, 0},  {8, 65, 0}, {9, 66, 0},
                               {8, 0, 0},  {11, 0, 0}, {21, 3, 0}, {23, 0, 0}, {14, 0, 0}};
        geo_actions_run(a, sizeof a / sizeof a[0]);
    });
    // Kind 7 index 5 switches line 49 off, index 6 is skipped; line code 0 is not passed.
    EXPECT_EQ(g_outputs, (std::vector<std::pair<u32, u8>>{{49, 0}, {13, 1}, {65, 1}}));
    std::vector<std::pair<u16, u32>> notices;
    for (const auto &m : g_pers) {
        u16 id = 0;
        std::memcpy(&id, m.data() + 2, 2);
        u32 value = 0;
        std::memcpy(&value, m.data() + 12, m.size() >= 16 ? 4 : 1);
        notices.emplace_back(id, id == GEO_MSG_NOTICE_1C5E ? (value & 0xFF) : value);
    }
    EXPECT_EQ(notices, (std::vector<std::pair<u16, u32>>{
                           {GEO_MSG_NOTICE_1C5E, 1}, {GEO_MSG_NOTICE_1D65, 5}, {GEO_MSG_NOTICE_1D65, 1}}));
    EXPECT_EQ(geo_queue_count(), 0u);
}

}  // namespace
