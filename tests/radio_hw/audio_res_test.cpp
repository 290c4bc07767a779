// tests/radio_hw/audio_res_test.cpp: the audio resources' announcements in the CP task: the
// 0x1061 bytes, a timed request without delay running through to its end, the 600 ms wait for
// acknowledgements, the nodes' acknowledgements, a release while requesting; and the arbiter's
// empty masks and the retrigger of client 3.
#include <cstring>
#include <vector>

#include "board/platform_table.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_route.h"
#include "tests/callctl/cp_fixture.h"

namespace {

class AudioResTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        in_cp([] { audio_res_init(); }, 1);
    }
    void ack(u8 node, u32 index) {
        std::vector<u8> body(8, 0);
        body[2] = node;
        std::memcpy(body.data() + 4, &index, 4);
        send(0x1CC8, body);
    }
    void announce(u8 node) {
        std::vector<u8> body(4, 0);
        body[2] = node;
        send(0x1CC9, body);
    }
};

}  // namespace

TEST_F(AudioResTest, TheAnnouncementBytes) {
    u8 m[AUDIO_RES_MSG_BYTES];
    audio_res_message(3, 1, 1, m);
    const TaskMessage *head = reinterpret_cast<const TaskMessage *>(m);
    EXPECT_EQ(head->length, 20);
    EXPECT_EQ(head->id, 0x1061);
    EXPECT_EQ(std::vector<u8>(m + 8, m + 12),
              (std::vector<u8>{4, 2, board_local_platform(), board_local_sub_id()}));
    u32 index;
    std::memcpy(&index, m + 12, 4);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(m[16], 1);
    EXPECT_EQ(m[17], 1);
}

TEST_F(AudioResTest, ATimedRequestWithoutDelayRunsToItsEnd) {
    in_cp([] { audio_res_request_now(4); }, 5);
    EXPECT_EQ(audio_res_state(4), 0u) << "granted, releasing, ending, idle";
    EXPECT_EQ(audio_res_messages_sent(1), 1u);
    EXPECT_EQ(audio_res_messages_sent(0), 1u);
    in_cp([] { audio_res_request(4, 300); }, 100);
    EXPECT_EQ(audio_res_state(4), 3u) << "released after its delay";
    kernel_advance_ms(250);
    EXPECT_EQ(audio_res_state(4), 0u);
    EXPECT_EQ(audio_res_messages_sent(0), 2u);
}

TEST_F(AudioResTest, ResourceZeroWaitsForEveryNodeOr600Ms) {
    in_cp([] { audio_res_hold(0); }, 1);
    EXPECT_EQ(audio_res_state(0), 1u);
    kernel_advance_ms(590);
    EXPECT_EQ(audio_res_state(0), 1u);
    kernel_advance_ms(30);
    EXPECT_EQ(audio_res_state(0), 2u) << "granted without any acknowledgement";

    // Two nodes: granted with the second acknowledgement; an unknown node counts for nothing.
    in_cp([] { audio_res_release(0); }, 10);
    ASSERT_EQ(audio_res_state(0), 0u);
    announce(board_local_platform());
    announce(5);
    announce(5);
    in_cp([] { audio_res_hold(0); }, 1);
    ack(9, 0);
    ack(5, 0);
    EXPECT_EQ(audio_res_state(0), 1u);
    ack(board_local_platform(), 0);
    EXPECT_EQ(audio_res_state(0), 2u);
    ack(5, 7);
    EXPECT_TRUE(recorded(AUDIO_EVLOG_RES_ACK_INDEX)) << "an acknowledgement of no resource";
}

TEST_F(AudioResTest, AReleaseWhileRequestingWaitsForTheGrant) {
    in_cp([] {
        audio_res_hold(0);
        audio_res_release(0);
    }, 1);
    EXPECT_EQ(audio_res_state(0), 1u);
    kernel_advance_ms(650);
    EXPECT_EQ(audio_res_state(0), 0u) << "granted, then released at once";
    EXPECT_EQ(audio_res_messages_sent(0), 1u);
}

TEST_F(AudioResTest, EmptyMasksAndTheRetriggerOfClient3) {
    static std::vector<char> calls;
    calls.clear();
    in_cp([] {
        audio_route_elem_off(26);
        audio_vact_evaluate();
    });
    EXPECT_EQ(audio_route_table()[63 + 26].enabled, 1) << "blocker -1 is not below source -1";
    EXPECT_EQ(audio_vact_inactive(), 1u);
    in_cp([] {
        audio_register_client_cb(3, {.active = [] { calls.push_back('a'); },
                                     .start = [] { calls.push_back('s'); },
                                     .stop = [] {
                                         calls.push_back('x');
                                         audio_post_client_event(3);
                                     }});
        audio_vact_source_update(3, 1);
    }, 700);
    EXPECT_EQ(audio_client_view().current, audio_client_index(3));
    const size_t before = calls.size();
    in_cp([] { audio_vact_evaluate(); }, 700);
    ASSERT_GT(calls.size(), before) << "client 3 is handed the audio again";
    EXPECT_EQ(calls[before], 's') << "active, event 1: starting again";
}
