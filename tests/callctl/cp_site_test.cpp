// tests/callctl/cp_site_test.cpp: the trunked site machine in the CP task, with a trunking layer
// of the test's own that records what the machine asks of it.
#include <string>
#include <vector>

#include "callctl/chan_change.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_site.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<std::string> g_calls;
void rec(const std::string &s) { g_calls.push_back(s); }
bool seen(const std::string &s) {
    for (const std::string &c : g_calls) {
        if (c == s) return true;
    }
    return false;
}

// The link's traffic kind the machine reads (1 or 2 while a traffic channel is in sight).
u32 g_traffic_kind;
// The hunt's state the machine reads.
u32 g_hunt_state;

CpSiteOps recorder() {
    CpSiteOps o{};
    o.traffic_kind = [] { return g_traffic_kind; };
    o.hunt_set_state = [](u32 s) { rec("hunt " + std::to_string(s)); };
    o.hunt_state = [] { return g_hunt_state; };
    o.hunt_search = [](u16 n, u16 c) { rec("search " + std::to_string(n) + "/" + std::to_string(c)); };
    o.hunt_stop = [](void (*done)(void)) {
        rec("hunt stop");
        done();
    };
    o.site_select = [](u32 k) { rec("select " + std::to_string(k)); };
    o.site_set_valid = [](u8 v) { rec("valid " + std::to_string(v)); };
    o.reg_start = [](u32 ms) { rec("reg start " + std::to_string(ms)); };
    o.tell_group = [](const P25GroupAddress &g) { rec("group " + std::to_string(g.talkgroup)); };
    o.app_notify = [](u32 w) { rec("app " + std::to_string(w)); };
    return o;
}

class CpSiteTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_calls.clear();
        g_traffic_kind = 0;
        g_hunt_state = 3;  // IDLE
        in_cp([] {
            cp_reg_reset_for_tests();
            cp_site_reset_for_tests();
            cp_site_set_ops(recorder());
        }, 1);
    }
    void TearDown() override {
        in_cp([] {
            cp_site_reset_for_tests();
            cp_reg_reset_for_tests();
        }, 1);
        CpTest::TearDown();
    }
    u32 state() {
        u32 s = 99;
        in_cp([&] { s = cp_site_state(); }, 1);
        return s;
    }
    // Runs one step in the CP task and lets the posts it makes run too.
    u32 step(std::function<void()> body) {
        in_cp(std::move(body), 300);
        return state();
    }
    void to_control_channel() {
        ASSERT_EQ(step([] { cp_site_on_select(2, 7); }), SITE_ACQUIRING);
        ASSERT_EQ(step([] { cp_site_on_hunt_found(); }), SITE_ON_CONTROL);
    }
    void to_registering() {
        to_control_channel();
        // The hunt's report that the link is on the control channel leaves the machine there;
        // with a traffic channel in sight the link coming up moves it on.
        ASSERT_EQ(step([] { cp_site_on_hunt_event(); }), SITE_ON_CONTROL);
        g_traffic_kind = 1;
        ASSERT_EQ(step([] { cp_site_on_hunt_event(); }), SITE_ON_TRAFFIC);
        ASSERT_EQ(step([] { cp_site_on_link_change(); }), SITE_REGISTERING);
    }
};

}  // namespace

TEST_F(CpSiteTest, SelectSearchesAndAFoundControlChannelInitialisesTheHuntAndTheGroup) {
    EXPECT_EQ(state(), SITE_IDLE);
    EXPECT_EQ(step([] { cp_site_on_select(2, 7); }), SITE_ACQUIRING);
    EXPECT_TRUE(seen("search 2/7"));
    g_calls.clear();
    EXPECT_EQ(step([] { cp_site_on_hunt_found(); }), SITE_ON_CONTROL);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"valid 1", "hunt 5", "hunt 1"}))
        << "site valid, then the hunt UNLOCKED and INITIALISE";
    EXPECT_EQ(cp_site_aff_pending(), 1u) << "the loaded channel's group becomes the pending one";
    // The same network again while acquiring is ignored; another network stops the hunt and
    // searches again once it has stopped.
    g_calls.clear();
    EXPECT_EQ(step([] { cp_site_on_select(3, 9); }), SITE_ACQUIRING);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hunt stop", "search 3/9"}));
}

TEST_F(CpSiteTest, TheControlChannelLinkComingUpAfterAFindStartsTheRegistration) {
    to_control_channel();
    EXPECT_EQ(step([] { cp_site_on_link_change(); }), SITE_REGISTERING);
    u32 reg = 99;
    in_cp([&] { reg = cp_reg_state(); }, 1);
    EXPECT_EQ(reg, REG_BACKOFF) << "a new site: the registration machine backs off, then registers";
    // The hunt's repeated reports that the radio is on the control channel change nothing.
    EXPECT_EQ(step([] { cp_site_on_hunt_event(); }), SITE_REGISTERING);
}

TEST_F(CpSiteTest, APowerDownWhileRegisteringLeavesThroughDeregistrationAndStops) {
    to_registering();
    g_calls.clear();
    // Not registered yet: the registration machine ends its part at once and reports it; the
    // machine restarts, the hunt stops, the restart finds nothing busy: stopped.
    EXPECT_EQ(step([] { cp_site_on_change_request(CHAN_CHANGE_POWER_DOWN, 1200); }), SITE_STOPPED);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"app " + std::to_string(SITE_APP_LEAVING),
                                                 "hunt stop", "valid 0", "hunt 2"}));
}

TEST_F(CpSiteTest, AServiceChangeSuspendsTheSiteAndASelectOfTheSameNetworkResumes) {
    to_control_channel();
    EXPECT_EQ(step([] { cp_site_on_change_request(CHAN_CHANGE_SERVICE, 800); }), SITE_SUSPENDED);
    EXPECT_EQ(step([] { cp_site_on_change_request(CHAN_CHANGE_SERVICE, 800); }), SITE_SUSPENDED)
        << "a second service change is ignored";
    g_calls.clear();
    EXPECT_EQ(step([] { cp_site_on_select(2, 8); }), SITE_ACQUIRING);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"search 2/8"}));
}

TEST_F(CpSiteTest, AnOrdinaryChangeWhileAcquiringWaitsForTheFindThenGoesIdle) {
    ASSERT_EQ(step([] { cp_site_on_select(2, 7); }), SITE_ACQUIRING);
    EXPECT_EQ(step([] { cp_site_on_change_request(CHAN_CHANGE_ORDINARY, 600); }),
              SITE_ACQUIRING_CHANGE);
    EXPECT_EQ(step([] { cp_site_on_hunt_found(); }), SITE_IDLE);
}

TEST_F(CpSiteTest, AGroupWithoutSystemNeverReplacesTheHeldGroup) {
    const P25GroupAddress held{100, 0x123, 0xBEE00};
    in_cp([&] { cp_site_on_group(held); }, 300);
    EXPECT_EQ(cp_site_aff_group().talkgroup, 100u);
    EXPECT_EQ(cp_site_aff_request_state(), SITE_AFF_WANTED);
    EXPECT_TRUE(seen("group 100"));
    g_calls.clear();
    in_cp([] { cp_site_on_group(P25GroupAddress{200, 0, 0}); }, 300);
    EXPECT_EQ(cp_site_aff_group().talkgroup, 100u);
    EXPECT_FALSE(seen("group 200"));
}

TEST_F(CpSiteTest, LossAndUpdateBringTheRadioBackToTheControlChannel) {
    to_control_channel();
    g_calls.clear();
    EXPECT_EQ(step([] { cp_site_on_link_lost(); }), SITE_LOST);
    EXPECT_TRUE(seen("reg start " + std::to_string(SITE_LOST_REG_GUARD_MS)));
    EXPECT_TRUE(seen("app " + std::to_string(SITE_APP_LINK_LOST)));
    EXPECT_EQ(step([] { cp_site_on_hunt_event(); }), SITE_SEARCHING);
    g_calls.clear();
    EXPECT_EQ(step([] { cp_site_on_update(); }), SITE_ON_CONTROL);
    EXPECT_EQ(cp_site_aff_request_state(), SITE_AFF_REQUESTED);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hunt 5", "select 0"}));
}

TEST_F(CpSiteTest, AirTimedEventsAfterTheMachineMovedOnAreRecordedNotFatal) {
    // A registration answer that was on its way while a change restarted the site.
    ASSERT_EQ(step([] { cp_site_on_select(2, 7); }), SITE_ACQUIRING);
    EXPECT_EQ(step([] { cp_site_on_reg_event(1); }), SITE_ACQUIRING);
    EXPECT_TRUE(evlog_test_seen(SITE_EVLOG_LATE));
    // The control channel falls silent while a registration is in progress: the search starts.
    in_cp([] { cp_site_reset_for_tests(); cp_site_set_ops(recorder()); }, 1);
    to_registering();
    ASSERT_EQ(step([] { cp_site_on_reg_event(3); }), SITE_REG_IN_PROGRESS);
    EXPECT_EQ(step([] { cp_site_on_link_lost(); }), SITE_LOST);
    // A found control channel in a state that did not ask for one.
    EXPECT_EQ(step([] { cp_site_on_hunt_found(); }), SITE_LOST);
    // A registration event kind above 4 is logged and ignored.
    EXPECT_EQ(step([] { cp_site_post_reg_event(5); }), SITE_LOST);
    EXPECT_TRUE(evlog_test_seen(SITE_EVLOG_REG_KIND));
}

TEST_F(CpSiteTest, ARestartFromTheTrunkingLayerAcquiresAgainOnlyWhereASiteIsHeld) {
    // Idle: nothing to acquire again.
    g_calls.clear();
    EXPECT_EQ(step([] { cp_site_restart(); }), SITE_IDLE);
    EXPECT_FALSE(seen("hunt 1"));
    // Acquiring: the find is still to come, the restart changes nothing.
    ASSERT_EQ(step([] { cp_site_on_select(2, 7); }), SITE_ACQUIRING);
    g_calls.clear();
    EXPECT_EQ(step([] { cp_site_restart(); }), SITE_ACQUIRING);
    EXPECT_FALSE(seen("hunt 1"));
    // On the control channel and on a lost one: the hunt starts over.
    ASSERT_EQ(step([] { cp_site_on_hunt_found(); }), SITE_ON_CONTROL);
    for (u32 i = 0; i < 2; ++i) {
        g_calls.clear();
        const u32 held = state();
        EXPECT_EQ(step([] { cp_site_restart(); }), held);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"hunt 1"})) << "state " << held;
        ASSERT_EQ(step([] { cp_site_on_link_lost(); }), SITE_LOST);
    }
}

// A trunked channel selected again on the network the machine holds: the hunt starts again only
// when it never started or is stopped.
TEST_F(CpSiteTest, ASelectionOnTheHeldNetworkStartsAStoppedHuntOnly) {
    to_control_channel();
    const struct {
        u32 hunt;
        bool started;
    } cases[] = {{SITE_HUNT_UNINITIALISED, true}, {SITE_HUNT_STOPPED, true}, {3, false}, {4, false},
                 {9, false}};
    for (const auto &c : cases) {
        g_hunt_state = c.hunt;
        g_calls.clear();
        EXPECT_EQ(step([] { cp_site_on_select(2, 7); }), SITE_ON_CONTROL);
        EXPECT_EQ(seen("hunt 1"), c.started) << "hunt state " << c.hunt;
    }
}

namespace {
u32 g_left;
void left(void) { ++g_left; }
}  // namespace

// A conventional selection asks the machine to give its site up: nothing to do without a site;
// on a control channel an ordinary change runs and the selection goes on once it is done; during
// a network change the stopped hunt ends idle instead of searching the other network; a later
// trunked selection takes the waiting one's place.
TEST_F(CpSiteTest, AConventionalSelectionGoesOnOnceTheSiteIsGivenUp) {
    g_left = 0;
    u32 at_once = 99;
    in_cp([&] { at_once = cp_site_give_up(left); }, 1);
    EXPECT_EQ(at_once, 1u) << "idle: no site to give up";

    to_control_channel();
    g_calls.clear();
    EXPECT_EQ(step([&] { at_once = cp_site_give_up(left); }), SITE_IDLE);
    EXPECT_EQ(at_once, 0u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hunt stop", "valid 0", "hunt 2"}))
        << "the hunt stopped, the site invalid, then idle with the hunt STOPPED";
    EXPECT_EQ(g_left, 1u);

    // Another network's selection stops the hunt; the hunt stops only later here.
    static void (*stop_done)(void);
    CpSiteOps ops = recorder();
    ops.hunt_stop = [](void (*done)(void)) { stop_done = done; };
    in_cp([&] { cp_site_set_ops(ops); }, 1);
    ASSERT_EQ(step([] { cp_site_on_select(2, 7); }), SITE_ACQUIRING);
    ASSERT_EQ(step([] { cp_site_on_select(3, 9); }), SITE_CHANGING_NETWORK);
    EXPECT_EQ(step([&] { at_once = cp_site_give_up(left); }), SITE_CHANGING_NETWORK);
    g_calls.clear();
    EXPECT_EQ(step([] { stop_done(); }), SITE_IDLE);
    EXPECT_FALSE(seen("search 3/9"));
    EXPECT_EQ(g_left, 2u);

    // A trunked selection after the conventional one: the search goes on, the waiting one is
    // forgotten.
    ASSERT_EQ(step([] { cp_site_on_select(2, 7); }), SITE_ACQUIRING);
    ASSERT_EQ(step([] { cp_site_on_select(3, 9); }), SITE_CHANGING_NETWORK);
    step([&] { at_once = cp_site_give_up(left); });
    step([] { cp_site_on_select(3, 9); });
    EXPECT_EQ(step([] { stop_done(); }), SITE_ACQUIRING);
    EXPECT_EQ(g_left, 2u);
}
