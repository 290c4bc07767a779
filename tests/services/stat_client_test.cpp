// The status send client of the PERS task: nothing is sent while nothing is pending; a value goes
// out as a call-processing request of call type 15 with the value in its entry field; a text
// keeps at most four characters and travels in the block itself; the data-service completion's
// statuses; call control's answers end the send with the user's call events.
#include <cstring>
#include <vector>

#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "net/dsvc_access.h"
#include "platform/byteorder.h"
#include "services/sreq_steps.h"
#include "services/stat_client.h"
#include "tests/p25sig/p25sig_fixture.h"
#include "tests/services/call_events.h"
#include "tests/services/opreg_notice.h"

namespace {

std::vector<CpOpRequest> g_cp;

void cp(TaskMessage *m) {
    if (m->id == FEAT_CP_OP_SIGNAL) {
        CpOpRequest r{};
        std::memcpy(&r, m, sizeof r < m->length ? sizeof r : m->length);
        g_cp.push_back(r);
    }
}
const OpRegCallbacks kRegistry{};

class StatClientTest : public P25SigTest {
  protected:
    void SetUp() override {
        set_up_tasks(cp, keep_call_events);
        g_events.clear();
        g_cp.clear();
        in_pers([] {
            dsvc_reset_for_tests();
            stat_reset_for_tests();
            feat_opreg_init(&kRegistry);
        });
    }
    void TearDown() override {
        in_pers([] {
            stat_reset_for_tests();
            dsvc_reset_for_tests();
        });
        P25SigTest::TearDown();
    }
    static u32 send(u8 *slot) {
        u32 r = 9;
        in_pers([&r, slot] { r = stat_send(slot, 0xFFFF); });
        return r;
    }
    static void answer(MessageId id, u32 slot) {
        in_pers([id, slot] { opreg_notice(id, slot, 0); });
    }
};

TEST_F(StatClientTest, NothingPendingSendsNothing) {
    u8 slot = 0;
    EXPECT_EQ(send(&slot), 0u);
    EXPECT_EQ(slot, 0xFFu);
    EXPECT_TRUE(g_cp.empty());
}

TEST_F(StatClientTest, AValueGoesOutAndItsStartEndsTheSendWithTheUsersEvents) {
    in_pers([] { stat_request(0x1234, 0); });
    u8 slot = 0xFF;
    ASSERT_EQ(send(&slot), 1u);
    ASSERT_EQ(g_cp.size(), 1u);
    u32 call_type = 0;
    u16 entry = 0;
    std::memcpy(&call_type, g_cp[0].data, 4);
    std::memcpy(&entry, g_cp[0].data + 4, 2);
    EXPECT_EQ(call_type, 15u);
    EXPECT_EQ(entry, 0x1234u);
    EXPECT_EQ(g_cp[0].value, 7u) << "request type 7";
    s16 pending = 0;
    in_pers([&pending] { pending = stat_pending(); });
    EXPECT_EQ(pending, STAT_NONE);
    answer(0x0C0B, slot);
    answer(0x0C09, slot);
    EXPECT_EQ(g_events, (std::vector<CallEvent>{{3, 38}, {4, 39}}));
    // A refused send reports the failure.
    g_events.clear();
    in_pers([] { stat_request(7, 0); });
    ASSERT_EQ(send(&slot), 1u);
    answer(0x0C08, slot);
    EXPECT_EQ(g_events, (std::vector<CallEvent>{{7, 39}}));
}

TEST_F(StatClientTest, ATextKeepsFourCharactersInTheBlockAndIsSentWhenTheDataServiceAnswers) {
    // No provider serves the data service here: its completion (status 5) sends the text on the
    // active selection's channel at once.
    in_pers([] { stat_request_text("ABCDEFG"); });
    std::string text;
    u8 pending_service = 0;
    in_pers([&] {
        text = stat_text();
        pending_service = stat_service_pending();
    });
    EXPECT_EQ(text, "ABCD");
    EXPECT_EQ(pending_service, 1u) << "until the send ends";
    ASSERT_EQ(g_cp.size(), 1u);
    EXPECT_EQ(std::memcmp(g_cp[0].data + 12, "ABCD", 4), 0) << "the text in the block, no pointer";
    answer(0x0C09, feat_cp_op_slot(g_cp[0].word));
    EXPECT_TRUE(g_events.empty()) << "a text request reports nothing";
    in_pers([&] { pending_service = stat_service_pending(); });
    EXPECT_EQ(pending_service, 0u);
}

// The transmit session's status step: the queued status goes out and its registry slot is the
// step's id; with nothing queued the step is refused and its id stays unset.
TEST_F(StatClientTest, TheStatusStepSendsTheQueuedStatusUnderItsRegistrySlot) {
    u8 id = 6;
    u32 r = 9;
    in_pers([&] { r = sreq_send_status_message(1, &id); });
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(id, 6u);
    EXPECT_TRUE(g_cp.empty());
    in_pers([&] {
        stat_request(0x21, 0);
        r = sreq_send_status_message(1, &id);
    });
    ASSERT_EQ(r, 1u);
    ASSERT_EQ(g_cp.size(), 1u);
    EXPECT_EQ(id, feat_cp_op_slot(g_cp[0].word));
    u16 entry = 0;
    std::memcpy(&entry, g_cp[0].data + 4, 2);
    EXPECT_EQ(entry, 0x21u);
    answer(0x0C09, id);
}

}  // namespace
