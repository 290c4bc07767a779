// tests/callctl/chan_record_test.cpp: the channel manager's subaudible overrides and the P25 mode
// client, in the CP task without a programmed configuration: an override is stored, found and
// removed; with the NV store not loaded the change stays in memory and says so; a mode client
// outside modes 0 to 2, or with no channel established to hand over, changes nothing.
#include <gtest/gtest.h>

#include <array>

#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

class ChanRecordTest : public CpTest {};

std::array<u8, CHAN_SUBAUD_ENTRY_BYTES> entry(u8 v) {
    return {0xAA, 0xAA, 0, v, 0, static_cast<u8>(v + 1), 0, static_cast<u8>(v + 2), 0,
            static_cast<u8>(v + 3)};
}

}  // namespace

TEST_F(ChanRecordTest, AnOverrideTheStoreCannotSaveStaysInMemoryAndSaysSo) {
    in_cp([] {
        chan_manager_init();  // the store is not loaded here: ten free entries
        evlog_test_clear();
        EXPECT_EQ(chan_subaud_ovr_store(7, entry(1).data()), CHAN_OVR_NOT_SAVED);
        EXPECT_TRUE(evlog_test_seen(CHAN_EVLOG_NOT_SAVED));
        std::array<u8, CHAN_SUBAUD_ENTRY_BYTES> got{};
        ASSERT_EQ(chan_subaud_ovr_find(7, got.data()), 1);
        EXPECT_EQ(got[0], 0);
        EXPECT_EQ(got[1], 7) << "the entry carries its channel";
        EXPECT_EQ(got[3], 1);
        // The channel's own entry is replaced, not a second one taken.
        EXPECT_EQ(chan_subaud_ovr_store(7, entry(9).data()), CHAN_OVR_NOT_SAVED);
        for (u16 ch = 100; ch < 109; ++ch) {
            EXPECT_NE(chan_subaud_ovr_store(ch, entry(2).data()), CHAN_OVR_NONE) << ch;
        }
        EXPECT_EQ(chan_subaud_ovr_store(200, entry(3).data()), CHAN_OVR_NONE) << "all ten taken";
        EXPECT_EQ(chan_subaud_ovr_remove(7), CHAN_OVR_NOT_SAVED);
        EXPECT_EQ(chan_subaud_ovr_find(7, nullptr), 0);
        EXPECT_EQ(chan_subaud_ovr_remove(7), CHAN_OVR_NONE);
        EXPECT_NE(chan_subaud_ovr_store(200, entry(3).data()), CHAN_OVR_NONE) << "a freed entry";
    });
}

TEST_F(ChanRecordTest, AModeClientOutsideTheModesOrWithoutAChannelDoesNotClaim) {
    enter_p25();
    in_cp([] {
        evlog_test_clear();
        EXPECT_EQ(cp_claim_mode_session(3), 2u);
        EXPECT_TRUE(evlog_test_seen(CP_EVLOG_MODE_RANGE));
        evlog_test_clear();
        EXPECT_EQ(cp_claim_mode_session(1), SESS_NOT_ESTABLISHED) << "no channel to hand over";
        EXPECT_TRUE(evlog_test_seen(CP_EVLOG_MODE_CLAIM));
        EXPECT_EQ(cp_mode_session_mode(), CP_MODES);
        EXPECT_EQ(sess_view_for_tests().state, SESS_IDLE);
    });
}
