// tests/callctl/chan_record_test.cpp: the channel manager's subaudible overrides and the P25 mode
// client, in the CP task without a programmed configuration: an override is stored, found and
// removed; with the NV store not loaded the change stays in memory and says so; a mode client
// outside modes 0 to 2, or with no channel established to hand over, changes nothing.
#include <gtest/gtest.h>

#include <array>

#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "callctl/scan_engine.h"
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
        EXPECT_EQ(cp_request_p25_mode(3), 2u);
        EXPECT_TRUE(evlog_test_seen(CP_EVLOG_MODE_RANGE));
        evlog_test_clear();
        EXPECT_EQ(cp_request_p25_mode(1), SESS_NOT_ESTABLISHED) << "no channel to hand over";
        EXPECT_TRUE(evlog_test_seen(CP_EVLOG_MODE_CLAIM));
        EXPECT_EQ(cp_mode_session_mode(), CP_MODES);
        EXPECT_EQ(sess_view_for_tests().state, SESS_IDLE);
    });
}

namespace {

// A protocol mode that is always busy, and a client that establishes the session with it.
void busy_activate(ChannelRequest *) {
    msg_post_call(TASK_CP, [](void *) { sess_mode_event(SESS_TYPE_CONVENTIONAL, SESS_EV_ACTIVE, 0); });
}
u8 always_busy(u32) { return 1; }
const ModeOps kBusyMode{SESS_MODE_NONE, busy_activate, nullptr, nullptr, nullptr, nullptr,
                        nullptr,        nullptr,       always_busy, nullptr, nullptr, nullptr};
ChannelRequest g_owner_request{};
ChannelRequest *owner_request(void) { return &g_owner_request; }
void owner_done(ChannelRequest *) {}
constexpr SessionClientOps kOwner{nullptr, owner_request, nullptr, owner_done, nullptr, nullptr};

}  // namespace

// A selection that the session refuses reports its value where the radio services read it: 0
// when the session was in transition, 1 when the active mode was busy.
TEST_F(ChanRecordTest, ARefusedSelectionReportsItsValueAtByteEight) {
    in_cp([] {
        scan_eng_init();  // idle, as the CP task's start leaves it: the scan owns no receiver
        chan_manager_init();
        sess_timers_init();
        sess_init();
        sess_register_mode(SESS_TYPE_CONVENTIONAL, &kBusyMode);
        g_owner_request = {};
        g_owner_request.type = SESS_TYPE_CONVENTIONAL;
        g_owner_request.channel_number = 7;
        g_owner_request.rx_frequency = 851'012'500;
        g_owner_request.owner = &g_owner_request;
        ASSERT_EQ(sess_claim(SESS_CLAIM, &kOwner), SESS_OK);
    }, 300);
    ASSERT_EQ(sess_view_for_tests().state, SESS_ESTABLISHED);
    pers().clear();
    u32 answer = 0;
    in_cp([&answer] { answer = chan_select(3, 0, nullptr); });
    EXPECT_EQ(answer, SESS_MODE_BUSY);
    ASSERT_EQ(pers_count(CHAN_NOTE_REFUSED), 1u);
    for (const auto &m : pers()) {
        u16 id;
        std::memcpy(&id, m.data() + 2, 2);
        if (id != CHAN_NOTE_REFUSED) {
            continue;
        }
        ASSERT_EQ(m.size(), 12u);
        u32 value;
        std::memcpy(&value, m.data() + 8, 4);
        EXPECT_EQ(value, 1u) << "the busy mode's refusal";
    }
    EXPECT_EQ(chan_get_requested_channel(), CHAN_NONE) << "the previous selection (none) stays";
}
