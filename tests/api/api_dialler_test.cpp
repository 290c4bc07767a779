// tests/api/api_dialler_test.cpp: voice/v0/dialler through the socket: the schemes of the
// capabilities, a dial answered at once with an empty acknowledgement and later with a separate
// 2.01 when the radio reports the dial made, a refused dial, a second dial while one is pending,
// bad targets; and the dial strings with their prefixes on the dialling selection.
#include <string>
#include <vector>

#include "api/api_dialler.h"
#include "api/api_pb.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "tests/api/api_group_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using apitest::Bytes;

// A DialRequest body: the target, the prefix digit, the alternate flag.
std::vector<u8> dial_body(const std::string &target, u32 prefix = 0, bool alternate = false) {
    std::vector<u8> b;
    b.push_back(0x0A);
    b.push_back(static_cast<u8>(target.size()));
    for (const char c : target) {
        b.push_back(static_cast<u8>(c));
    }
    if (prefix != 0) {
        b.push_back(0x10);
        b.push_back(static_cast<u8>(prefix));
    }
    if (alternate) {
        b.push_back(0x18);
        b.push_back(1);
    }
    return b;
}

class ApiDiallerTest : public apitest::ApiGroupTest {
  protected:
    static void capabilities(std::initializer_list<u32> kinds) {
        Bytes m(API_DIAL_CAPABILITIES_BYTES, 0);
        auto *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = API_DIAL_CAPABILITIES_BYTES;
        h->id = API_DIAL_MSG_CAPABILITIES;
        m[12] = static_cast<u8>(kinds.size());
        u32 at = 16;
        for (u32 k : kinds) {
            be32_put(m.data() + at, k);
            at += 8;
        }
        msg_send_copy(TASK_PERS, h);
        run();
    }
    static void result(u8 sequence, u32 code) {
        Bytes m(API_DIAL_RESULT_BYTES, 0);
        auto *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = API_DIAL_RESULT_BYTES;
        h->id = API_DIAL_MSG_RESULT;
        m[8] = board_local_platform();
        m[9] = API_DIAL_SUB_ADDRESS;
        m[API_DIAL_RESULT_SEQUENCE_AT] = sequence;
        be32_put(m.data() + API_DIAL_RESULT_CODE_AT, code);
        msg_send_copy(TASK_PERS, h);
        run();
    }
    static std::vector<coaptest::Reply> post(const std::vector<u8> &body, u16 mid) {
        coaptest::Wire w;
        w.code = COAP_POST;
        w.mid = mid;
        w.options = coaptest::path("voice/v0/dialler");
        w.payload = body;
        send(w);
        return take();
    }
    // The dial requests the PERS task got: kind, sequence and dial string.
    static std::vector<std::string> dials() {
        std::vector<std::string> out;
        for (const Bytes &m : apitest::pers_messages()) {
            if (apitest::id_of(m) != API_DIAL_MSG_REQUEST) {
                continue;
            }
            EXPECT_EQ(m.size(), API_DIAL_REQUEST_BYTES);
            EXPECT_EQ(m[9], API_DIAL_SUB_ADDRESS);
            const u16 n = be16_get(m.data() + API_DIAL_LENGTH_AT);
            out.push_back(std::to_string(be32_get(m.data() + API_DIAL_KIND_AT)) + " " +
                          std::to_string(m[API_DIAL_SEQUENCE_AT]) + " " +
                          std::string(m.begin() + API_DIAL_STRING_AT,
                                      m.begin() + API_DIAL_STRING_AT + n));
        }
        apitest::pers_messages().clear();
        return out;
    }
    // The postponed answer, as the CoAP layer retries it (each second, for at most 30 s).
    static std::vector<coaptest::Reply> separate() {
        for (u32 i = 0; i < 10; ++i) {
            kernel_advance_ms(500);
            run();
            auto r = take();
            if (!r.empty()) {
                return r;
            }
        }
        return {};
    }
    void TearDown() override {
        api_dialler_test_reset();
        apitest::ApiGroupTest::TearDown();
    }
};

TEST_F(ApiDiallerTest, TheCapabilitiesListTheSchemesOfTheirKinds) {
    EXPECT_EQ(request(COAP_GET, "voice/v0/dialler"), COAP_SERVICE_UNAVAILABLE);
    capabilities({1, 3, 2, 10});
    coaptest::Wire w;
    w.mid = next_mid();
    w.options = coaptest::path("voice/v0/dialler");
    send(w);
    const auto replies = take();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, COAP_CONTENT);
    const std::string body = replies[0].payload;
    std::string expected;
    for (const char *name : {"dtmf", "p25-unit", "dmr-unit", "dmr-group"}) {
        expected += '\x0A';
        expected += static_cast<char>(std::string(name).size());
        expected += name;
    }
    EXPECT_EQ(body, expected);

    capabilities({2, 9});
    EXPECT_EQ(request(COAP_GET, "voice/v0/dialler"), COAP_CONTENT) << "an empty list";
}

TEST_F(ApiDiallerTest, ADialIsAcknowledgedAtOnceAndAnsweredWhenTheRadioHasDialled) {
    const auto first = post(dial_body("dtmf:*12#"), 501);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, COAP_TYPE_ACK);
    EXPECT_EQ(first[0].code, COAP_CODE_EMPTY);
    EXPECT_EQ(dials(), std::vector<std::string>{"1 0 *12#"});

    // Another dial while this one waits is refused.
    const auto other = post(dial_body("p25-unit:2002"), 502);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].code, COAP_SERVICE_UNAVAILABLE);

    result(7, API_DIAL_RESULT_DIALLED);  // another sequence: ignored
    result(0, API_DIAL_RESULT_DIALLED);
    const auto later = separate();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].type, COAP_TYPE_CON);
    EXPECT_EQ(later[0].code, COAP_CREATED);
    ack(later[0]);

    // The next dial takes the next sequence; a radio that refuses it answers 5.03.
    post(dial_body("p25-unit:2002"), 503);
    EXPECT_EQ(dials(), std::vector<std::string>{"3 1 2002"});
    result(1, 19);
    const auto refused = separate();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, COAP_SERVICE_UNAVAILABLE);
}

// A dial outlives the layer's 30 s postponement so that the same POST collects its result later,
// but one whose result never comes, or is never collected, blocks other dials only until
// 120 s after the dial.
TEST_F(ApiDiallerTest, ADialKeptPastThePostponementIsDroppedTwoMinutesAfterIt) {
    auto code_of = [](const std::vector<coaptest::Reply> &r) {
        return r.size() == 1 ? r[0].code : 0u;
    };
    auto wait_s = [](u32 s) {
        for (u32 i = 0; i < s; ++i) {
            kernel_advance_ms(1000);
            run();
        }
    };
    // A result that never comes: the layer gives the POST up after 30 s, the dial stays.
    post(dial_body("p25-unit:2001"), 601);
    EXPECT_EQ(dials(), std::vector<std::string>{"3 0 2001"});
    wait_s(31);
    EXPECT_EQ(code_of(take()), COAP_SERVICE_UNAVAILABLE) << "the layer's time-out";
    EXPECT_EQ(code_of(post(dial_body("p25-unit:2002"), 602)), COAP_SERVICE_UNAVAILABLE);
    wait_s(90);
    take();
    // 121 s after the dial another dial goes out.
    EXPECT_EQ(code_of(post(dial_body("p25-unit:2002"), 603)), COAP_CODE_EMPTY);
    EXPECT_EQ(dials(), std::vector<std::string>{"3 1 2002"});

    // A result that comes after the layer's time-out and is never collected.
    wait_s(31);
    take();
    result(1, API_DIAL_RESULT_DIALLED);
    EXPECT_EQ(code_of(post(dial_body("p25-unit:2003"), 604)), COAP_SERVICE_UNAVAILABLE);
    wait_s(90);
    take();
    EXPECT_EQ(code_of(post(dial_body("p25-unit:2003"), 605)), COAP_CODE_EMPTY);
    EXPECT_EQ(dials(), std::vector<std::string>{"3 2 2003"});

    // The same POST, sent again 100 s after its dial, is postponed; at 120 s it hears 5.03 and
    // a late result changes nothing.
    wait_s(100);
    take();
    EXPECT_EQ(code_of(post(dial_body("p25-unit:2003"), 606)), COAP_CODE_EMPTY) << "postponed";
    wait_s(21);
    EXPECT_EQ(code_of(take()), COAP_SERVICE_UNAVAILABLE);
    result(2, API_DIAL_RESULT_DIALLED);
    EXPECT_EQ(code_of(post(dial_body("p25-unit:2004"), 607)), COAP_CODE_EMPTY);
    EXPECT_EQ(dials(), std::vector<std::string>{"3 3 2004"});
    EXPECT_TRUE(evlog_test_seen(API_EVLOG_DIAL_DROPPED));
}

TEST_F(ApiDiallerTest, BadTargetsAreRefused) {
    std::vector<std::vector<u8>> bodies;
    bodies.push_back(dial_body("dtmf:12a"));
    bodies.push_back(dial_body("dtmf12"));
    bodies.push_back(dial_body("analog:5"));
    bodies.emplace_back();                 // no payload
    bodies.push_back(dial_body("x"));
    bodies.back()[1] = 0x50;               // a target longer than the body
    for (const auto &body : bodies) {
        const auto r = post(body, next_mid());
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, COAP_BAD_REQUEST);
    }
    EXPECT_TRUE(dials().empty());
}

TEST_F(ApiDiallerTest, DialStringsAndTheirPrefixes) {
    struct Case {
        const char *scheme, *address;
        u16 selection;
        u32 prefix;
        bool alternate;
        u32 kind;
        const char *dial;
    };
    const std::string long_number(138, '1');
    const Case cases[] = {
        {"mpt-1327", "123", 0xFFFE, 2, false, 5, "*82*123"},
        {"dmr-group", "77", 0xFFFE, 0, true, 10, "*9*1*77"},
        {"dmr-unit", "77", 0xFFFE, 0, true, 10, "*9*77"},
        {"dmr-group", "77", 0xFFFE, 0, false, 10, "*1*77"},
        {"dmr-group", "77", 0xFFFE, 3, false, 10, "*83*1*77"},
        {"nokia-ann", "5", 0xFFFE, 0, false, 7, "5"},
        {"mpt-1343", "5", 0xFFFE, 10, false, 0, ""},
        {"mpt-1343", "5a", 0xFFFE, 0, false, 0, ""},
        {"p25-unit", "5", 0xFFFE, 0, false, 0, ""},
        {"p25-unit", "2002", 3, 0, false, 3, "2002"},
        {"dmr-unit", "2002", 3, 0, false, 4, "2002"},
        {"dmr-group", "2002", 3, 0, false, 0, ""},
        {"dtmf", "*12#", 3, 0, false, 1, "*12#"},
        {"p25-unit", long_number.c_str(), 3, 0, false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + ":" + c.address);
        char out[API_DIAL_STRING_MAX + 1];
        EXPECT_EQ(api_dial_string(c.scheme, c.address, c.selection, c.prefix, c.alternate, out),
                  c.kind);
        EXPECT_STREQ(out, c.dial);
    }
}

}  // namespace
