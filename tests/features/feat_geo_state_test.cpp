// tests/features/feat_geo_state_test.cpp: the geofence's zone state (results from the geofence
// and the serial command, reports, the held result's expiry, the record's bytes) and its switch
// (events, pause and resume, the input line, the automatic resume) in the PERS task in
// simulated time over a configuration the test writes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "features/feat_geo_feature.h"
#include "features/feat_geo_state.h"
#include "features/feat_geo_tables.h"
#include "features/feat_pers.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

std::map<u32, u32> g_fields;
const GeoConfigReader kReader = {
    [] { return u8{1}; },
    [](u32) { return u16{0}; },
    [](u32 id, u16) {
        auto it = g_fields.find(id);
        return it == g_fields.end() ? 0u : it->second;
    },
};

struct Sent {
    u16 id;
    std::vector<u8> bytes;
};
std::vector<Sent> g_pers;

class GeoStateTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        g_pers.clear();
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.push_back(Sent{m->id, std::vector<u8>(b, b + m->length)});
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        geo_tables_reset_for_tests();
        geo_state_reset_for_tests();
        geo_feature_reset_for_tests();
        geo_set_config_reader(&kReader);
        g_fields.clear();
        evlog_test_clear();
    }
    void TearDown() override {
        geo_tables_reset_for_tests();
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    // The zone reports sent since the last call: {reason, kind, on}.
    static std::vector<std::vector<u32>> reports() {
        std::vector<std::vector<u32>> out;
        for (const Sent &s : g_pers) {
            if (s.id == GEO_MSG_ZONE_REPORT) {
                u32 reason = 0, kind = 0;
                std::memcpy(&reason, s.bytes.data() + GEO_REPORT_AT_REASON, 4);
                std::memcpy(&kind, s.bytes.data() + GEO_REPORT_AT_KIND, 4);
                out.push_back({reason, kind, s.bytes[GEO_REPORT_AT_ON]});
            }
        }
        g_pers.clear();
        return out;
    }
};

TEST_F(GeoStateTest, BitsReverseInsideEachByte) {
    EXPECT_EQ(bits_reverse_bytes16(0x0102), 0x8040);
    EXPECT_EQ(bits_reverse_bytes16(0xF00F), 0x0FF0);
}

TEST_F(GeoStateTest, TheRecordKeepsItsLayout) {
    GeoZoneRecord r{};
    r.kind = 3;
    r.count = 2;
    r.values[0] = 0x0102;
    r.values[1] = 0x0304;
    u8 image[GEO_ZONE_RECORD_BYTES];
    geo_zone_record_encode(&r, image);
    EXPECT_EQ(std::vector<u8>(image, image + 10),
              (std::vector<u8>{0, 0, 0, 3, 2, 0, 0x01, 0x02, 0x03, 0x04}));
    image[3] = 9;   // no zone has kind 9
    image[4] = 30;  // more values than a record holds
    GeoZoneRecord back{};
    geo_zone_record_decode(image, &back);
    EXPECT_EQ(back.kind, 0u);
    EXPECT_EQ(back.count, 20);
}

TEST_F(GeoStateTest, ResultsAreReportedOnceAndExpire) {
    g_fields = {{GEO_F_SWITCH_ENABLED, 1}, {GEO_F_MODE, 1}, {GEO_F_ZONE_HOLD, 10}};
    in_pers([] {
        feat_timer_feature_init();
        geo_switch_start();
    });
    reports();
    // A channel target (code 2) with its ids: kind 2 reported with the switch on.
    in_pers([] {
        GeoSelectionRecord s{};
        s.kind_code = 2;
        s.count = 1;
        s.ids[0] = 40;
        geo_zone_on_target(&s);
        geo_zone_on_target(&s);  // the same result again: nothing new
    });
    EXPECT_EQ(reports(), (std::vector<std::vector<u32>>{{2, 2, 1}}));
    EXPECT_EQ(geo_zone_state().values[0], 40);
    // The serial command's single result.
    in_pers([] { geo_zone_on_single(1, 0x77); });
    EXPECT_EQ(reports(), (std::vector<std::vector<u32>>{{2, 4, 1}}));
    // A cleared result runs the zone timer; its expiry reports kind 8 and clears the state.
    in_pers([] { geo_zone_set(0, 0, nullptr); });
    advance_ms(10100);
    run();
    EXPECT_EQ(reports(), (std::vector<std::vector<u32>>{{2, 8, 1}}));
    EXPECT_EQ(geo_zone_state().kind, 0u);
    EXPECT_EQ(geo_zone_state().count, 0);
    EXPECT_EQ(geo_zone_state().values[0], 0xFFFF);
    EXPECT_EQ(geo_zone_not_expired(), 0);
}

TEST_F(GeoStateTest, WithoutAHoldTimeTheZoneTimerNeverRuns) {
    g_fields = {{GEO_F_SWITCH_ENABLED, 1}, {GEO_F_MODE, 1}};
    in_pers([] {
        feat_timer_feature_init();
        geo_switch_start();
        geo_zone_set(3, 0, nullptr);
        geo_zone_set(0, 0, nullptr);
    });
    advance_ms(100000);
    run();
    EXPECT_EQ(geo_zone_not_expired(), 1);
}

TEST_F(GeoStateTest, TheSwitchFollowsEventsPausesAndTheInputLine) {
    g_fields = {{GEO_F_SWITCH_ENABLED, 1}, {GEO_F_SWITCH_PERIOD, 60}};
    in_pers([] {
        feat_timer_feature_init();
        geo_switch_start();
    });
    EXPECT_EQ(geo_switch_is_on(), 1);  // NV item 15 unreadable: on
    // Event 0 switches off while the level is 2 (no zone result yet); the automatic resume
    // brings it back after 60 s.
    in_pers([] { feat_timer_feature_event(0); });
    EXPECT_EQ(geo_switch_is_on(), 0);
    advance_ms(60100);
    run();
    EXPECT_EQ(geo_switch_is_on(), 1);
    // At level 1 (zone kinds 6 and 7) event 0 leaves it on.
    in_pers([] {
        geo_switch_set_level(1);
        feat_timer_feature_event(0);
    });
    EXPECT_EQ(geo_switch_is_on(), 1);
    // Event 2 switches off and pauses: no automatic resume until resume(1).
    in_pers([] { feat_timer_feature_event(2); });
    advance_ms(120000);
    run();
    EXPECT_EQ(geo_switch_is_on(), 0);
    EXPECT_EQ(geo_switch_is_paused(), 1);
    in_pers([] { geo_switch_resume(0); });
    EXPECT_EQ(geo_switch_is_on(), 0);
    in_pers([] { geo_switch_resume(1); });
    EXPECT_EQ(geo_switch_is_on(), 1);
    // An input-line request for off holds across the resume timer and reports its value.
    g_pers.clear();
    in_pers([] { geo_switch_post_input(0, 0x1234); });
    EXPECT_EQ(geo_switch_is_on(), 0);
    bool reported = false;
    for (const Sent &s : g_pers) {
        if (s.id == GEO_MSG_SWITCH_OFF) {
            u16 v = 0;
            std::memcpy(&v, s.bytes.data() + 8, 2);
            reported = v == 0x1234;
        }
    }
    EXPECT_TRUE(reported);
    in_pers([] { feat_timer_feature_event(1); });
    advance_ms(120000);
    run();
    EXPECT_EQ(geo_switch_is_on(), 0);
    in_pers([] { geo_switch_post_input(1, 0xFFFF); });
    EXPECT_EQ(geo_switch_is_on(), 1);
}

TEST_F(GeoStateTest, WithoutAResumePeriodTheSwitchStaysOff) {
    g_fields = {{GEO_F_SWITCH_ENABLED, 1}};
    in_pers([] {
        feat_timer_feature_init();
        geo_switch_start();
        feat_timer_feature_event(1);
    });
    advance_ms(600000);
    run();
    EXPECT_EQ(geo_switch_is_on(), 0);
}

// A programmed action's restart starts the switch again as at start-up (a paused switch with a
// resume period comes back on); a disabled feature stays as it is.
TEST_F(GeoStateTest, ARestartStartsTheSwitchAgainOnlyWhenEnabled) {
    for (const u32 enabled : {1u, 0u}) {
        g_fields = {{GEO_F_SWITCH_ENABLED, enabled}, {GEO_F_SWITCH_PERIOD, 60}};
        in_pers([] {
            feat_timer_feature_init();
            geo_switch_start();
            feat_timer_feature_event(2);
        });
        const u8 before = geo_switch_is_on();
        in_pers([] { feat_timer_feature_restart(0); });
        EXPECT_EQ(geo_switch_is_on(), enabled != 0 ? 1 : before) << enabled;
    }
}

}  // namespace
