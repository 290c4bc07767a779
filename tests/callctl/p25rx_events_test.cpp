// The P25 receive events' switch: event 1 (the receiver's activity) steps the trunking layer's
// traffic-channel hang timer on a trunked network only, then reports the receive-status change on
// every network; an activity outside 0..3 is recorded and dropped.
#include <vector>

#include "callctl/p25rx_events.h"
#include "callctl/p25sig_ops.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

std::vector<u32> g_steps;
std::vector<u32> g_changes;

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
        cp_set_p25sig_ops(ops);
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
