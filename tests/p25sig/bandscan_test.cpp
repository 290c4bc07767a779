// tests/p25sig/bandscan_test.cpp: the band scan's walk through the bands (an empty plan, ten weak
// readings, a strong one that is listened to and found, a confirmation too early to count, the
// serving site's status forgotten at each step), its retried channel claim, and the trunking quality log's threshold detector,
// record and packing helpers.
#include <cstring>

#include "instrumentation/smlog.h"
#include "platform/byteorder.h"
#include "radio_hw/rf_level.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_qos.h"
#include "tests/p25sig/hunt_fixture.h"

namespace {

std::vector<u32> &results() {
    static std::vector<u32> v;
    return v;
}
std::vector<u32> &progress() {
    static std::vector<u32> v;
    return v;
}

class BandscanTest : public HuntTest {
  protected:
    void SetUp() override {
        HuntTest::SetUp();
        results().clear();
        progress().clear();
        in_cp([] {
            cc_hunt_disable();
            bandscan_reset_for_tests();
            bandscan_init([](u32 r) { results().push_back(r); },
                          [](u32 p) { progress().push_back(p); });
        });
    }
    static u32 bs_state() { return bandscan_view_for_tests().state; }
    static void raise(u32 e) {
        in_cp([e] { bandscan_event(e); });
    }
    static void report(s16 strength) {
        in_cp([strength] { bandscan_signal_report(bandscan_current_hz(), strength); });
    }
};

TEST_F(BandscanTest, NoUsableBandEndsAtOnceWithNothing) {
    rf_band_set_enabled(0, 0);
    in_cp([] { bandscan_start(); });
    EXPECT_EQ(results(), (std::vector<u32>{1}));
    ASSERT_FALSE(progress().empty());
    EXPECT_EQ(progress().back(), 0xFFFFu);
    EXPECT_EQ(bs_state(), 0u);
}

// The session here is not running, so every claim is refused: the scan keeps asking instead of
// stopping the radio.
TEST_F(BandscanTest, RefusedClaimIsRetried) {
    in_cp([] { bandscan_start(); });
    EXPECT_EQ(bs_state(), 2u);
    advance(350);
    EXPECT_EQ(bs_state(), 2u);
    EXPECT_GE(bandscan_view_for_tests().claim_retries, 3u);
    EXPECT_TRUE(evlog_test_seen(BANDSCAN_EVLOG_CLAIM));
}

TEST_F(BandscanTest, TenWeakReadingsMoveOnAndAStrongP25SignalIsFound) {
    in_cp([] { bandscan_start(); });
    raise(BANDSCAN_EV_GRANTED);
    EXPECT_EQ(bs_state(), 4u);
    const u32 first = bandscan_view_for_tests().hz;
    EXPECT_EQ(first, 764'000'000u);
    for (int i = 0; i < 9; ++i) {
        report(-1200);
    }
    EXPECT_EQ(bandscan_view_for_tests().hz, first) << "nine weak readings stay";
    report(-1200);
    run();
    EXPECT_EQ(bandscan_view_for_tests().hz, first + BANDSCAN_STEP_HZ);
    EXPECT_EQ(bs_state(), 4u);

    report(-800);  // strong: the channel is claimed to listen
    EXPECT_EQ(bs_state(), 5u);
    raise(BANDSCAN_EV_GRANTED);
    EXPECT_EQ(bs_state(), 6u);
    raise(BANDSCAN_EV_P25);
    EXPECT_EQ(bs_state(), 7u);
    in_cp([] { bandscan_stop_found(); });
    EXPECT_EQ(results(), (std::vector<u32>{0}));
    EXPECT_EQ(bs_state(), 0u);
}

// A confirmation that comes while the scan still waits for the P25 signal is not taken, and the
// scan's later end over the whole plan reports nothing found.
TEST_F(BandscanTest, AStopIgnoredWhileWaitingLeavesTheOutcomeNothingFound) {
    in_cp([] { bandscan_start(); });
    raise(BANDSCAN_EV_GRANTED);
    report(-800);
    raise(BANDSCAN_EV_GRANTED);
    ASSERT_EQ(bs_state(), 6u);
    in_cp([] { bandscan_stop_found(); });
    EXPECT_EQ(bs_state(), 6u);
    raise(BANDSCAN_EV_ALL_SCANNED);
    EXPECT_EQ(results(), (std::vector<u32>{1}));
}

// The P25 layer's start clears the receive-status hooks each time the radio enters the P25 state:
// after a second start the scan still hears the P25 signal it waits for.
TEST_F(BandscanTest, AP25SignalIsHeardAfterTheP25LayerStartedAgain) {
    in_cp([] {
        p25_layer_start();
        p25_layer_start();
        bandscan_start();
    });
    raise(BANDSCAN_EV_GRANTED);
    report(-800);
    raise(BANDSCAN_EV_GRANTED);
    ASSERT_EQ(bs_state(), 6u);
    in_cp([] {
        cp_chanstate_modify()->rx_activity = 2;
        p25rx_on_rx_status_change(2);
    });
    run();
    EXPECT_EQ(bs_state(), 7u) << "listening";
}

TEST_F(BandscanTest, ListeningWithoutConfirmationStepsOn) {
    in_cp([] { bandscan_start(); });
    raise(BANDSCAN_EV_GRANTED);
    report(-800);
    raise(BANDSCAN_EV_GRANTED);
    advance(250);  // no P25 signal within 200 ms: back to claiming, then stepping
    EXPECT_EQ(bs_state(), 2u);
    raise(BANDSCAN_EV_GRANTED);
    EXPECT_EQ(bandscan_view_for_tests().hz, 764'000'000u + BANDSCAN_STEP_HZ);
}

// With the RF section's own observer entry: the level reports of the RF status observer table
// reach the scan, and a report measured on another frequency (the previous step's, late) counts
// for nothing.
TEST_F(BandscanTest, LevelReportsOfTheObserverTableMoveTheScan) {
    in_cp([] {
        bandscan_set_rf_ops({[] {}, [](u32 hz) { fakes().bandscan_tunes.push_back(hz); }, nullptr,
                             nullptr});
        bandscan_start();
    });
    raise(BANDSCAN_EV_GRANTED);
    const u32 first = bandscan_view_for_tests().hz;
    const auto level = [](s16 tenths, u32 hz) {
        in_cp([tenths, hz] { rf_det_on_report(static_cast<u16>(tenths), hz, 0); });
    };
    for (int i = 0; i < 9; ++i) {
        level(-1200, first);
    }
    level(-1200, first - BANDSCAN_STEP_HZ);
    EXPECT_EQ(bandscan_view_for_tests().misses, 9u) << "the late report is not counted";
    level(-1200, first);
    EXPECT_EQ(bandscan_view_for_tests().hz, first + BANDSCAN_STEP_HZ) << "ten weak: next step";
    level(-800, first + BANDSCAN_STEP_HZ);
    EXPECT_EQ(bs_state(), 5u) << "strong: claimed to listen";
    in_cp([] { bandscan_event(BANDSCAN_EV_ALL_SCANNED); });
    EXPECT_EQ(bs_state(), 0u);
    const u32 misses = bandscan_view_for_tests().misses;
    level(-1200, bandscan_view_for_tests().hz);
    EXPECT_EQ(bandscan_view_for_tests().misses, misses) << "the ended scan left the table";
}

// Each step takes the receiver off the serving site: the site's status heard there is forgotten,
// so a broadcast of another site heard on a step is never joined to the serving site's identity.
TEST_F(BandscanTest, EachStepForgetsTheServingSitesStatus) {
    in_cp([] {
        cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
        trunk_broadcasts_init();
        SignallingMessage rfss{};
        rfss.key = 0x3A;
        rfss.nac = 0x123;
        rfss.payload.site = {};
        rfss.payload.site.system = 0x123;
        rfss.payload.site.rfss = 1;
        rfss.payload.site.site_id = 2;
        rfss.payload.site.channel_r = rfss.payload.site.channel_t = {1, 5};
        rfss.payload.site.flags[1] = 1;  // the network connection is up
        trunk_on_rfss_status(&rfss);
        ASSERT_EQ(trunk_site_rfss_seen(), 1u);
        bandscan_start();
    });
    EXPECT_EQ(in_cp_value(trunk_site_rfss_seen), 1u) << "claiming still listens to the site";
    raise(BANDSCAN_EV_GRANTED);
    ASSERT_EQ(bs_state(), 4u);
    EXPECT_EQ(in_cp_value(trunk_site_rfss_seen), 0u);
}

TEST(QosThreshold, FallsBelowOnceEachTime) {
    qos_reset_for_tests();
    const u16 traffic[] = {9000, 9000, 9600, 9000};
    const bool expect[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(qos_threshold_crossed(traffic[i], 1), expect[i]) << i;
    }
    // The control channel has its own threshold and memory; "no value" never counts.
    EXPECT_FALSE(qos_threshold_crossed(7000, 0));
    EXPECT_FALSE(qos_threshold_crossed(QOS_NO_VALUE, 0));
    EXPECT_TRUE(qos_threshold_crossed(6999, 0));
}

TEST(QosPacking, WacnSystemAndOpcodeOctets) {
    u16 o[3] = {0, 0, 0x0A};
    treq_put_wacn_system(o, 0xBEEF5);
    EXPECT_EQ(o[0], 0xBEu);
    EXPECT_EQ(o[1], 0xEFu);
    EXPECT_EQ(o[2], 0x5Au) << "the system id's top nibble stays";
    u16 s[2] = {0x50, 0};
    treq_put_system(s, 0x3A7);
    EXPECT_EQ(s[0], 0x53u);
    EXPECT_EQ(s[1], 0xA7u);
    u16 op = 0;
    treq_opcode_octet(&op, 0x40 | 0x2A, 1);
    EXPECT_EQ(op, 0xEAu);
    treq_opcode_octet(&op, 0x2A, 0);
    EXPECT_EQ(op, 0xAAu);
}

TEST_F(BandscanTest, QosRecordBody) {
    static u8 rec[QOS_RECORD_BYTES + 8];
    static u32 n;
    in_cp([] {
        ScanRssiReport r{-873, 1, 0};
        scan_rssi_report(&r);
        trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
        n = qos_build_record(QOS_EV_TRAFFIC_QUALITY, rec);
    });
    ASSERT_EQ(n, QOS_RECORD_BYTES);
    const u8 no_position[8] = {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(std::memcmp(rec + 4, no_position, 8), 0);
    EXPECT_EQ(rec[12], QOS_EV_TRAFFIC_QUALITY);
    EXPECT_EQ(rec[13], 0u);
    EXPECT_EQ(static_cast<s16>(be16_get(rec + 22)), -873);
    EXPECT_EQ(rec[31], 1u) << "on a traffic channel";
}

}  // namespace
