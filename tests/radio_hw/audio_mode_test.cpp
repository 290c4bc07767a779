// tests/radio_hw/audio_mode_test.cpp: the audio modes, the power-up path and the audio leases in
// the CP task: the lock, a second owner, a release while waiting, lease Y's notice to the PERS
// task and its output type.
#include "radio_hw/audio_mode.h"

#include <vector>

#include "radio_hw/audio_client.h"
#include "radio_hw/audio_route.h"
#include "tests/callctl/cp_fixture.h"

namespace {

std::vector<u32> &first_events() {
    static std::vector<u32> v;
    return v;
}
std::vector<u32> &second_events() {
    static std::vector<u32> v;
    return v;
}
void first_owner(u32 e) { first_events().push_back(e); }
void second_owner(u32 e) { second_events().push_back(e); }

class AudioModeTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        first_events().clear();
        second_events().clear();
        audio_mode_reset_for_test();
        pers().clear();
    }
};

}  // namespace

TEST_F(AudioModeTest, TheLockAndAModeNotEntered) {
    in_cp([] { audio_leave_mode(); });
    EXPECT_EQ(audio_get_mode(), 5u) << "nothing to leave";
    threads.run([] { audio_post_lock(); });
    in_cp([] { audio_enter_mode(1); });
    EXPECT_EQ(audio_mode_entered(), 0);
    EXPECT_EQ(audio_get_mode(), 5u);
    threads.run([] { audio_post_unlock(); });
    in_cp([] { audio_enter_mode(3); });
    EXPECT_EQ(audio_mode_entered(), 1);
    EXPECT_EQ(audio_get_mode(), 4u) << "type 3 is audio mode 4";
    EXPECT_EQ(audio_client_view().sources & (1u << 12), 1u << 12);
    in_cp([] { audio_leave_mode(); });
    EXPECT_EQ(audio_get_mode(), 5u);
    EXPECT_EQ(audio_client_view().sources & (1u << 12), 0u);

    in_cp([] { audio_powerup_start(); });
    EXPECT_EQ(audio_get_mode(), 3u);
    in_cp([] { audio_enter_mode(0); });
    EXPECT_EQ(audio_powerup_active(), 0) << "a mode ends the power-up path";
}

TEST_F(AudioModeTest, ASecondOwnerIsBusyAndTheFirstKeepsTheLease) {
    threads.run([] { audio_lease_x_post_request(7, first_owner); });
    kernel_advance_ms(200);
    EXPECT_EQ(first_events(), (std::vector<u32>{AUDIO_LEASE_STARTED, AUDIO_LEASE_ACTIVE}));
    threads.run([] { audio_lease_x_post_request(8, second_owner); });
    kernel_advance_ms(50);
    EXPECT_EQ(second_events(), std::vector<u32>{AUDIO_LEASE_BUSY});
    EXPECT_EQ(audio_lease_x_owner_is(first_owner), 1u);
    EXPECT_EQ(audio_lease_x_value(), 7u);
    threads.run([] { audio_lease_x_post_release(second_owner); });
    kernel_advance_ms(50);
    EXPECT_EQ(second_events().back(), AUDIO_LEASE_NOT_OWNER);
    threads.run([] { audio_lease_x_post_release(first_owner); });
    kernel_advance_ms(50);
    EXPECT_EQ(first_events().back(), AUDIO_LEASE_ENDED);
    EXPECT_EQ(audio_lease_state(0), 0u);
    EXPECT_EQ(audio_lease_x_value(), AUDIO_LEASE_NO_OWNER_VALUE);
}

TEST_F(AudioModeTest, AReleaseWhileWaitingEndsWithoutAnEvent) {
    in_cp([] { audio_vact_source_update(13, 1); });  // outranks client 14: it never starts
    threads.run([] { audio_lease_x_post_request(1, first_owner); });
    kernel_advance_ms(100);
    EXPECT_EQ(audio_lease_state(0), 1u);
    threads.run([] { audio_lease_x_post_release(first_owner); });
    kernel_advance_ms(50);
    EXPECT_EQ(audio_lease_state(0), 0u);
    EXPECT_TRUE(first_events().empty());
}

TEST_F(AudioModeTest, LeaseYTellsThePersTaskOnceAndSendsItsType) {
    threads.run([] { audio_lease_y_post_request(1, 0, first_owner); });
    kernel_advance_ms(200);
    ASSERT_FALSE(first_events().empty());
    EXPECT_EQ(first_events().front(), AUDIO_LEASE_STARTED);
    EXPECT_EQ(pers_count(AUDIO_LEASE_MSG_NOTICE), 1u);
    threads.run([] { audio_lease_y_post_request(1, 0, first_owner); });  // the owner again
    kernel_advance_ms(50);
    EXPECT_EQ(pers_count(AUDIO_LEASE_MSG_NOTICE), 1u);
    threads.run([] { audio_lease_y_post_release(first_owner); });
    kernel_advance_ms(50);
    EXPECT_EQ(pers_count(AUDIO_LEASE_MSG_NOTICE), 2u) << "the end tells 0";
    const std::vector<u8> &last = pers().back();
    EXPECT_EQ(last[16], 0);
}
