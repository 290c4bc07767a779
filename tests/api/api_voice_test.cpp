// tests/api/api_voice_test.cpp: the voice sessions through the socket: a call request becomes
// voice/v0/sessions/NN, pointed to by voice/v0/sessions/active; the session's status follows
// the call events; the membership answers and leaves the call with 0x1C15; at most four replaced
// sessions stay readable; an observer of a saved session is told of that session; voice activity
// on a channel without call signalling makes a session of its own.
#include <string>
#include <vector>

#include "api/api_pb.h"
#include "api/api_voice.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "tests/api/api_group_fixture.h"
#include "ui/engine/ui_call_record.h"

namespace {

using apitest::Bytes;

struct Call {
    u8 id;
    u32 incoming;
    u16 options;       // 0x20 group, 0x80 all
    u32 source;
    u32 target;
    u32 call_type = 0;
    u32 kind = 1;      // service kind
};

struct Party {
    u32 type = 0;
    std::string display;
    std::vector<std::string> uris;
};
struct Info {
    u32 status = 0;
    bool outgoing = false;
    Party peer;
    Party target;
};

bool read_string(pb_istream_t *stream, const pb_field_t *, void **arg) {
    std::string s(stream->bytes_left, '\0');
    if (!pb_read(stream, reinterpret_cast<pb_byte_t *>(s.data()), s.size())) {
        return false;
    }
    static_cast<std::vector<std::string> *>(*arg)->push_back(s);
    return true;
}
void decode_party(ApiPartyPb *pb, std::vector<std::string> *display, Party *p) {
    pb->display.funcs.decode = read_string;
    pb->display.arg = display;
    pb->uri.funcs.decode = read_string;
    pb->uri.arg = &p->uris;
}

class ApiVoiceTest : public apitest::ApiGroupTest {
  protected:
    static void call_request(const Call &c) {
        Bytes m(892, 0);
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = 892;
        h->id = API_VOICE_MSG_CALL_REQUEST;
        h->kind = MSG_KIND_INLINE;
        u8 *r = m.data() + 12;
        be32_put(r + UI_CALL_AT_TYPE, c.kind);
        be32_put(r + UI_CALL_AT_WORD, c.call_type);
        be16_put(r + UI_CALL_AT_FLAGS2, c.options);
        be32_put(r + UI_CALL_AT_INCOMING, c.incoming);
        r[UI_CALL_AT_REFERENCE] = c.id;
        be32_put(r + UI_CALL_AT_FIRST_ID, c.source);
        be32_put(r + UI_CALL_AT_SECOND_ID, c.target);
        m[888] = 1;
        msg_send_copy(TASK_PERS, h);
        run();
    }
    static void call_event(u8 id, u32 kind, u32 code) {
        Bytes m(32, 0);
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = 32;
        h->id = API_VOICE_MSG_CALL_EVENT;
        h->kind = MSG_KIND_INLINE;
        be32_put(m.data() + 12, kind);
        be32_put(m.data() + 16, code);
        m[28] = id;
        msg_send_copy(TASK_PERS, h);
        run();
    }
    static void call_ended(u8 id) { ui_message(API_VOICE_MSG_CALL_ENDED, 16, {u32{id} << 24}); }

    static coaptest::Reply exchange(u32 code, const std::string &path, bool observe = false) {
        coaptest::Wire w;
        w.code = code;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        if (observe) {
            w.options.insert(w.options.begin(), coaptest::Opt{COAP_OPT_OBSERVE, {}});
        }
        send(w);
        coaptest::Reply answer;
        for (const coaptest::Reply &r : take()) {
            if (r.type == COAP_TYPE_ACK && r.mid == w.mid) {
                answer = r;
            } else {
                held().push_back(r);
            }
        }
        return answer;
    }
    static Info decode(const std::string &payload) {
        Info out;
        pb_SessionInfo s = pb_SessionInfo_init_zero;
        std::vector<std::string> peer_display, target_display;
        decode_party(&s.peer, &peer_display, &out.peer);
        decode_party(&s.target, &target_display, &out.target);
        pb_istream_t in = pb_istream_from_buffer(
            reinterpret_cast<const pb_byte_t *>(payload.data()), payload.size());
        EXPECT_TRUE(pb_decode(&in, pb_SessionInfo_fields, &s));
        out.status = s.status;
        out.outgoing = s.outgoing;
        out.peer.type = s.peer.party_type;
        out.target.type = s.target.party_type;
        out.peer.display = peer_display.empty() ? "" : peer_display[0];
        out.target.display = target_display.empty() ? "" : target_display[0];
        return out;
    }
    static Info session(const std::string &path) {
        const coaptest::Reply r = exchange(COAP_GET, path);
        EXPECT_EQ(r.code, COAP_CONTENT) << path;
        return decode(r.payload);
    }
    static std::string location(const coaptest::Reply &r) {
        std::string out;
        for (const coaptest::Opt &o : r.options) {
            if (o.number == COAP_OPT_LOCATION_PATH) {
                out += (out.empty() ? "" : "/") + std::string(o.value.begin(), o.value.end());
            }
        }
        return out;
    }
    // The call actions (0x1C15) the PERS task got: action and call id.
    static std::vector<std::pair<u32, u32>> actions() {
        std::vector<std::pair<u32, u32>> out;
        for (const Bytes &m : apitest::pers_messages()) {
            if (apitest::id_of(m) == API_VOICE_MSG_ACTION) {
                EXPECT_EQ(m.size(), API_VOICE_ACTION_BYTES);
                EXPECT_EQ(m[8], board_local_platform());
                EXPECT_EQ(m[9], 1);
                EXPECT_EQ(be16_get(m.data() + 16), 0);
                out.emplace_back(be32_get(m.data() + 12), m[18]);
            }
        }
        apitest::pers_messages().clear();
        return out;
    }
    static std::string error_text(const coaptest::Reply &r) {
        const size_t colon = r.payload.find(':');
        return colon == std::string::npos ? r.payload : r.payload.substr(colon + 1);
    }
};

TEST_F(ApiVoiceTest, AnIncomingGroupCallIsSessionZeroWithItsPartiesAndTheActivePointsToIt) {
    coaptest::Reply a = exchange(COAP_GET, "voice/v0/sessions/active");
    EXPECT_EQ(a.code, COAP_CONTENT);
    EXPECT_EQ(location(a), "");
    call_request({7, 1, 0x20, 1234, 100});
    EXPECT_EQ(api_voice_call_id(), 7u);
    a = exchange(COAP_GET, "voice/v0/sessions/active");
    EXPECT_EQ(location(a), "voice/v0/sessions/00");
    const Info s = session("voice/v0/sessions/00");
    EXPECT_EQ(s.status, 200u);  // an incoming group call starts connected
    EXPECT_FALSE(s.outgoing);
    EXPECT_EQ(s.peer.type, 1u);
    EXPECT_EQ(s.peer.display, "1234");
    EXPECT_EQ(s.peer.uris, (std::vector<std::string>{"analog-unit:1234"}));
    EXPECT_EQ(s.target.type, 2u);
    EXPECT_EQ(s.target.display, "100");
    EXPECT_EQ(s.target.uris, (std::vector<std::string>{"analog-group:100"}));

    // The same call again creates nothing; its end terminates the session, which stays readable.
    call_request({7, 1, 0x20, 1234, 100});
    EXPECT_EQ(exchange(COAP_GET, "voice/v0/sessions/01").code, COAP_NOT_FOUND);
    call_ended(7);
    EXPECT_EQ(api_voice_call_id(), API_VOICE_NO_CALL);
    EXPECT_EQ(session("voice/v0/sessions/00").status, 487u);
    EXPECT_EQ(location(exchange(COAP_GET, "voice/v0/sessions/active")), "");
}

TEST_F(ApiVoiceTest, StatusFollowsTheCallEventsAsTheTablesSay) {
    struct Case {
        u32 incoming;
        std::vector<std::pair<u32, u32>> events;  // kind, code
        u32 status;
    };
    const Case cases[] = {
        {0, {}, 100},
        {1, {}, 180},                  // an incoming individual call rings
        {0, {{4, 0}}, 183},
        {1, {{4, 0}}, 180},            // 183 becomes 180 for an incoming call
        {0, {{1, 6}}, 100},            // kind 1 with a code without entry: nothing
        {0, {{7, 6}}, 500},            // kind 7 with a code without entry: 500
        {0, {{1, 26}}, 404},
        {0, {{9, 22}}, 600},           // kinds above 7 by code
        {0, {{2, 0}, {0, 0}}, 200},    // no provisional status replaces 200
        {1, {{2, 0}, {5, 0}}, 200},
        {0, {{6, 0}}, 486},
        {0, {{1, 3}}, 181},
    };
    u8 id = 1;
    for (const Case &c : cases) {
        call_request({id, c.incoming, 0, 55, 66});
        for (const auto &[kind, code] : c.events) {
            call_event(id, kind, code);
        }
        EXPECT_EQ(api_voice_status(), c.status) << "case of call " << unsigned{id};
        call_event(static_cast<u8>(id + 100), 2, 0);  // another call's event changes nothing
        EXPECT_EQ(api_voice_status(), c.status);
        ++id;
    }
}

TEST_F(ApiVoiceTest, TheMembershipAnswersARingingCallAndLeavesAnyCall) {
    call_request({9, 1, 0, 55, 66});  // incoming individual: 180
    const std::string m = "voice/v0/sessions/00/membership";
    EXPECT_EQ(exchange(COAP_PUT, m).code, COAP_CREATED);
    EXPECT_EQ(exchange(COAP_PUT, m).code, COAP_CHANGED);
    EXPECT_EQ(actions(), (std::vector<std::pair<u32, u32>>{{0, 9}, {0, 9}}));
    EXPECT_EQ(api_voice_answer(), 1u);
    call_event(9, 2, 0);  // connected
    EXPECT_EQ(exchange(COAP_PUT, m).code, COAP_CHANGED);
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(exchange(COAP_DELETE, m).code, COAP_DELETED);
    EXPECT_EQ(actions(), (std::vector<std::pair<u32, u32>>{{3, 9}, {1, 9}}));
    EXPECT_EQ(api_voice_answer(), 2u);

    struct Refusal {
        Call call;
        std::vector<std::pair<u32, u32>> events;
        const char *text;
    };
    const Refusal refusals[] = {
        {{10, 0, 0, 55, 66}, {}, "Can't answer own call"},
        {{11, 1, 0, 55, 66}, {{1, 3}}, "Can't answer unless ringing"},
        {{12, 1, 0, 55, 66}, {{1, 4}}, "Session is terminated"},  // 487
    };
    u32 n = 1;
    for (const Refusal &r : refusals) {
        call_request(r.call);
        for (const auto &[kind, code] : r.events) {
            call_event(r.call.id, kind, code);
        }
        char path[64];
        std::snprintf(path, sizeof path, "voice/v0/sessions/%02x/membership", n++);
        const coaptest::Reply reply = exchange(COAP_PUT, path);
        EXPECT_EQ(reply.code, COAP_SERVICE_UNAVAILABLE) << r.text;
        EXPECT_EQ(error_text(reply), r.text);
    }
    // The membership of a replaced session is refused.
    const coaptest::Reply old = exchange(COAP_DELETE, m);
    EXPECT_EQ(old.code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(error_text(old), "Session is terminated");
    EXPECT_TRUE(actions().empty());
}

TEST_F(ApiVoiceTest, FourReplacedSessionsStayAndAnObserverOfOneIsToldOfThatSession) {
    for (u8 id = 1; id <= 2; ++id) {
        call_request({id, 1, 0x20, 1000u + id, 200});
    }
    // An observer of session 00, now saved: its notifications carry session 00, not 01.
    const coaptest::Reply first = exchange(COAP_GET, "voice/v0/sessions/00", true);
    ASSERT_EQ(first.code, COAP_CONTENT);
    EXPECT_EQ(decode(first.payload).peer.display, "1001");
    advance_ms(COAP_NOTIFY_INTERVAL_S * 1000 + 1000);
    run();
    std::vector<coaptest::Reply> told = take();
    ASSERT_FALSE(told.empty());
    for (const coaptest::Reply &r : told) {
        EXPECT_EQ(decode(r.payload).peer.display, "1001");
        ack(r);
    }

    for (u8 id = 3; id <= 6; ++id) {
        call_request({id, 1, 0x20, 1000u + id, 200});
    }
    EXPECT_EQ(api_voice_saved_count(), API_VOICE_SAVED_MAX);
    EXPECT_EQ(std::string(api_voice_path()), "voice/v0/sessions/05");
    // Session 00 is gone (its observer got the last 4.04); 01 to 04 answer with their own calls.
    EXPECT_EQ(exchange(COAP_GET, "voice/v0/sessions/00").code, COAP_NOT_FOUND);
    EXPECT_EQ(exchange(COAP_GET, "voice/v0/sessions/00/talker").code, COAP_NOT_FOUND);
    for (u32 n = 1; n <= 4; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "voice/v0/sessions/%02x", n);
        EXPECT_EQ(session(path).peer.display, std::to_string(1001 + n));
    }
}

TEST_F(ApiVoiceTest, VoiceActivityMakesASessionOfItsOwnThatEndsWithTheActivity) {
    const u16 sources = 0x01;  // the call record's selector word 0: source bit 0
    const u16 none = 0;
    api_voice_activity_observer(1, &sources, &none);
    run();
    EXPECT_TRUE(api_voice_remote_talk());
    EXPECT_EQ(api_voice_call_id(), 0u);
    const Info s = session("voice/v0/sessions/00");
    EXPECT_EQ(s.status, 200u);
    EXPECT_EQ(s.target.type, 3u);
    EXPECT_EQ(s.target.display, "all");
    EXPECT_EQ(s.target.uris, (std::vector<std::string>{"analog-all"}));
    const coaptest::Reply m = exchange(COAP_PUT, "voice/v0/sessions/00/membership");
    EXPECT_EQ(m.code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(error_text(m), "Session is Tx based");
    // A report of no activity with blocker bit 7 is ignored; a plain one ends the session.
    const u16 blocker7 = 0x80;
    api_voice_activity_observer(0, &none, &blocker7);
    run();
    EXPECT_EQ(api_voice_call_id(), 0u);
    api_voice_activity_observer(0, &none, &none);
    run();
    EXPECT_EQ(api_voice_call_id(), API_VOICE_NO_CALL);
    EXPECT_EQ(session("voice/v0/sessions/00").status, 487u);
}

TEST_F(ApiVoiceTest, TheTalkerIsWhoeverTransmitsAndAMissingPathIsRefused) {
    call_request({4, 1, 0, 77, 88});
    EXPECT_EQ(exchange(COAP_GET, "voice/v0/sessions/00/talker").payload, "");  // nobody talks
    ui_message(API_TALK_MSG_TX, 24, {0, 1});
    const coaptest::Reply r = exchange(COAP_GET, "voice/v0/sessions/00/talker");
    ASSERT_EQ(r.code, COAP_CONTENT);
    pb_TalkerStatus t = pb_TalkerStatus_init_zero;
    pb_istream_t in = pb_istream_from_buffer(
        reinterpret_cast<const pb_byte_t *>(r.payload.data()), r.payload.size());
    ASSERT_TRUE(pb_decode(&in, pb_TalkerStatus_fields, &t));
    EXPECT_TRUE(t.has_local && t.local);
    EXPECT_FALSE(t.has_remote);
    EXPECT_TRUE(api_voice_local_talk());
    ui_message(API_TALK_MSG_TX, 24, {0, 2});
    EXPECT_FALSE(api_voice_local_talk());
}

}  // namespace
