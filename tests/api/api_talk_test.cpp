// tests/api/api_talk_test.cpp: voice/v0/talk and its intent through the socket: a PUT presses
// the push-to-talk (0x1CE0 then 0x1D5D), the talk state follows the transmit reports, the audio
// route and the voice session, and a requested talk that never transmits ends after 5 s on the
// virtual clock with a release.
#include <string>
#include <vector>

#include "api/api_pb.h"
#include "api/api_voice.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "tests/api/api_group_fixture.h"

namespace {

using apitest::Bytes;

class ApiTalkTest : public apitest::ApiGroupTest {
  protected:
    // The push-to-talk messages the PERS task got, as "E0" (the request) and "press"/"release".
    static std::vector<std::string> ptt() {
        std::vector<std::string> out;
        for (const Bytes &m : apitest::pers_messages()) {
            const u16 id = apitest::id_of(m);
            if (id != API_TALK_MSG_REQUEST && id != API_TALK_MSG_INPUT) {
                continue;
            }
            EXPECT_EQ(m.size(), API_TALK_MSG_BYTES);
            EXPECT_EQ(m[8], board_local_platform());
            EXPECT_EQ(m[9], API_TALK_SUB_ADDRESS);
            EXPECT_EQ(m[10], board_local_platform());
            EXPECT_EQ(m[11], API_TALK_SUB_ADDRESS);
            if (id == API_TALK_MSG_REQUEST) {
                EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 18), (Bytes{0, 0, 0, 3, 0, 1}));
                out.emplace_back("E0");
            } else {
                EXPECT_EQ(be32_get(m.data() + 16), 1u);
                out.emplace_back(be32_get(m.data() + 12) == 0 ? "press" : "release");
            }
        }
        apitest::pers_messages().clear();
        return out;
    }
    // The talk states the observer was told since the last look.
    static std::vector<u32> told() {
        std::vector<u32> out;
        for (const coaptest::Reply &r : take()) {
            u32 state = 0;
            pb_TalkStatus s = pb_TalkStatus_init_zero;
            pb_istream_t in = pb_istream_from_buffer(
                reinterpret_cast<const pb_byte_t *>(r.payload.data()), r.payload.size());
            EXPECT_TRUE(pb_decode(&in, pb_TalkStatus_fields, &s));
            state = s.state;
            out.push_back(state);
            ack(r);
        }
        return out;
    }
    static void observe() {
        ASSERT_EQ(request(COAP_GET, "voice/v0/talk", true), COAP_CONTENT);
    }
    static void tx(u32 kind) { ui_message(API_TALK_MSG_TX, 24, {0, kind}); }
    static void route(u32 kind) { ui_message(API_TALK_MSG_ROUTE, 20, {kind}); }
    static void head(u32 word) { ui_message(API_TALK_MSG_HEAD, 32, {word}); }
};

TEST_F(ApiTalkTest, ARequestedTalkWithoutTransmissionEndsAfterFiveSecondsWithARelease) {
    observe();
    EXPECT_EQ(request(COAP_PUT, "voice/v0/talk/intent"), COAP_CREATED);
    EXPECT_EQ(ptt(), (std::vector<std::string>{"E0", "press"}));
    EXPECT_EQ(told(), (std::vector<u32>{API_TALK_REQUESTED}));
    EXPECT_TRUE(api_talk_timer_for_tests());
    advance_ms(API_TALK_INTENT_MS - 20);
    run();
    EXPECT_TRUE(told().empty());
    advance_ms(40);
    run();
    EXPECT_EQ(told(), (std::vector<u32>{API_TALK_ENDED}));
    EXPECT_EQ(ptt(), (std::vector<std::string>{"E0", "release"}));
    EXPECT_FALSE(api_talk_timer_for_tests());
    // A new PUT leaves the ended state.
    EXPECT_EQ(request(COAP_PUT, "voice/v0/talk/intent"), COAP_CREATED);
    EXPECT_EQ(told(), (std::vector<u32>{API_TALK_REQUESTED}));
}

TEST_F(ApiTalkTest, PutTwiceAndDeleteWithoutIntent) {
    EXPECT_EQ(request(COAP_DELETE, "voice/v0/talk/intent"), COAP_DELETED);
    EXPECT_EQ(ptt(), (std::vector<std::string>{"E0", "release"}));
    EXPECT_EQ(request(COAP_PUT, "voice/v0/talk/intent"), COAP_CREATED);
    EXPECT_EQ(request(COAP_PUT, "voice/v0/talk/intent"), COAP_CHANGED);
    EXPECT_EQ(ptt(), (std::vector<std::string>{"E0", "press"}));
    EXPECT_EQ(request(COAP_DELETE, "voice/v0/talk/intent"), COAP_DELETED);
    EXPECT_EQ(ptt(), (std::vector<std::string>{"E0", "release"}));
    EXPECT_EQ(api_talk_state(), API_TALK_IDLE);
    EXPECT_FALSE(api_talk_timer_for_tests());
    EXPECT_EQ(request(COAP_GET, "voice/v0/talk/intent"), COAP_METHOD_NOT_ALLOWED);
    EXPECT_EQ(request(COAP_PUT, "voice/v0/talk"), COAP_METHOD_NOT_ALLOWED);
}

TEST_F(ApiTalkTest, TalkingNeedsTheTransmissionTheRouteAndOnAConnectedChannelTheSession) {
    // An audio-route report without an intent is ignored: the earlier kind still counts.
    route(1);
    EXPECT_EQ(request(COAP_PUT, "voice/v0/talk/intent"), COAP_CREATED);
    tx(1);
    EXPECT_EQ(api_talk_state(), API_TALK_REQUESTED);
    route(1);
    EXPECT_EQ(api_talk_state(), API_TALK_TALKING);
    EXPECT_FALSE(api_talk_timer_for_tests());
    tx(0);
    EXPECT_EQ(api_talk_state(), API_TALK_REQUESTED);
    EXPECT_TRUE(api_talk_timer_for_tests());
    tx(1);

    // A channel that needs a connection: talking only once the session is connected.
    head(1);
    EXPECT_EQ(api_talk_state(), API_TALK_REQUESTED);
    msg_post_call(TASK_PERS, [](void *) { api_talk_session_connected(); });
    run();
    EXPECT_EQ(api_talk_state(), API_TALK_TALKING);
    ptt();
    // The call session ends first: the intent ends.
    msg_post_call(TASK_PERS, [](void *) { api_talk_session_ended(); });
    run();
    EXPECT_EQ(api_talk_state(), API_TALK_ENDED);
    EXPECT_EQ(ptt(), (std::vector<std::string>{"E0", "release"}));
}

TEST_F(ApiTalkTest, TheRadioEndsTheIntent) {
    struct Case {
        u16 id;
        u32 length;
        std::vector<u32> words;
        bool needs_connection;
        bool ends;
    };
    const Case cases[] = {
        {API_TALK_MSG_SERVICE, 24, {1, 0, 0}, false, true},
        {API_TALK_MSG_SERVICE, 24, {0, 0, 0}, false, false},
        {API_TALK_MSG_TX, 24, {0, 2}, false, true},
        {API_TALK_MSG_CALL_STATE, 28, {0, 0, 0, 1}, false, true},
        {API_TALK_MSG_CALL_STATE, 28, {0, 0, 0, 2}, false, false},
        {API_TALK_MSG_DIAL, 20, {0, 12}, true, true},
        {API_TALK_MSG_DIAL, 20, {0, 12}, false, false},
        {API_TALK_MSG_DIAL, 20, {0, 3}, true, false},
    };
    for (const Case &c : cases) {
        head(c.needs_connection ? 1 : 0);
        ASSERT_EQ(request(COAP_PUT, "voice/v0/talk/intent"), COAP_CREATED);
        ptt();
        Bytes m(c.length, 0);
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = static_cast<u16>(c.length);
        h->id = c.id;
        h->kind = MSG_KIND_INLINE;
        for (u32 i = 0; i < c.words.size(); ++i) {
            be32_put(m.data() + 12 + 4 * i, c.words[i]);
        }
        msg_send_copy(TASK_PERS, h);
        run();
        EXPECT_EQ(api_talk_state() == API_TALK_ENDED, c.ends) << std::hex << c.id;
        EXPECT_EQ(ptt().size(), c.ends ? 2u : 0u) << std::hex << c.id;
        ASSERT_EQ(request(COAP_DELETE, "voice/v0/talk/intent"), COAP_DELETED);
        ptt();
    }
}

}  // namespace
