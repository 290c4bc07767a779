// tests/api/api_statusmsg_test.cpp: status-msg/v0 through the socket: the schemes and values of
// the selection's network, a status sent as 0x1435 or dialled with 0x1C3C on the dialling
// selection and followed through the radio services' reports, a dial result that belongs to a
// text request left alone, received statuses listed (duplicates replaced, oldest dropped), marked
// read, and restored from NV items 23 and 24 after a restart.
#include <cstring>
#include <string>
#include <vector>

#include "api/api_dialler.h"
#include "api/api_statusmsg.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "storage/nv_store.h"
#include "tests/api/api_group_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"

namespace {

using apitest::Bytes;

u16 g_kind = 5;
u8 g_family = 3;

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

}  // namespace

extern "C" u16 __wrap__Z23cfg_channel_system_kindt(u16) { return g_kind; }
extern "C" u8 __wrap__Z25cfg_system_kind_to_schemet(u16) { return g_family; }

namespace {

std::vector<u8> status_body(const std::string &destination, u32 value) {
    std::string b = "\x0A";
    b += static_cast<char>(destination.size());
    b += destination;
    b += '\x10';
    b += static_cast<char>(value);
    return std::vector<u8>(b.begin(), b.end());
}

class ApiStatusTest : public apitest::ApiGroupTest {
  protected:
    void SetUp() override {
        g_kind = 5;
        g_family = 3;
        apitest::ApiGroupTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        plat_set_active_sel_id(3);
    }
    void TearDown() override {
        api_statusmsg_test_reset();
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
    static Bytes ours(u32 bytes) {
        Bytes m(bytes, 0);
        m[8] = board_local_platform();
        m[9] = API_STATUS_SUB_ADDRESS;
        return m;
    }
    static void started() {
        Bytes m = ours(uimsg_1c13::BYTES);
        be32_put(m.data() + uimsg_1c13::RECORD + UI_CALL_AT_TYPE, 8);
        message(m, uimsg_1c13::ID);
    }
    static void call_event(u32 kind, u32 code) {
        Bytes m = ours(uimsg_1c0f::BYTES);
        be32_put(m.data() + uimsg_1c0f::KIND, kind);
        be32_put(m.data() + uimsg_1c0f::CODE, code);
        message(m, uimsg_1c0f::ID);
    }
    static void dial_result(u8 sequence, u32 code) {
        Bytes m = ours(API_DIAL_RESULT_BYTES);
        m[API_DIAL_RESULT_SEQUENCE_AT] = sequence;
        be32_put(m.data() + API_DIAL_RESULT_CODE_AT, code);
        message(m, API_DIAL_MSG_RESULT);
    }
    static void received(u32 value, u32 source, const std::string &dest, u32 type) {
        Bytes m(api_1d5e::BYTES, 0);
        be32_put(m.data() + api_1d5e::VALUE, value);
        be32_put(m.data() + api_1d5e::SOURCE, source);
        const std::string s = std::to_string(source);
        std::memcpy(m.data() + api_1d5e::SOURCE_TEXT, s.data(), s.size());
        be16_put(m.data() + api_1d5e::SOURCE_LENGTH, static_cast<u16>(s.size()));
        std::memcpy(m.data() + api_1d5e::DEST_TEXT, dest.data(), dest.size());
        be16_put(m.data() + api_1d5e::DEST_LENGTH, static_cast<u16>(dest.size()));
        be32_put(m.data() + api_1d5e::DEST_TYPE, type);
        message(m, api_1d5e::ID);
    }
    static coaptest::Reply call(u32 code, const char *path, const std::string &query = "",
                                const std::vector<u8> &body = {}) {
        coaptest::Wire w;
        w.code = code;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        if (!query.empty()) {
            w.options.push_back({COAP_OPT_URI_QUERY, {query.begin(), query.end()}});
        }
        w.payload = body;
        send(w);
        const auto r = take();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? coaptest::Reply{} : r[0];
    }
    static coaptest::Reply post(const std::vector<u8> &body) {
        return call(COAP_POST, "status-msg/v0/messages/send", "", body);
    }
    static std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const Bytes &m : apitest::pers_messages()) {
            if (apitest::id_of(m) == api_1435::ID) {
                u32 action, number;
                u16 channel, value;
                std::memcpy(&action, m.data() + api_1435::ACTION, 4);
                std::memcpy(&channel, m.data() + api_1435::CHANNEL, 2);
                std::memcpy(&number, m.data() + api_1435::NUMBER, 4);
                std::memcpy(&value, m.data() + api_1435::VALUE, 2);
                out.push_back("1435 " + std::to_string(action) + " " + std::to_string(channel) +
                              " " + std::to_string(number) + " " +
                              std::to_string(m[api_1435::GROUP]) + " " + std::to_string(value));
            } else if (apitest::id_of(m) == API_DIAL_MSG_REQUEST) {
                const u16 n = be16_get(m.data() + API_DIAL_LENGTH_AT);
                out.push_back("1C3C " + std::to_string(be32_get(m.data() + API_DIAL_KIND_AT)) +
                              " " + std::to_string(m[API_DIAL_SEQUENCE_AT]) + " " +
                              std::string(m.begin() + API_DIAL_STRING_AT,
                                          m.begin() + API_DIAL_STRING_AT + n));
            } else if (apitest::id_of(m) == 0x1D87) {
                out.push_back("1D87 " + std::to_string(be16_get(m.data() + 12)) + " " +
                              std::to_string(be32_get(m.data() + 16)));
            }
        }
        apitest::pers_messages().clear();
        return out;
    }
};

TEST_F(ApiStatusTest, CapabilitiesFollowTheSelectionsNetwork) {
    const auto caps = call(COAP_GET, "status-msg/v0");
    EXPECT_EQ(caps.code, COAP_CONTENT);
    EXPECT_NE(caps.payload.find("p25-unit"), std::string::npos);
    EXPECT_NE(caps.payload.find("p25-group"), std::string::npos);
    EXPECT_EQ(call(COAP_GET, "status-msg/v0", "scheme=p25").payload, std::string("\x08\x01\x10\xEF\x01"));
    EXPECT_EQ(call(COAP_GET, "status-msg/v0", "scheme=dmr-unit").code, COAP_NOT_FOUND);
    EXPECT_EQ(call(COAP_GET, "status-msg/v0", "other=1").code, COAP_BAD_REQUEST);
    g_kind = 6;
    g_family = 4;
    EXPECT_EQ(call(COAP_GET, "status-msg/v0", "scheme=dmr-group").payload, std::string("\x08\x00\x10\x63", 4));
    g_kind = 2;
    EXPECT_EQ(call(COAP_GET, "status-msg/v0").payload, "") << "status messaging off";
}

TEST_F(ApiStatusTest, AStatusIsSentAndFollowedToItsOutcome) {
    auto r = post(status_body("p25-group:77", 12));
    EXPECT_EQ(r.code, COAP_CREATED);
    EXPECT_EQ(sent(), std::vector<std::string>{"1435 8 3 77 1 12"});
    EXPECT_EQ(api_statusmsg_current_state(), 3u);
    EXPECT_EQ(post(status_body("p25-unit:5", 1)).code, COAP_SERVICE_UNAVAILABLE);
    started();
    EXPECT_EQ(api_statusmsg_current_state(), 1u);
    started();  // a second start report is recorded and changes nothing
    EXPECT_EQ(api_statusmsg_current_state(), 1u);
    call_event(1, 10);
    EXPECT_EQ(api_statusmsg_current_state(), 2u);
    EXPECT_EQ(call(COAP_GET, "status-msg/v0/messages/send", "id=1").code, COAP_CONTENT);
    EXPECT_EQ(call(COAP_GET, "status-msg/v0/messages/send", "id=2").code, COAP_NOT_FOUND);

    std::vector<std::vector<u8>> bodies;
    bodies.push_back(status_body("p25-unit:5", 0));
    bodies.push_back(status_body("p25-unit:5", 240));
    bodies.push_back(status_body("dmr-unit:5", 3));
    bodies.push_back(status_body("p25-unit:5a", 3));
    bodies.push_back(status_body("p25-unit", 3));
    bodies.emplace_back();
    for (const auto &bad : bodies) {
        EXPECT_EQ(post(bad).code, COAP_BAD_REQUEST);
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(api_statusmsg_current_state(), 2u);
}

TEST_F(ApiStatusTest, OnTheDiallingSelectionTheStatusIsDialledAndOnlyItsOwnResultCounts) {
    g_family = 4;
    plat_set_active_sel_id(API_DIAL_SELECTION_DIALLED);
    EXPECT_EQ(post(status_body("dmr-unit:123", 7)).code, COAP_CREATED);
    EXPECT_EQ(sent(), std::vector<std::string>{"1C3C 10 1 *07*123"});
    dial_result(9, 19);  // another request's result (a text's dial on the same sub-address)
    EXPECT_EQ(api_statusmsg_current_state(), 3u);
    dial_result(1, API_DIAL_RESULT_DIALLED);
    EXPECT_EQ(api_statusmsg_current_state(), 1u);
    dial_result(1, 20);
    EXPECT_EQ(api_statusmsg_current_state(), 2u);
}

TEST_F(ApiStatusTest, ReceivedStatusesAreListedMarkedReadAndRestored) {
    EXPECT_EQ(call(COAP_GET, "status-msg/v0/messages/received/latest").payload, "");
    for (u32 i = 0; i < 11; ++i) {
        received(i + 1, 1000 + i, "77", 2);
    }
    received(11, 1010, "77", 2);  // the same as the newest: replaces it
    const auto all = call(COAP_GET, "status-msg/v0/messages/received");
    // Ten ids: 1..9 and 11, the repeated status having replaced its copy (id 10).
    EXPECT_EQ(all.payload.size(), 20u) << "ten ids";
    EXPECT_EQ(call(COAP_GET, "status-msg/v0/messages/received", "id=0").code, COAP_NOT_FOUND);
    EXPECT_EQ(call(COAP_PUT, "status-msg/v0/messages/received").code, COAP_METHOD_NOT_ALLOWED);
    EXPECT_EQ(call(COAP_PUT, "status-msg/v0/messages/received", "id=5").code, COAP_CHANGED);
    EXPECT_EQ(sent(), std::vector<std::string>{"1D87 6 1005"});
    const auto read = call(COAP_GET, "status-msg/v0/messages/received", "id=5");
    EXPECT_EQ(read.code, COAP_CONTENT);
    EXPECT_NE(read.payload.find(std::string("\x48\x01", 2)), std::string::npos) << "read";
    EXPECT_NE(read.payload.find("p25-group:77"), std::string::npos);

    ASSERT_EQ(post(status_body("p25-unit:5", 3)).code, COAP_CREATED);
    started();
    call_event(7, 0);
    EXPECT_EQ(api_statusmsg_current_state(), 4u);

    // The power-down flush writes what the minute's spacing still held.
    msg_post_call(TASK_PERS, [](void *) {
        api_statusmsg_flush();
        api_statusmsg_test_restart();
    });
    run();
    EXPECT_EQ(api_statusmsg_current_state(), 4u);
    EXPECT_EQ(call(COAP_GET, "status-msg/v0/messages/received").payload, all.payload);
    EXPECT_EQ(call(COAP_GET, "status-msg/v0/messages/send", "id=1").code, COAP_CONTENT);
}

// NV item 23 as it stands: the finished request's state.
u32 stored_outcome() {
    static u32 state;
    msg_post_call(TASK_PERS, [](void *) {
        u8 image[API_STATUS_RECORD_BYTES] = {};
        state = nv_read(API_STATUS_NV_CURRENT, image, sizeof image) == 1 ? image[4] : 0xFF;
    });
    kernel_run_until_blocked();
    return state;
}

TEST_F(ApiStatusTest, TheOutcomeIsWrittenOnceAMinuteAtMostAndAtTheFlush) {
    ASSERT_EQ(post(status_body("p25-unit:5", 3)).code, COAP_CREATED);
    started();
    call_event(1, 10);
    EXPECT_EQ(stored_outcome(), 2u) << "the first outcome since the start goes at once";
    // The next outcome inside the minute is held, and written by the power-down flush.
    ASSERT_EQ(post(status_body("p25-unit:5", 4)).code, COAP_CREATED);
    started();
    call_event(7, 0);
    EXPECT_EQ(api_statusmsg_current_state(), 4u);
    EXPECT_EQ(stored_outcome(), 2u);
    msg_post_call(TASK_PERS, [](void *) { api_statusmsg_flush(); });
    run();
    EXPECT_EQ(stored_outcome(), 4u);
}

TEST_F(ApiStatusTest, AStoredCountAboveTenIsNotTrusted) {
    received(4, 1004, "77", 2);
    msg_post_call(TASK_PERS, [](void *) {
        static u8 image[API_STATUS_NV_LIST_BYTES] = {};
        image[0] = 200;  // a count no list of ten can hold
        nv_write(API_STATUS_NV_LIST, image, sizeof image);
        api_statusmsg_test_restart();
    });
    run();
    const auto all = call(COAP_GET, "status-msg/v0/messages/received");
    EXPECT_EQ(all.code, COAP_CONTENT);
    EXPECT_EQ(all.payload, "");
    EXPECT_TRUE(evlog_test_seen(API_EVLOG_STATUS_NV_COUNT));
}

}  // namespace
