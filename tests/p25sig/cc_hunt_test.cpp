// tests/p25sig/cc_hunt_test.cpp: the control-channel hunt's state machine: the reacquire table by
// state and reason, the requests LOCKED obeys, the WAIT pause, the deferral of requests while a
// scan runs, the first site's verification when call control cannot take the tuning, the
// tuning of the control channel a band scan found, and a band scan kept through a failed request.
#include <algorithm>
#include <ostream>

#include "p25sig/trunking/p25rx_decide.h"
#include "platform/byteorder.h"
#include "tests/p25sig/hunt_fixture.h"

namespace {

struct ReacquireCase {
    u32 from;
    u32 reason;
    u32 to;
    bool supervised;  // the supervision timer is restarted
};

void PrintTo(const ReacquireCase &c, std::ostream *os) {
    *os << cc_hunt_state_name(c.from) << " reason " << c.reason;
}

class HuntReacquire : public HuntTest, public testing::WithParamInterface<ReacquireCase> {};

TEST_P(HuntReacquire, MovesByStateAndReason) {
    const ReacquireCase c = GetParam();
    learning_list({851'012'500});  // a learning scan waits for its measurement
    force(c.from);
    const u32 sup_before = trunk_link_view().supervision_starts;
    // The state right after the event; the scans it starts run on later.
    u32 got = 0;
    in_cp([&c, &got] {
        cc_hunt_reacquire(c.reason);
        got = cc_hunt_get_state();
    });
    EXPECT_EQ(got, c.to);
    EXPECT_EQ(trunk_link_view().supervision_starts != sup_before, c.supervised);
}

// With an empty site table a SHORT request becomes EXTENDED in the same call, and a secondary
// trial without secondary channels goes on to SHORT (so EXTENDED).
INSTANTIATE_TEST_SUITE_P(
    Table, HuntReacquire,
    testing::Values(ReacquireCase{HUNT_IDLE, 1, HUNT_EXTENDED, true},
                    ReacquireCase{HUNT_IDLE, 2, HUNT_EXTENDED, true},
                    ReacquireCase{HUNT_IDLE, 3, HUNT_EXTENDED, true},
                    ReacquireCase{HUNT_IDLE, 4, HUNT_ALWAYS_SITE, true},
                    ReacquireCase{HUNT_BACKGROUND, 1, HUNT_EXTENDED, true},
                    ReacquireCase{HUNT_BACKGROUND, 3, HUNT_EXTENDED, true},
                    ReacquireCase{HUNT_BACKGROUND, 4, HUNT_ALWAYS_SITE, true},
                    ReacquireCase{HUNT_LOCKED, 1, HUNT_LOCKED, false},
                    ReacquireCase{HUNT_LOCKED, 4, HUNT_LOCKED, false},
                    ReacquireCase{HUNT_LEARNING, 1, HUNT_EXTENDED, false},
                    ReacquireCase{HUNT_LEARNING, 2, HUNT_LEARNING, false},
                    ReacquireCase{HUNT_EXTENDED, 1, HUNT_WAIT, false},
                    ReacquireCase{HUNT_EXTENDED, 2, HUNT_EXTENDED, false},
                    ReacquireCase{HUNT_SHORT, 1, HUNT_EXTENDED, false},
                    ReacquireCase{HUNT_SHORT, 3, HUNT_SHORT, false},
                    ReacquireCase{HUNT_BANDSCAN, 1, HUNT_EXTENDED, true},
                    ReacquireCase{HUNT_AVOIDANCE, 1, HUNT_IDLE, true},
                    ReacquireCase{HUNT_AVOIDANCE, 2, HUNT_AVOIDANCE, true},
                    ReacquireCase{HUNT_WAIT, 1, HUNT_WAIT, false},
                    ReacquireCase{HUNT_ALWAYS_SITE, 2, HUNT_ALWAYS_SITE, false},
                    ReacquireCase{HUNT_INITIALISE, 1, HUNT_INITIALISE, true},
                    ReacquireCase{HUNT_STOPPED, 1, HUNT_STOPPED, false}));

TEST_F(HuntTest, ReasonOneTellsTheSiteMachineOffFirstAndReasonZeroRestartsAcquisition) {
    force(HUNT_IDLE);
    in_cp([] { cc_hunt_reacquire(HUNT_REASON_FAILED); });
    ASSERT_FALSE(fakes().site_events.empty());
    EXPECT_EQ(fakes().site_events.front(), 0u);

    force(HUNT_IDLE);
    in_cp([] { cc_hunt_reacquire(HUNT_REASON_GIVE_UP); });
    EXPECT_EQ(fakes().restarts, 1u);
    EXPECT_EQ(state(), HUNT_IDLE);
}

TEST_F(HuntTest, DisabledOrDeferredHuntIgnoresReacquire) {
    force(HUNT_IDLE);
    in_cp([] { cc_hunt_disable(); cc_hunt_reacquire(HUNT_REASON_FAILED); });
    EXPECT_EQ(state(), HUNT_IDLE);
    EXPECT_TRUE(fakes().site_events.empty());
}

TEST_F(HuntTest, LockedObeysOnlyInitialiseUnlockAndSecondary) {
    for (u32 s : {HUNT_IDLE, HUNT_BACKGROUND, HUNT_LEARNING, HUNT_WAIT}) {
        force(s);
        in_cp([] { cc_hunt_unlock(); });
        EXPECT_EQ(state(), s) << "UNLOCKED changes nothing outside LOCKED";
    }
    force(HUNT_LOCKED);
    for (u32 s : {HUNT_IDLE, HUNT_EXTENDED, HUNT_BACKGROUND, HUNT_STOPPED, HUNT_WAIT}) {
        in_cp([s] { cc_hunt_set_state(s); });
        EXPECT_EQ(state(), HUNT_LOCKED);
    }
    in_cp([] { cc_hunt_set_state(HUNT_SECONDARY); });
    EXPECT_EQ(state(), HUNT_LOCKED) << "the trial runs with the state left LOCKED";

    fakes().site_events.clear();
    in_cp([] { cc_hunt_unlock(); });
    EXPECT_EQ(state(), HUNT_IDLE) << "never stored as UNLOCKED";
    ASSERT_EQ(fakes().site_events.size(), 1u);
    EXPECT_EQ(fakes().site_events[0], 1u);

    in_cp([] { cc_hunt_toggle_lock(); });
    EXPECT_EQ(state(), HUNT_LOCKED);
    in_cp([] { cc_hunt_toggle_lock(); });
    EXPECT_EQ(state(), HUNT_IDLE);
}

TEST_F(HuntTest, WaitMovesToLearningAfter250msOnlyWhileStillWaiting) {
    learning_list({851'012'500});
    in_cp([] { cc_hunt_set_state(HUNT_WAIT); });
    advance(240);
    EXPECT_EQ(state(), HUNT_WAIT);
    advance(20);  // the timer ends on the clock tick after 250 ms
    EXPECT_EQ(state(), HUNT_LEARNING);

    in_cp([] { cc_hunt_set_state(HUNT_STOPPED); cc_hunt_set_state(HUNT_WAIT); });
    force(HUNT_IDLE);
    advance(300);
    EXPECT_EQ(state(), HUNT_IDLE);
}

TEST_F(HuntTest, InitialiseWithoutSitesLearnsTheConfiguredList) {
    learning_list({851'012'500, 852'012'500});
    in_cp([] { cc_hunt_restart(); });
    EXPECT_EQ(state(), HUNT_LEARNING);
    ASSERT_EQ(fakes().batches.size(), 1u);
    EXPECT_EQ(fakes().batches[0], (std::vector<u32>{851'012'500, 852'012'500}));
}

// With nothing to learn and no site the hunt keeps cycling through its scans with a pause, never
// settling anywhere it cannot hear.
TEST_F(HuntTest, NothingToLearnCyclesThroughExtendedAndWait) {
    in_cp([] { cc_hunt_restart(); });
    EXPECT_EQ(state(), HUNT_WAIT);
    EXPECT_TRUE(fakes().tunes.empty());
}

// Call control refusing the verification tuning used to stop the radio; now the hunt waits in
// INITIALISE and tries again on the next event.
TEST_F(HuntTest, RefusedVerificationTuningIsRetriedOnTheNextEvent) {
    learning_list({852'012'500});
    in_cp([] { trunk_mode_remember(851'012'500, 806'012'500); });
    fakes().refuse_tunes = 1;
    in_cp([] { cc_hunt_restart(); });
    EXPECT_EQ(state(), HUNT_INITIALISE);
    EXPECT_TRUE(evlog_test_seen(HUNT_EVLOG_TUNE_START));
    EXPECT_TRUE(fakes().tunes.empty());

    in_cp([] { cc_hunt_reacquire(HUNT_REASON_FAILED); });
    ASSERT_EQ(fakes().tunes.size(), 1u);
    EXPECT_EQ(fakes().tunes[0].rx, 851'012'500u);
    EXPECT_EQ(state(), HUNT_INITIALISE);
    complete_tune(1);
    EXPECT_EQ(state(), HUNT_LEARNING);
}

void note_a() { HuntFakes::get().site_events.push_back(100); }
void note_b() { HuntFakes::get().site_events.push_back(101); }
void note_c() { HuntFakes::get().site_events.push_back(102); }
void note_d() { HuntFakes::get().site_events.push_back(103); }

TEST_F(HuntTest, DeferralStopsTheRunningScanAndRunsItsCallsOnceInOrder) {
    learning_list({851'012'500});
    in_cp([] { cc_hunt_set_state(HUNT_LEARNING); });  // measuring its first batch
    ASSERT_EQ(fakes().batches.size(), 1u);
    fakes().site_events.clear();
    in_cp([] {
        cc_hunt_defer(note_b);
        cc_hunt_defer(note_a);
        cc_hunt_defer(note_b);  // stored once
        cc_hunt_defer(note_c);
        cc_hunt_defer(note_d);  // no slot left
    });
    EXPECT_TRUE(evlog_test_seen(HUNT_EVLOG_DEFER_FULL));
    EXPECT_EQ(state(), HUNT_LEARNING) << "the scan ends first";
    EXPECT_TRUE(fakes().site_events.empty());
    answer_measure({-700});
    EXPECT_EQ(state(), HUNT_STOPPED);
    EXPECT_EQ(fakes().site_events, (std::vector<u32>{101, 100, 102}));
    EXPECT_EQ(in_cp_value(cc_hunt_deferral_pending), 0u);
}

TEST_F(HuntTest, DeferralWhileIdleIsAppliedAtOnce) {
    force(HUNT_IDLE);
    in_cp([] { cc_hunt_defer(note_a); });
    EXPECT_EQ(state(), HUNT_STOPPED);
    EXPECT_EQ(fakes().site_events.back(), 100u);
}

TEST_F(HuntTest, SearchingMaskAndNames) {
    const u32 resting[] = {HUNT_UNINITIALISED, HUNT_STOPPED, HUNT_IDLE, HUNT_LOCKED,
                           HUNT_BACKGROUND, HUNT_AVOIDANCE, HUNT_ALWAYS_SITE};
    for (u32 s = 0; s <= 15; ++s) {
        force(s);
        const bool rest = std::find(std::begin(resting), std::end(resting), s) != std::end(resting);
        EXPECT_EQ(in_cp_value(cc_is_hunt_searching), rest ? 0u : 1u) << s;
    }
    EXPECT_STREQ(cc_hunt_state_name(HUNT_SECONDARY), "SECONDARY_CONTROL_CHANNEL");
    EXPECT_STREQ(cc_hunt_state_name(15), "UNKNOWN");
}

}  // namespace

namespace {

TEST_F(HuntTest, InitialiseTunesTheLastUsedSiteDirectly) {
    add_sites(3);
    in_cp([] { site_set_current(1, false); });
    in_cp([] { cc_hunt_restart(); });
    ASSERT_EQ(fakes().tunes.size(), 1u);
    EXPECT_EQ(fakes().tunes[0].rx, site_hz(1));
    EXPECT_EQ(fakes().tunes[0].tx, site_hz(1) - 45'000'000);
    EXPECT_TRUE(fakes().batches.empty()) << "no scan runs for the last-used site";
    EXPECT_EQ(state(), HUNT_INITIALISE);
    fakes().site_events.clear();
    complete_tune(1);
    EXPECT_EQ(state(), HUNT_IDLE);
    EXPECT_EQ(fakes().site_events, (std::vector<u32>{1}));
}

// The serving site goes silent: the hunt's extended scan measures every usable site and tunes the
// strongest of the others.
TEST_F(HuntTest, ExtendedScanTunesTheStrongestSiteAndPostsTheOrder) {
    add_sites(3);
    in_cp([] { site_set_current(0, false); });
    force(HUNT_IDLE);
    in_cp([] { cc_hunt_reacquire(HUNT_REASON_FAILED); });
    EXPECT_EQ(state(), HUNT_EXTENDED);
    advance(300);  // the scan's preparation step
    ASSERT_EQ(fakes().batches.size(), 1u);
    EXPECT_EQ(fakes().batches[0], (std::vector<u32>{site_hz(0), site_hz(1), site_hz(2)}));
    fakes().ui_bytes.clear();
    answer_measure({SCAN_NOT_MEASURED, -850, -700});
    ASSERT_EQ(fakes().tunes.size(), 1u);
    EXPECT_EQ(fakes().tunes[0].rx, site_hz(2));
    complete_tune(1);
    EXPECT_EQ(state(), HUNT_IDLE);

    // The order: two sites with a value, strongest first.
    ASSERT_FALSE(fakes().ui_bytes.empty());
    const std::vector<u8> &m = fakes().ui_bytes.front();
    EXPECT_EQ(be32_get(m.data() + 12), (2u << 16) | 0xFFFFu);
    EXPECT_EQ(be16_get(m.data() + 16), 12u);
    EXPECT_EQ(be16_get(m.data() + 20), 700u);
    EXPECT_EQ(be16_get(m.data() + 22), 11u);
}

TEST_F(HuntTest, SiteSteppingWrapsOnceAndSkipsWhatCannotBeTuned) {
    add_sites(3);
    in_cp([] {
        // Site 0 is a channel the hunt never selects.
        site_table_reset();
        for (u32 i = 0; i < 3; ++i) {
            const u16 c = iden_pair(1, static_cast<u16>(100 + 10 * i));
            const SiteEntry e = {iden_system_key(kSystem, kWacn), static_cast<u16>(10 + i), 1, c,
                                 c, i == 0 ? 2u : 1u};
            site_add(e, site_runtime_template());
        }
        site_set_current(2, false);
    });
    in_cp([] { cc_hunt_step_site(0); });  // up from 2: wraps to 0 (type 2), takes 1
    EXPECT_EQ(state(), HUNT_LOCKED);
    ASSERT_EQ(fakes().tunes.size(), 1u);
    EXPECT_EQ(fakes().tunes[0].rx, site_hz(1));
    EXPECT_EQ(in_cp_value(site_get_current), 1u);
    ASSERT_FALSE(fakes().ui_bytes.empty());
    const std::vector<u8> &m = fakes().ui_bytes.back();
    EXPECT_EQ(fakes().ui.back().id, HUNT_UI_SCAN_PROGRESS);
    EXPECT_EQ(be32_get(m.data() + 12), 13u);
    EXPECT_EQ(be32_get(m.data() + 16), 11u);
}

}  // namespace

namespace {

// A restart right after the serving site failed does not tune it again: the extended scan looks
// for the next one.
TEST_F(HuntTest, InitialiseSkipsALastSiteThatIsNoLongerUsable) {
    add_sites(3);
    in_cp([] {
        site_set_current(1, false);
        site_set_access_state_a(1, 4);
        cc_hunt_restart();
    });
    EXPECT_TRUE(fakes().tunes.empty());
    EXPECT_EQ(state(), HUNT_EXTENDED);
}

}  // namespace

namespace {

// The short scan measures the site call control last let the radio in on (access state 0) beside
// the sites the broadcasts named; one it refused is not measured again.
TEST_F(HuntTest, ShortScanMeasuresTheSiteLastLetInBesideTheSeenOnes) {
    const struct {
        u32 access;
        std::vector<u32> batch;
    } cases[] = {
        {0, {site_hz(0), site_hz(1), site_hz(2)}},
        {8, {site_hz(1), site_hz(2)}},
    };
    for (const auto &c : cases) {
        in_cp([] {
            cc_hunt_reset_for_tests();
            scan_reset_for_tests();
            site_table_reset_for_tests();
            scan_set_measure_ops({fake_measure, fake_measure_stop, fake_measure_busy});
            cc_hunt_init();
            cc_hunt_enable();
        });
        fakes() = HuntFakes{};
        add_sites(3);
        in_cp([&c] {
            site_set_access_state_a(0, c.access);
            site_mark_candidate(1, 1);
            site_mark_candidate(2, 1);
        });
        force(HUNT_BACKGROUND);
        in_cp([] { cc_hunt_reacquire(HUNT_REASON_FAILED); });
        EXPECT_EQ(state(), HUNT_SHORT) << c.access;
        advance(300);
        ASSERT_EQ(fakes().batches.size(), 1u) << c.access;
        EXPECT_EQ(fakes().batches[0], c.batch) << c.access;
        answer_measure(std::vector<s16>(c.batch.size(), SCAN_NOT_MEASURED));
    }
}

// The site report (0x1CE8) to PERS: the identity the status broadcasts gave, big-endian.
TEST_F(HuntTest, TheSiteReportCarriesTheIdentityHeard) {
    in_cp([] {
        cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
        home_set({kWacn, kSystem, 1, 0});
        trunk_site_reset_for_tests();
        trunk_broadcasts_init();
        SignallingMessage m{};
        m.nac = 0x123;
        SigSite &s = m.payload.site;
        s.system = kSystem;
        s.lra = 7;
        s.rfss = 2;
        s.site_id = 5;
        s.channel_r = s.channel_t = {1, 100};
        s.service_class = 0x70;
        s.flags[1] = 1;
        m.key = 0x3A;
        trunk_on_rfss_status(&m);
        m.key = 0x3B;
        s.wacn = kWacn;
        trunk_on_net_status(&m);
        fakes().ui_bytes.clear();
        trunk_post_site_report();
    });
    const u16 metric = in_cp_value(p25rx_get_dsp_metric_c);
    run();
    ASSERT_EQ(fakes().ui_bytes.size(), 1u);
    const std::vector<u8> &b = fakes().ui_bytes[0];
    ASSERT_EQ(b.size(), TRUNK_SITE_REPORT_LEN);
    EXPECT_EQ(fakes().ui[0].id, TRUNK_MSG_SITE_REPORT);
    const std::vector<u8> body(b.begin() + 12, b.end());
    const std::vector<u8> expected = {
        0, 0, 0, 0,              // not known: the receiver is not on channel A
        0x00, 0x0B, 0xEE, 0x00,  // WACN
        0x01, 0x23,              // system
        0x00, 0x07,              // LRA
        0x00, 0x02,              // RFSS
        0x00, 0x05,              // site
        0x00, 0x70,              // service class
        0x00, 0x01,              // network connection
        0x00, 0x00,              // implicit channels
        static_cast<u8>(metric >> 8), static_cast<u8>(metric),  // the DSP's third measurement
        0, 0, 0, 0};
    EXPECT_EQ(body, expected);
}

// The band scan listens on the channel it found under its own claim and gives the claim back when
// it ends: the hunt tunes the found channel as the control channel and rests only once that
// tuning is done; a failed tuning counts as a failed scan.
// The radio services hear when a band scan begins and when a scan reports progress without a
// site (a report naming a site is for the display only).
TEST_F(HuntTest, TheRadioServicesHearABandScanBeginAndAProgressReportWithoutASite) {
    in_cp([] { cc_hunt_report_scan_site(5); });
    EXPECT_EQ(fakes().no_site_told, 0u);
    in_cp([] { cc_hunt_report_scan_site(0xFFFF); });
    EXPECT_EQ(fakes().no_site_told, 1u);
    EXPECT_EQ(fakes().band_scans_told, 0u);
    in_cp([] {
        cc_hunt_set_state(HUNT_STOPPED);
        cc_hunt_set_state(HUNT_BANDSCAN);
    });
    EXPECT_EQ(fakes().band_scans_told, 1u);
}

TEST_F(HuntTest, TheBandScansFindIsTunedAsTheControlChannelBeforeTheHuntRests) {
    struct Case {
        u32 tuned;
        u32 then;
    };
    // A failed tuning goes to the extended scan, which finds no site here and pauses in WAIT.
    for (const Case c : {Case{1, HUNT_IDLE}, Case{0, HUNT_WAIT}}) {
        SCOPED_TRACE(c.tuned);
        fakes().tunes.clear();
        in_cp([] {
            cc_hunt_set_state(HUNT_STOPPED);
            cc_hunt_set_state(HUNT_BANDSCAN);
            bandscan_event(BANDSCAN_EV_GRANTED);
            bandscan_signal_report(bandscan_current_hz(), -800);  // strong: listen there
            bandscan_event(BANDSCAN_EV_GRANTED);
            bandscan_event(BANDSCAN_EV_P25);
            bandscan_stop_found();
        });
        run();
        EXPECT_EQ(bandscan_view_for_tests().last_outcome, 0u);
        ASSERT_EQ(fakes().tunes.size(), 1u);
        EXPECT_EQ(fakes().tunes[0].rx, bandscan_view_for_tests().hz);
        EXPECT_EQ(state(), HUNT_BANDSCAN) << "not resting before the tuning is done";
        complete_tune(c.tuned);
        EXPECT_EQ(state(), c.then);
    }
}

// A request that fails while the band scan has the receiver (its failure class 1 would have the
// trunking layer restart the acquisition) leaves the scan running; on a control channel the same
// failure restarts the acquisition.
TEST_F(HuntTest, AFailedRequestRestartsTheAcquisitionExceptDuringABandScan) {
    struct Case {
        u32 state;
        u32 restarts;
    };
    for (const Case c : {Case{HUNT_BANDSCAN, 0}, Case{HUNT_IDLE, 1}}) {
        SCOPED_TRACE(cc_hunt_state_name(c.state));
        evlog_test_clear();
        const u32 to = c.state;
        in_cp([to] {
            cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
            cc_hunt_set_state(HUNT_STOPPED);
            cc_hunt_set_state(to);
        });
        const u32 before = trunk_link_view().acquisition_restarts;
        trunk_post_request_outcome(1);
        run();
        EXPECT_EQ(trunk_link_view().acquisition_restarts - before, c.restarts);
        EXPECT_EQ(evlog_test_seen(TRUNK_EVLOG_RESTART_IN_BANDSCAN), c.restarts == 0);
        if (c.state == HUNT_BANDSCAN) {
            EXPECT_EQ(state(), HUNT_BANDSCAN);
            EXPECT_NE(bandscan_view_for_tests().state, 0u) << "the scan goes on";
        }
    }
}

}  // namespace
