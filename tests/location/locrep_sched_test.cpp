// tests/location/locrep_sched_test.cpp: the location-report service in simulated time: the
// profile's speed-dependent distance table and its interval floor, the periodic reports with the
// client's results and their retries, the report a client never ends, the minimum spacing that an
// emergency passes, the emergency hold, and the readiness the application interface asks.
#include <gtest/gtest.h>

#include <vector>

#include "features/feat_persinit.h"
#include "features/feat_power.h"
#include "location/gps_fix.h"
#include "location/loc_input.h"
#include "location/loc_trigger.h"
#include "location/locrep_sched.h"
#include "runtime/timer.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

struct Seen {
    u64 at_ms;
    u32 reasons;
    u32 context;
};
std::vector<Seen> g_reports;
u32 g_auto_result = LOCREP_RESULT_SENT;  // what the client answers; LOCREP_RESULT_PENDING: nothing
u32 g_emergency_done;

void client_report(const LocationReportRequest *request, const GpsFix *) {
    g_reports.push_back({sys_time_ms(), request->reasons, request->context});
    if (g_auto_result != LOCREP_RESULT_PENDING) {
        locrep_post_report_result(g_auto_result);
    }
}
const LocationReportClient kClient{client_report, nullptr, nullptr};

class LocrepSchedTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        feat_shutdown_test_reset();
        feat_persinit_reset_for_tests();
        loc_trigger_reset_for_tests();
        loc_trigger_init();
        locrep_service_reset_for_tests();
        g_reports.clear();
        g_auto_result = LOCREP_RESULT_SENT;
        g_emergency_done = 0;
        evlog_test_clear();
        locrep_init();
        start_ = sys_time_ms();
    }
    void TearDown() override {
        locrep_service_reset_for_tests();
        loc_trigger_reset_for_tests();
        feat_persinit_reset_for_tests();
        UiEngineTest::TearDown();
    }
    // A profile that reports without a fix (the receiver is not started here).
    static LocationReportProfile profile(u32 interval_s) {
        LocationReportProfile p{};
        p.interval_s = interval_s;
        p.without_fix = 1;
        p.on_emergency = 1;
        return p;
    }
    void arm(const LocationReportProfile &p) {
        ASSERT_EQ(locrep_apply_profile(&p), 1);
        ASSERT_EQ(locrep_register_client(&kClient), 1);
        feat_persinit_notify(2);  // the channel is in place: ready
        run();
    }
    void wait_ms(u64 ms) {
        for (u64 t = 0; t < ms; t += 100) {
            advance_ms(100);
            run();
        }
    }
    // Report times relative to the start, in whole seconds.
    std::vector<u64> report_seconds() const {
        std::vector<u64> out;
        for (const Seen &s : g_reports) {
            out.push_back((s.at_ms - start_ + 500) / 1000);
        }
        return out;
    }
    u64 start_ = 0;
};

TEST_F(LocrepSchedTest, TheDistanceTableFromThePairs) {
    struct Case {
        std::vector<std::pair<u32, u32>> pairs;  // knots, metres
        u32 count;
        std::vector<std::pair<u32, u32>> at;  // knots -> metres
    };
    const Case cases[] = {
        // 0, 50 and 100 km/h with 100, 500 and 1,000 m.
        {{{0, 100}, {26, 500}, {53, 1000}}, 3, {{0, 100}, {26, 500}, {40, 759}, {53, 1000}, {90, 1000}}},
        // A second pair of speed 0 ends the list: one constant distance.
        {{{10, 200}, {0, 900}, {40, 900}}, 1, {{0, 200}, {10, 200}, {60, 200}}},
        // Falling speeds leave no distance reports.
        {{{30, 100}, {10, 500}}, 0, {{0, 0}, {20, 0}}},
        // A distance of 0 ends the list.
        {{{0, 0}, {10, 500}}, 0, {{5, 0}}},
    };
    for (const Case &c : cases) {
        LocationReportProfile p{};
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            p.pairs[i][0] = c.pairs[i].first;
            p.pairs[i][1] = c.pairs[i].second;
        }
        ASSERT_EQ(locrep_apply_profile(&p), 1);
        EXPECT_EQ(locrep_service_view().distance_count, c.count) << c.pairs.size();
        for (const auto &[knots, metres] : c.at) {
            const u32 got = locrep_distance_for_speed(knots);
            EXPECT_NEAR(got, metres, 1) << knots << " kn, " << c.pairs.size() << " pairs";
        }
        // The speed trigger exists exactly while there is a distance at speed 0.
        EXPECT_EQ(locrep_service_view().speed_trigger != 0, locrep_distance_for_speed(0) != 0);
    }
    EXPECT_TRUE(evlog_test_seen(LOCREP_EVLOG_PWL));
}

TEST_F(LocrepSchedTest, ProgrammedValuesTheRadioCannotUseAreRecordedNotFatal) {
    // A talker selection the receiver does not know keeps the receiver's mode.
    LocationReportProfile p = profile(0xFFFFFFFF);  // the longest interval: no overflow
    p.talker = 7;
    p.min_spacing_s = 0xFFFFFFFF;
    arm(p);
    EXPECT_TRUE(evlog_test_seen(LOCREP_EVLOG_TALKER));
    EXPECT_GT(locrep_service_view().periodic_remaining_ms, 4'000'000'000u);
    locrep_post_report_request(LOCREP_REASON_API);
    run();
    locrep_post_report_request(LOCREP_REASON_HEADING);
    run();
    ASSERT_EQ(g_reports.size(), 1u);  // the second waits for the spacing
    EXPECT_GT(locrep_service_view().report_remaining_ms, 4'000'000'000u);
}

TEST_F(LocrepSchedTest, PeriodicReportsEveryIntervalAndTheFloorOfFiveSeconds) {
    arm(profile(10));
    wait_ms(35000);
    EXPECT_EQ(report_seconds(), (std::vector<u64>{10, 20, 30}));
    for (const Seen &s : g_reports) {
        EXPECT_EQ(s.reasons, LOCREP_REASON_PERIODIC);
        EXPECT_EQ(s.context, 8u);
    }
    // Each report tells the PERS task its reasons.
    const auto told = sent(pers_, LOCREP_MSG_REPORT_SENT);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(host_u32(told[0], 8), LOCREP_REASON_PERIODIC);

    // An interval of 3 s runs as 5 s.
    g_reports.clear();
    start_ = sys_time_ms();
    const LocationReportProfile fast = profile(3);
    ASSERT_EQ(locrep_apply_profile(&fast), 1);
    EXPECT_TRUE(evlog_test_seen(LOCREP_EVLOG_INTERVAL_RAISED));
    wait_ms(11000);
    EXPECT_EQ(report_seconds(), (std::vector<u64>{5, 10}));
}

TEST_F(LocrepSchedTest, ResultsBusyAndRefusedRetryAndAReportNeverEndedTimesOut) {
    // Busy: again after 2 s.
    g_auto_result = LOCREP_RESULT_BUSY;
    arm(profile(0));
    locrep_post_report_request(LOCREP_REASON_API);
    run();
    wait_ms(4500);
    EXPECT_EQ(report_seconds(), (std::vector<u64>{0, 2, 4}));

    // Refused: one retry after 15 s, then the reasons wait without a timer.
    g_auto_result = LOCREP_RESULT_REFUSED;
    wait_ms(2000);  // the busy retry at 6 s is refused
    g_reports.clear();
    wait_ms(40000);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(locrep_service_view().pending, LOCREP_REASON_API);
    EXPECT_EQ(locrep_service_view().report_remaining_ms, 0u);

    // A report the client never ends is given up after the time-out; the next goes then.
    g_auto_result = LOCREP_RESULT_PENDING;
    g_reports.clear();
    start_ = sys_time_ms();
    locrep_post_report_request(LOCREP_REASON_API);
    run();
    ASSERT_EQ(g_reports.size(), 1u);
    locrep_post_report_result(LOCREP_RESULT_PENDING);  // still on its way: nothing changes
    locrep_post_report_request(LOCREP_REASON_HEADING);
    wait_ms(LOCREP_REPORT_TIMEOUT_MS - 1000);
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(locrep_service_view().pending, LOCREP_REASON_HEADING);
    wait_ms(2000);
    EXPECT_TRUE(evlog_test_seen(LOCREP_EVLOG_REPORT_TIMEOUT));
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].reasons, LOCREP_REASON_HEADING);
    EXPECT_EQ(report_seconds()[1], LOCREP_REPORT_TIMEOUT_MS / 1000);
}

TEST_F(LocrepSchedTest, MinimumSpacingDelaysAllButTheEmergency) {
    LocationReportProfile p = profile(0);
    p.min_spacing_s = 60;
    arm(p);
    locrep_post_report_request(LOCREP_REASON_API);
    run();
    wait_ms(10000);
    locrep_post_report_request(LOCREP_REASON_HEADING);
    wait_ms(49000);
    EXPECT_EQ(report_seconds(), (std::vector<u64>{0}));
    wait_ms(2000);
    EXPECT_EQ(report_seconds(), (std::vector<u64>{0, 60}));

    // An emergency goes at once, with its reason.
    locrep_post_report_request(LOCREP_REASON_HEADING);
    wait_ms(1000);
    feat_persinit_notify(6);
    run();
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2].reasons, LOCREP_REASON_EMERGENCY | LOCREP_REASON_HEADING);
}

TEST_F(LocrepSchedTest, TheEmergencyHoldBlocksEveryReportUntilItEnds) {
    arm(profile(0));
    feat_persinit_notify(7);
    EXPECT_EQ(locrep_report_allowed(), 0);
    locrep_post_report_request(LOCREP_REASON_API);
    wait_ms(5000);
    EXPECT_TRUE(g_reports.empty());
    feat_persinit_notify(8);
    run();
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].reasons, LOCREP_REASON_EMERGENCY | LOCREP_REASON_API);
    EXPECT_EQ(locrep_report_allowed(), 1);
}

TEST_F(LocrepSchedTest, AllowedOnlyWithAClientAndAReadyChannel) {
    const LocationReportProfile p = profile(0);
    ASSERT_EQ(locrep_apply_profile(&p), 1);
    EXPECT_EQ(locrep_report_allowed(), 0);  // no client
    ASSERT_EQ(locrep_register_client(&kClient), 1);
    EXPECT_EQ(locrep_report_allowed(), 0);  // not ready
    const LocationReportClient other{client_report, nullptr, nullptr};
    EXPECT_EQ(locrep_register_client(&other), 0);
    feat_persinit_notify(4);
    EXPECT_EQ(locrep_report_allowed(), 1);
    feat_persinit_notify(5);
    EXPECT_EQ(locrep_report_allowed(), 0);
    // A request while not allowed waits; readiness sends it.
    locrep_post_report_request(LOCREP_REASON_API);
    run();
    EXPECT_TRUE(g_reports.empty());
    feat_persinit_notify(2);
    run();
    ASSERT_EQ(g_reports.size(), 1u);
    // The client leaves: not allowed, and a report in progress goes back to pending.
    locrep_unregister_client();
    EXPECT_EQ(locrep_report_allowed(), 0);
    // Context codes from the activity values.
    feat_persinit_notify(12);
    EXPECT_EQ(locrep_service_view().context, 0u);
    feat_persinit_notify(16);
    EXPECT_EQ(locrep_service_view().context, 7u);
}

// The report-input lines: a watched line's change opens an input report that goes to the client
// at once or after the spacing; changes of other lines join an open report; a line's later change
// replaces its entry.
struct InputSeen {
    u64 at_ms;
    u16 lines;
    std::vector<std::pair<u8, u8>> entries;
};
std::vector<InputSeen> g_inputs;
void client_input(const void *record) {
    const auto *r = static_cast<const LocationInputReport *>(record);
    InputSeen s{sys_time_ms(), r->lines, {}};
    for (u32 i = 0; i < r->count; ++i) {
        s.entries.push_back({r->entries[i].line, r->entries[i].code});
    }
    g_inputs.push_back(s);
}
const LocationReportClient kInputClient{client_report, client_input, nullptr};

TEST_F(LocrepSchedTest, WatchedInputLinesOpenInputReportsSentAtTheSpacing) {
    loc_input_reset_for_tests();
    loc_input_init();
    g_inputs.clear();
    LocationReportProfile p{};
    p.input_lines = 0x05;  // lines 1 and 3
    p.input_spacing_ms = 5000;
    for (u8 i = 0; i < 8; ++i) {
        p.codes_active[i] = static_cast<u8>(0x10 + i);
        p.codes_inactive[i] = static_cast<u8>(0x20 + i);
    }
    ASSERT_EQ(locrep_apply_profile(&p), 1);
    ASSERT_EQ(locrep_register_client(&kInputClient), 1);
    feat_persinit_notify(2);
    run();
    const u64 t0 = sys_time_ms();

    loc_input_notify(2, 1, 0x02);  // not watched, nothing open: nothing
    run();
    EXPECT_TRUE(g_inputs.empty());
    EXPECT_EQ(locrep_input_slot(0), nullptr);
    loc_input_notify(1, 1, 0x03);  // watched: sent at once
    run();
    ASSERT_EQ(g_inputs.size(), 1u);
    EXPECT_EQ(g_inputs[0].lines, 0x03);
    EXPECT_EQ(g_inputs[0].entries, (std::vector<std::pair<u8, u8>>{{0, 0x10}}));

    // Inside the spacing: line 3 opens a report that waits; line 2's changes join it (its second
    // change replaces its first entry); line 3's next change opens the second report.
    advance_ms(1000);
    run();
    loc_input_notify(3, 1, 0x07);
    loc_input_notify(2, 1, 0x07);
    loc_input_notify(2, 0, 0x05);
    loc_input_notify(3, 0, 0x01);
    run();
    EXPECT_EQ(g_inputs.size(), 1u);
    ASSERT_NE(locrep_input_slot(0), nullptr);
    ASSERT_NE(locrep_input_slot(1), nullptr);
    wait_ms(4500);
    ASSERT_EQ(g_inputs.size(), 2u);
    EXPECT_GE(g_inputs[1].at_ms - t0, 5000u);
    EXPECT_LT(g_inputs[1].at_ms - t0, 5200u);
    EXPECT_EQ(g_inputs[1].lines, 0x07);
    EXPECT_EQ(g_inputs[1].entries, (std::vector<std::pair<u8, u8>>{{2, 0x12}, {1, 0x21}}));
    wait_ms(5000);
    ASSERT_EQ(g_inputs.size(), 3u);
    EXPECT_GE(g_inputs[2].at_ms - g_inputs[1].at_ms, 5000u);
    EXPECT_EQ(g_inputs[2].lines, 0x01);
    EXPECT_EQ(g_inputs[2].entries, (std::vector<std::pair<u8, u8>>{{2, 0x22}}));
    EXPECT_EQ(locrep_input_slot(0), nullptr);

    // A null profile stops watching: a change of line 1 then opens nothing.
    ASSERT_EQ(locrep_apply_profile(nullptr), 1);
    wait_ms(6000);
    loc_input_notify(1, 0, 0x00);
    run();
    EXPECT_EQ(g_inputs.size(), 3u);
    EXPECT_EQ(locrep_input_slot(0), nullptr);
    loc_input_reset_for_tests();
}

}  // namespace
