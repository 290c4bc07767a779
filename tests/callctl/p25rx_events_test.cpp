// The P25 receive events' switch: event 1 (the receiver's activity) steps the trunking layer's
// traffic-channel hang timer on a trunked network only, then reports the receive-status change on
// every network; an activity outside 0..3 is recorded and dropped. Events 0, 2, 3, 4 and 6 reach
// the trunking link, the air-interface log, the receive-audio gate and the serial data interface
// through the signalling layer's operations, in the order the table shows.
#include <string>
#include <vector>

#include "callctl/cp_site.h"
#include "callctl/p25rx_events.h"
#include "callctl/p25sig_ops.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

std::vector<u32> g_steps;
std::vector<u32> g_changes;
std::vector<std::string> g_calls;  // the link, log and report operations, in order

class P25RxEventsTest : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        g_steps.clear();
        g_changes.clear();
        CpP25SigOps ops{};
        ops.receive_step = [](u32 activity) { g_steps.push_back(activity); };
        ops.rx_status_change = [](u32 activity) {
            // The step has been taken by then (on a trunked network).
            g_changes.push_back(activity * 10 + static_cast<u32>(g_steps.size()));
        };
        ops.link_timer_stop = [] { g_calls.push_back("stop"); };
        ops.link_timer_start = [] { g_calls.push_back("start"); };
        ops.link_reevaluate = [] { g_calls.push_back("reevaluate"); };
        ops.link_check = [](u32 code) { g_calls.push_back("check " + std::to_string(code)); };
        ops.log_channel_type = [](u32 type) { g_calls.push_back("type " + std::to_string(type)); };
        ops.run_link_hooks = [] { g_calls.push_back("hooks"); };
        ops.report_unit = [](const P25UnitReport *u) {
            g_calls.push_back("unit " + std::to_string(u->direction) + " " +
                              std::to_string(u->duid));
        };
        cp_set_p25sig_ops(ops);
        g_calls.clear();
    }
    void TearDown() override {
        cp_p25sig_ops_reset();
        P25SigTest::TearDown();
    }
};

TEST_F(P25RxEventsTest, TheReceiverActivityStepsTheHangTimerOnATrunkedNetworkOnlyThenTheStatus) {
    in_cp([] {
        cp_chanstate_modify()->network_type = 0;  // conventional
        p25rx_handle_result(0, P25RX_RESULT_RECEIVER, 3);
        cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
        for (uintptr_t a : {0u, 1u, 2u, 3u}) {
            p25rx_handle_result(0, P25RX_RESULT_RECEIVER, a);
        }
    });
    EXPECT_EQ(g_steps, (std::vector<u32>{0, 1, 2, 3}));
    // Activity and the steps taken when the status changed: the conventional 3 without a step.
    EXPECT_EQ(g_changes, (std::vector<u32>{30, 1, 12, 23, 34}));
    evlog_test_clear();
    in_cp([] { p25rx_handle_result(0, P25RX_RESULT_RECEIVER, 9); });
    EXPECT_EQ(g_steps.size(), 4u);
    EXPECT_EQ(g_changes.size(), 5u);
    EXPECT_TRUE(evlog_test_seen(P25RX_EVLOG_BAD_ACTIVITY));
}

}  // namespace

namespace {

struct LinkCase {
    const char *what;
    u32 event;
    uintptr_t argument;
    bool registering;
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(P25RxEventsTest, LinkEventsReachTheTrunkingLinkInTheirOrder) {
    static const P25UnitReport unit = {0, 0x293, 7, 0, nullptr};
    const LinkCase cases[] = {
        {"transmit side changed", 0, 1, false, {"stop", "reevaluate"}},
        {"event 0 without argument", 0, 0, false, {}},
        {"traffic voice", 3, 1, false, {"stop"}},
        {"traffic voice while registering", 3, 1, true, {"stop", "start"}},
        {"traffic voice lost", 3, 0, false, {"check 55"}},
        {"voice indication", 4, 1, false, {"check 1"}},
        {"voice indication of a data header", 4, 0, false, {"check 0"}},
        {"voice indication with any non-zero flag", 4, 7, false, {"check 1"}},
        {"a unit for the serial data interface", 6, reinterpret_cast<uintptr_t>(&unit), false,
         {"unit 0 7"}},
        {"above 10", 11, 1, false, {}},
    };
    for (const LinkCase &c : cases) {
        g_calls.clear();
        in_cp([&] {
            const u32 before = cp_site_state();
            cp_site_set_state_for_tests(c.registering ? SITE_REG_IN_PROGRESS : before);
            p25rx_handle_result(1, c.event, c.argument);
            cp_site_set_state_for_tests(before);
        });
        EXPECT_EQ(g_calls, c.calls) << c.what;
    }
}

// Event 2 logs the channel's audio state as its channel type, then runs the link-change hooks
// (its gate event 16 on a change is shown with the gate, tests/callctl/feat_rxgate_test.cpp).
TEST_F(P25RxEventsTest, TheChannelTypeIsLoggedThenTheLinkHooksRun) {
    in_cp([] {
        cp_chanstate_modify()->audio_state = 1;
        p25rx_handle_result(1, P25RX_RESULT_CHANNEL_TYPE, 0);
    });
    EXPECT_EQ(g_calls, (std::vector<std::string>{"type 1", "hooks"}));
}
