// tests/p25sig/follow_test.cpp: the traffic-channel follow: the start deferred through the hunt, a
// second start message ignored, the starting channel as the last resort target, a refused tuning
// that is no arrival, and the retune flag of the link-control word on the traffic channel.
#include "callctl/chan_ctx.h"
#include "tests/p25sig/hunt_fixture.h"

namespace {

class FollowTest : public HuntTest {
  protected:
    void SetUp() override {
        HuntTest::SetUp();
        in_cp([] {
            follow_reset_for_tests();
            // The radio services take the target request and answer later (the test does).
            follow_set_services({[] { ++target_requests(); }, nullptr, nullptr});
            follow_hold_off(0);  // the hold-off timer exists and does not run
            ChannelContext c{};
            chan_ctx_read(&c);
            c.network_type = 3;
            chan_ctx_publish(c);
        });
        target_requests() = 0;
        force(HUNT_IDLE);
    }
    void TearDown() override {
        in_cp([] {
            follow_set_services({});
            follow_reset_for_tests();
            chan_ctx_reset_for_test();
        });
        HuntTest::TearDown();
    }
    static u32 &target_requests() {
        static u32 n;
        return n;
    }
    static void message(u8 flag, u8 status) {
        in_cp([flag, status] {
            SignallingMessage m{};
            m.key = 0x9049;
            u8 *b = reinterpret_cast<u8 *>(&m.payload);
            b[0] = flag;
            b[1] = status;
            follow_on_message(&m);
        });
    }
    static FollowView view() {
        FollowView v{};
        in_cp([&v] { v = follow_view_for_tests(); });
        return v;
    }
};

TEST_F(FollowTest, StartAsksForTheTargetAndASecondMessageDoesNothing) {
    message(0, 0);
    EXPECT_EQ(view().state, FOLLOW_ACCESS);
    EXPECT_EQ(target_requests(), 1u) << "the receiver was granted, the target asked for";
    EXPECT_EQ(in_cp_value(trunk_change_in_progress), 1u);
    EXPECT_EQ(in_cp_value(trunk_get_link_state), TRUNK_LINK_GOTO_TRAFFIC);
    message(0, 0);
    EXPECT_EQ(view().state, FOLLOW_ACCESS);
    EXPECT_EQ(target_requests(), 1u);
}

TEST_F(FollowTest, WithoutAConfiguredPairTheLastSiteUsedIsTheTarget) {
    add_sites(2);
    in_cp([] {
        site_set_current(1, false);
        follow_forget();  // remembers the last site used
        follow_hold_off(0);
    });
    message(0, 0);
    in_cp([] { follow_set_target(0, 0); });
    const FollowView v = view();
    EXPECT_EQ(v.target_rx, site_hz(1));
    EXPECT_EQ(v.target_tx, site_hz(1) - 45'000'000);
}

// Link control cannot tune here (every tuning is refused): the follow never claims to be on the
// traffic channel, and once its attempt time is over it gives up and restarts acquisition.
TEST_F(FollowTest, RefusedTuningIsNoArrival) {
    message(0, 0);
    in_cp([] { follow_set_target(852'000'000, 807'000'000); });
    EXPECT_EQ(view().state, FOLLOW_WAITING);
    EXPECT_NE(in_cp_value(trunk_get_link_state), TRUNK_LINK_ON_TRAFFIC);
    const u32 restarts = fakes().restarts;
    advance(FOLLOW_ATTEMPT_MS + 100);
    EXPECT_GT(fakes().restarts, restarts);
    EXPECT_EQ(view().state, FOLLOW_IDLE);
}

// Without any target (no pair, no last site, no starting channel) the follow ends instead of
// pretending to have arrived.
TEST_F(FollowTest, NoTargetAtAllEndsTheFollow) {
    message(0, 0);
    in_cp([] { follow_set_target(0, 0); });
    EXPECT_EQ(view().state, FOLLOW_ENDED);
    EXPECT_EQ(in_cp_value(trunk_change_in_progress), 0u);
}

}  // namespace
