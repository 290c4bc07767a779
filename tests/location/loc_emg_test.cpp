// tests/location/loc_emg_test.cpp: the emergency state of the location side: the indications
// 0x1CFA with their kinds and unit, the services ended on every stop, the toggle, and the report
// the location reports send when the emergency ends (its start holds every report).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "features/feat_persinit.h"
#include "features/feat_power.h"
#include "location/loc_emg.h"
#include "location/loc_trigger.h"
#include "location/locrep_sched.h"
#include "radio_hw/audio_gates.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

std::vector<u32> g_heard;       // the start-up listeners' values
std::vector<u32> g_start_stop;  // the start/stop callback's arguments
u32 g_services_ended;
std::vector<u32> g_reports;

void client_report(const LocationReportRequest *request, const GpsFix *) {
    g_reports.push_back(request->reasons);
    locrep_post_report_result(LOCREP_RESULT_SENT);
}
const LocationReportClient kClient{client_report, nullptr, nullptr};

class LocEmgTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        feat_shutdown_test_reset();
        feat_persinit_reset_for_tests();
        loc_trigger_reset_for_tests();
        loc_trigger_init();
        locrep_service_reset_for_tests();
        loc_emg_reset_for_tests();
        g_heard.clear();
        g_start_stop.clear();
        g_services_ended = 0;
        g_reports.clear();
        feat_persinit_add_listener([](u32 v) { g_heard.push_back(v); });
        loc_emg_register([](u32 start) { g_start_stop.push_back(start); }, nullptr, nullptr);
        loc_emg_set_services({.end_active_on_event = [](u32 e) { g_services_ended += e == 19 ? 1 : 100; },
                              .emergency_stop = [] { g_services_ended += 1000; }});
    }
    void TearDown() override {
        loc_emg_reset_for_tests();
        locrep_service_reset_for_tests();
        loc_trigger_reset_for_tests();
        feat_persinit_reset_for_tests();
        UiEngineTest::TearDown();
    }
    static std::vector<u32> kinds() {
        std::vector<u32> out;
        for (const Bytes &m : sent(pers_, LOC_EMG_MSG_STATE)) {
            EXPECT_EQ(m.size(), LOC_EMG_STATE_BYTES);
            out.push_back(be32(m, 12));
        }
        return out;
    }
};

TEST_F(LocEmgTest, IndicationsByKindAndTheServicesEndedOnEveryStop) {
    loc_emg_state_event(0, nullptr);
    loc_emg_state_event(0, nullptr);  // already active: nothing
    EXPECT_EQ(loc_emg_is_active(), 1);
    const UnitRecord unit{0x123456, 5, "Alpha"};
    loc_emg_state_event(4, &unit);  // a unit request: no change of state
    EXPECT_EQ(loc_emg_is_active(), 1);
    loc_emg_state_event(3, &unit);
    EXPECT_EQ(loc_emg_is_active(), 0);
    EXPECT_EQ(g_services_ended, 1001u);
    loc_emg_state_event(1, nullptr);  // not active: the services end, no indication
    EXPECT_EQ(g_services_ended, 2002u);
    run();
    EXPECT_EQ(kinds(), (std::vector<u32>{0, 4, 3}));
    const Bytes ended = sent(pers_, LOC_EMG_MSG_STATE)[2];
    EXPECT_EQ(be32(ended, 16), 0x123456u);
    EXPECT_EQ(ended[20], 5);
    EXPECT_EQ(std::memcmp(ended.data() + 21, "Alpha", 5), 0);
    EXPECT_EQ(g_heard, (std::vector<u32>{7, 7, 9}));

    // The toggle starts through the callback, and ends an active emergency with kind 2.
    loc_emg_post_toggle();
    run();
    EXPECT_EQ(g_start_stop, (std::vector<u32>{1}));
    loc_emg_state_event(0, nullptr);
    loc_emg_stop_if_active();
    EXPECT_EQ(g_start_stop, (std::vector<u32>{1, 0}));
    loc_emg_post_toggle();
    run();
    EXPECT_EQ(kinds().back(), 2u);
    EXPECT_EQ(loc_emg_is_active(), 0);
}

// Without a programmed selector the route is (0, 1): the headset does not carry the audio, and the
// route event names the audio configuration that carries path 1 (none here: 3) with the path.
TEST_F(LocEmgTest, TheAudioRouteTellsTheHeadsetAndTheRouteEventTheConfigurationOfThePath) {
    static std::vector<u32> told;
    told.clear();
    loc_emg_set_services({.headset_audio_up = [] { return u32{1}; },
                          .set_headset_route = [](u32 flag) { told.push_back(100 + flag); },
                          .route_event = [](u32 kind, u32 route) {
                              told.push_back(kind);
                              told.push_back(route);
                          }});
    task_create(TASK_CP, [](TaskMessage *) {});  // held: the audio layer's part is not run here
    loc_emg_audio_route();
    EXPECT_EQ(told, (std::vector<u32>{100, audio_find_config(1), 1}));
    EXPECT_EQ(audio_find_config(1), AUDIO_CONFIG_DEFAULT);
}

TEST_F(LocEmgTest, TheEmergencyHoldsReportsAndItsEndSendsOne) {
    locrep_init();
    LocationReportProfile p{};
    p.on_emergency = 1;
    p.without_fix = 1;
    ASSERT_EQ(locrep_apply_profile(&p), 1);
    ASSERT_EQ(locrep_register_client(&kClient), 1);
    feat_persinit_notify(2);
    run();
    loc_emg_state_event(0, nullptr);
    locrep_post_report_request(LOCREP_REASON_API);
    run();
    EXPECT_TRUE(g_reports.empty());
    loc_emg_state_event(1, nullptr);
    run();
    EXPECT_EQ(g_reports, (std::vector<u32>{LOCREP_REASON_EMERGENCY | LOCREP_REASON_API}));
}

}  // namespace

namespace {

// The emergency audio route of each selector, with and without a headset link and the
// accessory's sense byte 3.
TEST(LocEmgRoute, EachSelectorGivesItsRouteAndAudioPath) {
    struct Case {
        u32 selector;
        u8 headset, accessory;
        u32 route, path;
    } cases[] = {
        {0, 1, 1, 0, 1}, {1, 0, 0, 1, 2}, {2, 1, 0, 2, 1}, {3, 0, 0, 3, 1}, {4, 0, 1, 4, 6},
        {5, 0, 1, 1, 2}, {5, 0, 0, 0, 1}, {5, 1, 0, 6, 5}, {5, 1, 1, 1, 2},
        {6, 0, 1, 1, 2}, {6, 0, 0, 0, 1}, {6, 1, 0, 6, 5}, {6, 1, 1, 6, 5},
        {7, 1, 1, 7, 1}, {200, 0, 0, 200, 1},
    };
    for (const Case &c : cases) {
        const LocEmgRoute r = loc_emg_route_for(c.selector, c.headset, c.accessory);
        EXPECT_EQ(r.route, c.route) << c.selector << "/" << int{c.headset} << "/" << int{c.accessory};
        EXPECT_EQ(r.path, c.path) << c.selector << "/" << int{c.headset} << "/" << int{c.accessory};
    }
}

}  // namespace
