// tests/p25sig/cc_hunt_bg_test.cpp: the hunt's background checks: the re-check period in
// AVOIDANCE, the expedited re-check, a grant inside the minimum time after a link change or on a
// traffic channel, the ten secondary-channel slots, and one candidate measurement at a time.
#include "tests/p25sig/hunt_fixture.h"

namespace {

u32 remaining() { return cc_hunt_bg_view_for_tests().background_remaining_ms; }

TEST_F(HuntTest, AvoidancePeriodIs30sWhateverTheConfiguration) {
    in_cp([] { cc_hunt_fast_background(); });
    in_cp([] { cc_hunt_set_state(HUNT_AVOIDANCE); });
    EXPECT_GT(remaining(), 29'000u);
    EXPECT_LE(remaining(), 30'010u);  // a timer ends on a clock tick
}

TEST_F(HuntTest, ExpediteOnlyShortensAPendingRecheckInBackground) {
    force(HUNT_IDLE);
    EXPECT_EQ(in_cp_value(cc_hunt_expedite_background), 0u);
    in_cp([] { cc_hunt_set_state(HUNT_BACKGROUND); });  // warm-up period: 10 s
    EXPECT_GT(remaining(), 9'000u);
    EXPECT_EQ(in_cp_value(cc_hunt_expedite_background), 1u);
    EXPECT_LE(remaining(), 4'010u);
    EXPECT_GT(remaining(), 3'900u);
    advance(1'000);
    const u32 left = remaining();
    in_cp([] { cc_hunt_expedite_background(); });
    EXPECT_LE(remaining(), left) << "never lengthened";
    EXPECT_GE(remaining() + 20, left);
}

TEST_F(HuntTest, BackgroundEvaluationWithoutAWishRequestsNoAccess) {
    // The link changed at time 0 (no change recorded); the configured minimum is 2 s.
    force(HUNT_BACKGROUND);
    advance(500);
    in_cp([] {
        cc_hunt_request_background_access();  // nothing wanted: no request
        cc_hunt_background_eval();
    });
    run();
    EXPECT_EQ(cc_hunt_bg_view_for_tests().access_requested, 0u);
}

TEST_F(HuntTest, AGrantOnATrafficChannelWaitsAsAfterALinkChange) {
    // Two sites, the other one a candidate, the strength unknown: the re-check is wanted. Granted
    // on the control channel it scans; on a traffic channel the call keeps the receiver and the
    // re-check comes round after the minimum time (2 s).
    struct Case {
        u32 link;
        size_t scans;
    };
    add_sites(2);
    // The control channel last: its scan keeps running.
    for (const Case c : {Case{TRUNK_LINK_GOTO_TRAFFIC, 0}, Case{TRUNK_LINK_ON_TRAFFIC, 0},
                         Case{TRUNK_LINK_ON_CONTROL, 1}}) {
        static u32 link;
        link = c.link;
        in_cp([] {
            cc_hunt_bg_reset_for_tests();
            trunk_link_reset_for_tests();
            cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
            trunk_set_link_state(link);
            site_set_current(0, false);
            site_mark_candidate(1, 1);
        });
        force(HUNT_BACKGROUND);
        in_cp([] { cc_hunt_start_background_timer(); });  // the warm-up period, 10 s
        advance(3'000);
        in_cp([] {
            cc_hunt_background_eval();
            cc_hunt_background_granted();  // the arbiter's answer, here at once
        });
        EXPECT_EQ(fakes().batches.size(), c.scans) << c.link;
        if (c.scans == 0) {
            EXPECT_EQ(cc_hunt_bg_view_for_tests().access_requested, 0u) << "released";
            EXPECT_LE(remaining(), 2'010u) << c.link;
            EXPECT_GT(remaining(), 1'900u) << c.link;
        }
    }
}

TEST_F(HuntTest, TenSecondarySlotsAndTheEleventhIsDropped) {
    add_sites(1);
    in_cp([] { site_set_current(0, false); });
    in_cp([] {
        for (u32 i = 0; i < 11; ++i) {
            cc_hunt_note_secondary_channel(852'000'000 + i * 12'500);
        }
        cc_hunt_note_secondary_channel(852'000'000);  // already held
    });
    SecondaryChannelList list{};
    in_cp([&list] { list = cc_hunt_secondary_list(); });
    for (u32 i = 0; i < HUNT_SECONDARY_SLOTS; ++i) {
        EXPECT_EQ(list.rx_hz[i], 852'000'000 + i * 12'500);
    }
    EXPECT_EQ(list.site_id, 10u);
}

TEST_F(HuntTest, OneCandidateMeasurementAtATime) {
    u32 first = 0;
    u32 second = 0;
    in_cp([&first, &second] {
        first = cc_measure_start(852'000'000, [](int) {});
        second = cc_measure_start(853'000'000, [](int) {});
    });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 0u);
    ASSERT_EQ(fakes().tunes.size(), 1u);
    EXPECT_EQ(fakes().tunes[0].with_tx, 0u) << "a frequency is measured receive-only";
    static int passed;
    passed = -1;
    complete_tune(0);  // the tuning failed: the measurement ends with 0
    EXPECT_EQ(in_cp_value(cc_measure_busy), 0u);
    in_cp([] { cc_measure_start(853'000'000, [](int p) { passed = p; }); });
    complete_tune(1);
    in_cp([] { cc_measure_cancel(); });  // pre-empted while measuring: ends with 0
    EXPECT_EQ(passed, 0);
}

}  // namespace
