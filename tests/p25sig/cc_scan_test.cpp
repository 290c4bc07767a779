// tests/p25sig/cc_scan_test.cpp: the scan procedures over a fake measurement service: the learning
// scan's batches, its choice of the strongest channel and the next one after a failed tuning or a
// silent one, its stop; the site scan's stop while idle; the history before it has settled.
#include "callctl/sess.h"
#include "platform/byteorder.h"
#include "tests/p25sig/hunt_fixture.h"

namespace {

std::vector<u32> &outcomes() {
    static std::vector<u32> v;
    return v;
}
void record(const u32 *r) { outcomes().push_back(*r); }

class ScanTest : public HuntTest {
  protected:
    void SetUp() override {
        HuntTest::SetUp();
        outcomes().clear();
        // The scans alone: their results come here instead of to the hunt.
        in_cp([] {
            cc_hunt_disable();
            scan_reset_for_tests();
            scan_set_measure_ops({fake_measure, fake_measure_stop, fake_measure_busy});
            scan_init(record);
        });
    }
    static void learn() {
        in_cp([] { learn_start(record); });
    }
};

TEST_F(ScanTest, SiteScanStoppedWhileIdleReportsStopped) {
    in_cp([] { scan_stop(); });
    EXPECT_EQ(outcomes(), (std::vector<u32>{SCAN_STOPPED}));
    EXPECT_EQ(in_cp_value(scan_is_running), 0u);
}

TEST_F(ScanTest, LearningWithNothingMeasurableReportsNothingAtOnce) {
    // Out of band, and a channel of type 2: neither is ever measured.
    std::vector<ScanListEntry> list = {{450'000'000, 455'000'000, 1}, {851'000'000, 806'000'000, 2}};
    in_cp([&list] { scan_learn_set_list(list.data(), 2); });
    learn();
    EXPECT_EQ(outcomes(), (std::vector<u32>{SCAN_NOTHING}));
    EXPECT_TRUE(fakes().batches.empty());
    EXPECT_EQ(scan_view_for_tests().learn_state, 0u);
}

TEST_F(ScanTest, LearningMeasuresInBatchesOfTwenty) {
    std::vector<u32> rx;
    for (u32 i = 0; i < 25; ++i) {
        rx.push_back(851'000'000 + i * 25'000);
    }
    std::vector<ScanListEntry> list;
    for (u32 f : rx) {
        list.push_back({f, f - 45'000'000, 1});
    }
    in_cp([&list] { scan_learn_set_list(list.data(), static_cast<u32>(list.size())); });
    learn();
    ASSERT_EQ(fakes().batches.size(), 1u);
    EXPECT_EQ(fakes().batches[0].size(), 20u);
    answer_measure(std::vector<s16>(20, -1200));
    ASSERT_EQ(fakes().batches.size(), 2u);
    EXPECT_EQ(fakes().batches[1], std::vector<u32>(rx.begin() + 20, rx.end()));
    answer_measure(std::vector<s16>(5, -1200));
    // Nothing reached the threshold (-95.0 dBm).
    EXPECT_EQ(outcomes(), (std::vector<u32>{SCAN_NOTHING}));
    EXPECT_TRUE(fakes().tunes.empty());
}

TEST_F(ScanTest, LearningTriesTheStrongestThenTheNextAfterAFailedOrSilentChannel) {
    learning_list({851'000'000, 852'000'000, 853'000'000, 854'000'000});
    learn();
    answer_measure({-1100, -800, -900, -940});
    ASSERT_EQ(fakes().tunes.size(), 1u);
    EXPECT_EQ(fakes().tunes[0].rx, 852'000'000u);
    EXPECT_EQ(fakes().tunes[0].tx, 807'000'000u);
    EXPECT_EQ(fakes().tunes[0].with_tx, 1u);

    complete_tune(0);  // the tuning failed: the next strongest
    ASSERT_EQ(fakes().tunes.size(), 1u);
    EXPECT_EQ(fakes().tunes[0].rx, 853'000'000u);

    complete_tune(1);  // tuned: the scan listens for a second
    advance(1100);     // silence: the next one
    ASSERT_EQ(fakes().tunes.size(), 1u);
    EXPECT_EQ(fakes().tunes[0].rx, 854'000'000u);

    complete_tune(1);
    in_cp([] { learn_confirmed(); });
    run();
    EXPECT_EQ(outcomes(), (std::vector<u32>{SCAN_FOUND}));
}

TEST_F(ScanTest, LearningStoppedWhileMeasuringReportsStoppedOnceTheBatchEnds) {
    learning_list({851'000'000});
    learn();
    in_cp([] { learn_stop(); });
    EXPECT_TRUE(outcomes().empty());
    answer_measure({-700});
    EXPECT_EQ(outcomes(), (std::vector<u32>{SCAN_STOPPED}));
    EXPECT_TRUE(fakes().tunes.empty()) << "a stopped scan tunes nothing";
}

TEST_F(ScanTest, HistoryBeforeFourSamplesOnlyPostsTheOrderAndStays) {
    static u32 stay;
    stay = 0;
    u32 answer = 0;
    in_cp([&answer] { answer = scan_history_update(0, [](u32 v) { stay = v; }); });
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(stay, 1u);
    EXPECT_EQ(in_cp_value(scan_is_settled), 0u);
    ASSERT_FALSE(fakes().ui_bytes.empty());
    const std::vector<u8> &m = fakes().ui_bytes.back();
    EXPECT_EQ(m.size(), HUNT_UI_CURRENT_SITE_LEN);
    EXPECT_EQ(be32_get(m.data() + 12), 0xFFFFu) << "no site with a value";

    for (int i = 0; i < 3; ++i) {
        in_cp([] { scan_history_update(0, [](u32) {}); });
    }
    EXPECT_EQ(in_cp_value(scan_is_settled), 1u);
}

TEST_F(ScanTest, SignalStrengthReportsFeedTheCurrentValue) {
    ScanRssiReport r{-812, 1, 0};
    in_cp([&r] { scan_rssi_report(&r); });
    s32 v = 0;
    u32 measured = 0;
    in_cp([&v, &measured] { measured = scan_get_current(&v); });
    EXPECT_EQ(measured, 1u);
    EXPECT_EQ(v, 812);
    // A status above 2 is ignored; flag 0 on the control channel restarts acquisition.
    ScanRssiReport ignored{-500, 1, 3};
    in_cp([&ignored] { scan_rssi_report(&ignored); });
    in_cp([&v] { scan_get_current(&v); });
    EXPECT_EQ(v, 812);
    in_cp([] { trunk_set_link_state(TRUNK_LINK_ON_CONTROL); });
    ScanRssiReport low{-1200, 0, 2};
    in_cp([&low] { scan_rssi_report(&low); });
    EXPECT_EQ(fakes().restarts, 1u);
}

}  // namespace

// An extended scan that finds no candidate left when it comes to measure releases the scan marks
// 4 (a failed request's hold on a site) once before it gives up.
TEST_F(ScanTest, ExtendedScanWithoutCandidatesReleasesTheHeldMarksOnce) {
    add_sites(3);
    in_cp([] {
        sess_set_rx_frequency(site_hz(1));
        site_report_failure(4);
        ASSERT_EQ(site_scan_mark(1), 4u);
        scan_start(SCAN_KIND_EXTENDED);
    });
    // Every site is refused before the preparation step ends.
    in_cp([] {
        for (u16 i = 0; i < 3; ++i) {
            site_set_access_state_a(i, 2);
        }
    });
    advance(300);
    EXPECT_EQ(outcomes(), (std::vector<u32>{SCAN_NOTHING}));
    EXPECT_TRUE(fakes().batches.empty());
    u32 mark = 9;
    in_cp([&mark] { mark = site_scan_mark(1); });
    EXPECT_EQ(mark, 0u) << "the hold is released";
}
