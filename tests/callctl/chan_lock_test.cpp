// tests/callctl/chan_lock_test.cpp: the channel lock: locking the hunt while it is in force,
// vetoing broadcast sites on other channels, releasing the hunt when stopped.
#include <vector>

#include "callctl/chan_lock.h"
#include "tests/callctl/cp_fixture.h"

namespace {

// The trunked protocol mode as the session sees it: it activates and deactivates at once.
void mode_event(void *payload) {
    u32 event;
    std::memcpy(&event, payload, sizeof event);
    sess_mode_event(SESS_TYPE_TRUNKING, event, 0);
}
void post_mode_event(u32 event) {
    void *p = msg_alloc_call(TASK_CP, mode_event, sizeof event);
    std::memcpy(p, &event, sizeof event);
    msg_post(TASK_CP);
}
void mode_nothing(void) {}
const ModeOps kTrunked{SESS_MODE_NONE, [](ChannelRequest *) { post_mode_event(SESS_EV_ACTIVE); },
                       [](u32) { post_mode_event(SESS_EV_INACTIVE); }, mode_nothing, mode_nothing,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

std::vector<u32> &hunt_calls() {
    static std::vector<u32> v;
    return v;
}

class ChanLockTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        hunt_calls().clear();
        in_cp([] {
            sess_timers_init();
            sess_init();
            sess_register_mode(SESS_TYPE_TRUNKING, &kTrunked);
            cp_channel_lock_reset_for_tests();
            cp_channel_lock_set_hunt([](u32 lock) { hunt_calls().push_back(lock); });
        });
    }
    u32 active() {
        u32 v = 9;
        in_cp([&v] { v = cp_channel_lock_active(); });
        return v;
    }
    void TearDown() override {
        in_cp([] { cp_channel_lock_reset_for_tests(); });
        CpTest::TearDown();
    }
};

TEST_F(ChanLockTest, LockVetoesOtherChannelsUntilStopped) {
    const CpLockSite same = {0xBEE00, 0x123, 1, 10, 851'125'000};
    const CpLockSite other = {0xBEE00, 0x123, 1, 11, 851'250'000};
    u32 answer = 9;
    in_cp([&answer] { answer = cp_channel_lock_start(0, 0); });
    EXPECT_EQ(answer, 1u) << "no channel to lock on";
    in_cp([&answer] { answer = cp_channel_lock_start(851'125'000, 806'125'000); });
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(active(), 1u);
    EXPECT_EQ(sess_get_rx_frequency(), 851'125'000u) << "the locked channel is tuned";
    EXPECT_EQ(hunt_calls(), (std::vector<u32>{1}));
    u32 a = 9;
    u32 b = 9;
    in_cp([&] {
        a = cp_channel_lock_check_site(&same);
        b = cp_channel_lock_check_site(&other);
    });
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0u);
    in_cp([&answer] { answer = cp_channel_lock_start(852'000'000, 807'000'000); });
    EXPECT_EQ(answer, 1u) << "one lock at a time";

    in_cp([] { cp_channel_lock_stop(); });
    EXPECT_EQ(active(), 0u);
    EXPECT_EQ(hunt_calls(), (std::vector<u32>{1, 0}));
    in_cp([&] { b = cp_channel_lock_check_site(&other); });
    EXPECT_EQ(b, 1u);
}

}  // namespace
