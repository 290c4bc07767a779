// tests/api/api_textmsg_test.cpp: text-msg/v0 through the socket: a text handed to the radio
// services as 0x1D54 and followed through their notices; the refusals that leave the current
// request as it was (too long, '*' in a dialled text); a dialled text whose result is told apart
// from a status message's dial on the same sub-address; received texts listed, the oldest dropped
// at ten, and the list and ids restored from NV item 0 after a restart.
#include <cstring>
#include <string>
#include <vector>

#include "api/api_dialler.h"
#include "api/api_textmsg.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/api/api_group_fixture.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

using apitest::Bytes;

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }
std::vector<u8> g_image;

std::vector<u8> text_body(const std::string &destination, const std::string &text) {
    std::vector<u8> b;
    b.push_back(0x0A);
    b.push_back(static_cast<u8>(destination.size()));
    b.insert(b.end(), destination.begin(), destination.end());
    b.push_back(0x12);
    b.push_back(static_cast<u8>(text.size()));
    if (text.size() > 127) {
        b.back() = static_cast<u8>(0x80 | (text.size() & 0x7F));
        b.push_back(static_cast<u8>(text.size() >> 7));
    }
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

class ApiTextTest : public apitest::ApiGroupTest {
  protected:
    void SetUp() override {
        apitest::ApiGroupTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        capability(160, 1);
    }
    void TearDown() override {
        api_textmsg_test_reset();
        api_dialler_test_reset();
        nv_test_unload();
        apitest::ApiGroupTest::TearDown();
    }
    static void message(Bytes m, MessageId id) {
        auto *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = static_cast<u16>(m.size());
        h->id = id;
        msg_send_copy(TASK_PERS, h);
        run();
    }
    // The radio's channel display with the channel's text capability (its display codes and
    // flags beside it, which the capability must not be read from).
    static void capability(u16 max, u32 encoding_kind) {
        const u8 record[uimsg_rec140::BYTES] = {};
        uimsg_send_channel_display(2, 3, 4, max, encoding_kind, 1, record, 0, 0, 0x10, 0x1FFF, 0,
                                   nullptr, nullptr, 0, 0, 0, 0, 1, 0);
        run();
    }
    static void channel(u16 channel, u32 type) {
        Bytes m(32, 0);
        be16_put(m.data() + 12, channel);
        be32_put(m.data() + 16, type);
        message(m, 0x1C84);
    }
    static void notice(u32 outcome) {
        Bytes m(uimsg_1c48::BYTES, 0);
        m[8] = board_local_platform();
        m[9] = API_TEXT_SUB_ADDRESS;
        be32_put(m.data() + uimsg_1c48::FIRST, 1);
        be32_put(m.data() + uimsg_1c48::OUTCOME, outcome);
        message(m, uimsg_1c48::ID);
    }
    static void dial_result(u8 sequence, u32 code) {
        Bytes m(API_DIAL_RESULT_BYTES, 0);
        m[8] = board_local_platform();
        m[9] = API_TEXT_SUB_ADDRESS;
        m[API_DIAL_RESULT_SEQUENCE_AT] = sequence;
        be32_put(m.data() + API_DIAL_RESULT_CODE_AT, code);
        message(m, API_DIAL_MSG_RESULT);
    }
    static void received(const std::string &text, u32 source) {
        Bytes m(uimsg_1d5c::BYTES, 0);
        be32_put(m.data() + uimsg_1d5c::DEST_TYPE, 1);
        be16_put(m.data() + uimsg_1d5c::TEXT_LENGTH, static_cast<u16>(text.size()));
        std::copy(text.begin(), text.end(), m.begin() + uimsg_1d5c::TEXT);
        be32_put(m.data() + uimsg_1d5c::SOURCE, source);
        be32_put(m.data() + uimsg_1d5c::DESTINATION, 2002);
        message(m, uimsg_1d5c::ID);
    }
    static coaptest::Reply post(const std::vector<u8> &body) {
        coaptest::Wire w;
        w.code = COAP_POST;
        w.mid = next_mid();
        w.options = coaptest::path("text-msg/v0/messages/send");
        w.payload = body;
        send(w);
        const auto r = take();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? coaptest::Reply{} : r[0];
    }
    static coaptest::Reply get(const char *path, const std::string &query = "") {
        coaptest::Wire w;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        if (!query.empty()) {
            w.options.push_back({COAP_OPT_URI_QUERY, {query.begin(), query.end()}});
        }
        send(w);
        const auto r = take();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? coaptest::Reply{} : r[0];
    }
    // The 0x1D54 and 0x1C3C the PERS task got, as "1D54 type number text" / "1C3C seq dial".
    static std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const Bytes &m : apitest::pers_messages()) {
            if (apitest::id_of(m) == uimsg_1d54::ID) {
                EXPECT_EQ(m.size(), uimsg_1d54::BYTES);
                EXPECT_EQ(m[9], API_TEXT_SUB_ADDRESS);
                const u16 n = be16_get(m.data() + uimsg_1d54::TEXT_LENGTH);
                out.push_back("1D54 " + std::to_string(be32_get(m.data() + uimsg_1d54::DEST_TYPE)) +
                              " " + std::to_string(be32_get(m.data() + uimsg_1d54::DEST_NUMBER)) +
                              " " +
                              std::string(m.begin() + uimsg_1d54::TEXT,
                                          m.begin() + uimsg_1d54::TEXT + n));
            } else if (apitest::id_of(m) == API_DIAL_MSG_REQUEST) {
                const u16 n = be16_get(m.data() + API_DIAL_LENGTH_AT);
                out.push_back("1C3C " + std::to_string(be32_get(m.data() + API_DIAL_KIND_AT)) +
                              " " + std::to_string(m[API_DIAL_SEQUENCE_AT]) + " " +
                              std::string(m.begin() + API_DIAL_STRING_AT,
                                          m.begin() + API_DIAL_STRING_AT + n));
            }
        }
        apitest::pers_messages().clear();
        return out;
    }
    static std::string location(const coaptest::Reply &r) {
        std::string out;
        for (const auto &o : r.options) {
            if (o.number == COAP_OPT_LOCATION_PATH) {
                out += std::string(o.value.begin(), o.value.end()) + "/";
            } else if (o.number == COAP_OPT_LOCATION_QUERY) {
                out += "?" + std::string(o.value.begin(), o.value.end());
            }
        }
        return out;
    }
};

TEST_F(ApiTextTest, ATextGoesToTheRadioServicesAndFollowsTheirNotices) {
    const auto r = post(text_body("dmr-unit:2002", "hello"));
    EXPECT_EQ(r.code, COAP_CREATED);
    EXPECT_EQ(location(r), "text-msg/v0/messages/send/?id=1");
    EXPECT_EQ(sent(), std::vector<std::string>{"1D54 3 2002 hello"});
    EXPECT_EQ(api_textmsg_current_state(), 1u);

    EXPECT_EQ(post(text_body("dmr-unit:2002", "again")).code, COAP_SERVICE_UNAVAILABLE)
        << "one text at a time";
    EXPECT_EQ(get("text-msg/v0/messages/send", "id=1").code, COAP_CONTENT);
    EXPECT_EQ(get("text-msg/v0/messages/send", "id=7").code, COAP_NOT_FOUND);
    EXPECT_EQ(get("text-msg/v0/messages/send").code, COAP_BAD_REQUEST);

    notice(3);
    EXPECT_EQ(api_textmsg_current_state(), 2u);
    notice(5);
    EXPECT_EQ(api_textmsg_current_state(), 4u);

    EXPECT_EQ(post(text_body("dmr-group:77", "to all")).code, COAP_CREATED);
    EXPECT_EQ(sent(), std::vector<std::string>{"1D54 5 77 to all"});
    EXPECT_EQ(api_textmsg_current_id(), 2u);
}

TEST_F(ApiTextTest, RefusedTextsLeaveTheCurrentRequestAsItWas) {
    capability(20, 1);
    ASSERT_EQ(post(text_body("dmr-unit:2002", "first")).code, COAP_CREATED);
    notice(4);
    sent();
    struct Case {
        std::string destination, text;
        u32 code;
    } cases[] = {
        {"dmr-unit:2002", std::string(21, 'a'), COAP_BAD_REQUEST},   // over the maximum
        {"dmr-unit:2002", "", COAP_BAD_REQUEST},                    // empty
        {"dmr-unit:2002", std::string(161, 'a'), COAP_BAD_REQUEST},  // over 160
        {"p25-unit:2002", "hello", COAP_BAD_REQUEST},               // a scheme not served
    };
    for (const Case &c : cases) {
        EXPECT_EQ(post(text_body(c.destination, c.text)).code, c.code) << c.text.size();
        EXPECT_EQ(api_textmsg_current_id(), 1u);
        EXPECT_EQ(api_textmsg_current_state(), 2u);
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(post({}).code, COAP_BAD_REQUEST);

    capability(0, 1);
    EXPECT_EQ(post(text_body("dmr-unit:2002", "x")).code, COAP_SERVICE_UNAVAILABLE);
}

TEST_F(ApiTextTest, DialledTextsRefuseDialCharactersAndTakeOnlyTheirOwnResult) {
    channel(API_DIAL_SELECTION_DIALLED, 1);
    EXPECT_EQ(post(text_body("dmr-unit:2002", "a*b")).code, COAP_BAD_REQUEST);
    EXPECT_EQ(post(text_body("dmr-unit:2002", "a#b")).code, COAP_BAD_REQUEST);
    // "*2*" + text + "*2002" must fit the dial string.
    EXPECT_EQ(post(text_body("dmr-unit:2002", std::string(130, 'a'))).code, COAP_BAD_REQUEST);
    EXPECT_EQ(api_textmsg_current_id(), 0u);
    EXPECT_TRUE(sent().empty());

    EXPECT_EQ(post(text_body("dmr-unit:2002", "hi there")).code, COAP_CREATED);
    EXPECT_EQ(sent(), std::vector<std::string>{"1C3C 11 1 *2*hi there*2002"});
    dial_result(0, 19);  // a status message's dial on the same sub-address
    EXPECT_EQ(api_textmsg_current_state(), 1u);
    dial_result(1, API_DIAL_RESULT_DIALLED);
    EXPECT_EQ(api_textmsg_current_state(), 1u);
    dial_result(1, 19);
    EXPECT_EQ(api_textmsg_current_state(), 2u);
    dial_result(1, 5);  // once sent, a late result changes nothing
    EXPECT_EQ(api_textmsg_current_state(), 2u);
}

TEST_F(ApiTextTest, ReceivedTextsAreListedAndSurviveARestart) {
    EXPECT_EQ(get("text-msg/v0/messages/received/latest").payload, "");
    for (u32 i = 1; i <= 11; ++i) {
        received("text " + std::to_string(i), 1000 + i);
    }
    // Ids 2..11 (the first dropped): field 1, packed or not, holds the ids.
    const auto all = get("text-msg/v0/messages/received");
    EXPECT_EQ(all.code, COAP_CONTENT);
    EXPECT_NE(all.payload.find('\x0B'), std::string::npos);
    EXPECT_EQ(all.payload.find('\x01'), std::string::npos);
    const auto one = get("text-msg/v0/messages/received", "id=11");
    EXPECT_EQ(one.code, COAP_CONTENT);
    EXPECT_NE(one.payload.find("text 11"), std::string::npos);
    EXPECT_EQ(get("text-msg/v0/messages/received", "id=1").code, COAP_NOT_FOUND);
    EXPECT_EQ(get("text-msg/v0/messages/received", "id=99999999999").code, COAP_NOT_FOUND);
    ASSERT_EQ(post(text_body("dmr-unit:2002", "pending")).code, COAP_CREATED);
    notice(3);

    // A restart after the power-down flush (which writes what the minute's spacing still held):
    // the list and the current request come back from NV item 0, and the ids continue.
    msg_post_call(TASK_PERS, [](void *) {
        api_textmsg_flush();
        api_textmsg_test_restart();
    });
    run();
    EXPECT_EQ(api_textmsg_current_id(), 1u);
    EXPECT_EQ(api_textmsg_current_state(), 2u);
    const auto restored = get("text-msg/v0/messages/received", "id=2");
    EXPECT_NE(restored.payload.find("text 2"), std::string::npos)
        << restored.code << " " << restored.payload;
    received("after", 2000);
    EXPECT_NE(get("text-msg/v0/messages/received", "id=12").payload.find("after"),
              std::string::npos);
}

TEST_F(ApiTextTest, AStoredCountAboveTenIsNotTrusted) {
    g_image.assign(API_TEXT_NV_BYTES, 0);
    g_image[0] = 200;
    msg_post_call(TASK_PERS, [](void *) {
        nv_write(API_TEXT_NV_ITEM, g_image.data(), API_TEXT_NV_BYTES);
        api_textmsg_test_restart();
    });
    run();
    const auto all = get("text-msg/v0/messages/received");
    EXPECT_EQ(all.code, COAP_CONTENT);
    EXPECT_EQ(all.payload, "");
}

}  // namespace
