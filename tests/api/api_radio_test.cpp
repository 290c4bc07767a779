// tests/api/api_radio_test.cpp: radio/v0, network/v0 and the bearers through the socket: the
// signal percent, the body's fixed bytes, at most one radio notification a second, the network
// codes A/B/C from the radio services' reports, the suppression of 0x1D5F, the built-in bearer,
// and a bearer preference that is answered, refused or never answered.
#include "api/api_radio.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/api_bearer.h"
#include "api/api_pb.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "storage/evlog.h"
#include "tests/api/api_group_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_api.h"

namespace {

using apitest::Bytes;
using coaptest::Reply;
using coaptest::Wire;

class ApiRadioTest : public apitest::ApiGroupTest {
  protected:
    void TearDown() override {
        plat_set_active_sel_id(0);
        apitest::ApiGroupTest::TearDown();
    }
    static std::vector<Reply> exchange(u32 code, const std::string &path,
                                       const std::vector<u8> &payload = {}, bool observe = false) {
        Wire w;
        w.code = code;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        if (observe) {
            w.options.insert(w.options.begin(), coaptest::Opt{COAP_OPT_OBSERVE, {}});
        }
        w.payload = payload;
        send(w);
        return take();
    }
    static std::vector<Reply> separate() {
        for (u32 i = 0; i < 80; ++i) {
            kernel_advance_ms(500);
            run();
            std::vector<Reply> r = take();
            if (!r.empty()) {
                for (const Reply &x : r) {
                    ack(x);
                }
                return r;
            }
        }
        return {};
    }
    static void rf_status(u32 event, u32 channel) {
        static u32 e, c;
        e = event;
        c = channel;
        msg_post_call(TASK_PERS, [](void *) { api_radio_store_rf_status(e, c); });
        run();
    }
    static void message(u16 id, u32 length, const std::vector<std::pair<u32, u32>> &words,
                        const std::vector<std::pair<u32, u8>> &bytes = {}, const char *text = nullptr,
                        u32 text_at = 0, u8 sub = 0) {
        Bytes m(length, 0);
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = static_cast<u16>(length);
        h->id = id;
        m[9] = sub;
        for (const auto &[at, w] : words) {
            be32_put(m.data() + at, w);
        }
        for (const auto &[at, b] : bytes) {
            m[at] = b;
        }
        if (text != nullptr) {
            std::memcpy(m.data() + text_at, text, std::strlen(text));
        }
        msg_send_copy(TASK_PERS, h);
        run();
    }
    static void channel_status(u16 channel, u32 state, u8 flag) {
        message(uimsg_1c84::ID, uimsg_1c84::BYTES,
                {{uimsg_1c84::CHANNEL, static_cast<u32>(channel) << 16}, {uimsg_1c84::STATE, state}},
                {{uimsg_1c84::FLAG, flag}});
    }
    static void slot_state(u32 slot, u32 state) {
        message(uimsg_1c86::ID, uimsg_1c86::BYTES, {{uimsg_1c86::SLOT, slot}, {uimsg_1c86::STATE, state}});
    }
    static void slot_update(u32 slot, u32 type, bool blocked, u8 link, const char *detail) {
        message(uimsg_1c82::ID, uimsg_1c82::BYTES,
                {{uimsg_1c82::SLOT, slot}, {uimsg_1c82::TYPE, type}, {uimsg_1c82::BLOCKED, blocked ? 1u : 0u}},
                {{uimsg_1c82::LINK, link}, {uimsg_1c82::HAS_DETAIL, detail != nullptr ? 1 : 0}},
                detail, uimsg_1c82::DETAIL);
    }
    static void selection(u32 kind, u32 slot, u32 state = 0, const char *name = nullptr,
                          u32 type = 0, u8 sub = 0) {
        message(uimsg_1d5f::ID, uimsg_1d5f::BYTES,
                {{uimsg_1d5f::KIND, kind}, {uimsg_1d5f::SLOT, slot}, {uimsg_1d5f::STATE, state},
                 {uimsg_1d5f::TYPE, type}},
                {}, name, uimsg_1d5f::NAME, sub);
    }
    struct Codes {
        u32 a, b, c, type;
        bool operator==(const Codes &) const = default;
    };
    static Codes decode_network(const std::string &payload, std::string *name = nullptr,
                                std::string *detail = nullptr) {
        char n[64] = {}, d[64] = {};
        PbStringBuffer na{n, 60}, da{d, 60};
        pb_RadioNetworkStatus s = pb_RadioNetworkStatus_init_zero;
        s.network_name.funcs.decode = api_pb_decode_cstring_cb;
        s.network_name.arg = &na;
        s.network_detail.funcs.decode = api_pb_decode_cstring_cb;
        s.network_detail.arg = &da;
        pb_istream_t in = pb_istream_from_buffer(
            reinterpret_cast<const pb_byte_t *>(payload.data()), payload.size());
        EXPECT_TRUE(pb_decode(&in, pb_RadioNetworkStatus_fields, &s));
        EXPECT_TRUE(s.has_network_state && s.has_slot_state && s.has_link_state && s.has_network_type);
        if (name != nullptr) {
            *name = n;
        }
        if (detail != nullptr) {
            *detail = d;
        }
        return {s.network_state, s.slot_state, s.link_state, s.network_type};
    }
    static Codes slot0(void) {
        u8 buffer[128];
        pb_RadioNetworkStatus s;
        api_network_fill_status(&s, 0, false);
        pb_ostream_t out = pb_ostream_from_buffer(buffer, sizeof buffer);
        EXPECT_TRUE(pb_encode(&out, pb_RadioNetworkStatus_fields, &s));
        return decode_network(std::string(reinterpret_cast<char *>(buffer), out.bytes_written));
    }
    std::vector<Reply> notifications() {
        std::vector<Reply> out = take();
        for (const Reply &r : out) {
            ack(r);
        }
        return out;
    }
};

TEST_F(ApiRadioTest, SignalPercentFollowsTheRssi) {
    const std::pair<s16, u32> cases[] = {{-32768, 0}, {-120, 0}, {-119, 3}, {-100, 56},
                                         {-86, 95},   {-85, 100}, {-40, 100}};
    for (const auto &[rssi, percent] : cases) {
        EXPECT_EQ(api_radio_signal_percent(rssi), percent) << rssi;
    }
}

TEST_F(ApiRadioTest, RadioObserversHearAtMostOnceASecond) {
    const std::vector<Reply> first = exchange(COAP_GET, "radio/v0", {}, true);
    ASSERT_EQ(first.size(), 1u);
    // Not sampled yet, no signal value: tags 4, 5, 8 and 9 are left out.
    EXPECT_EQ(first[0].payload, std::string("\x08\x00\x10\x00\x18\x00", 6));

    rf_status(1, 100);  // the first change: at once
    std::vector<Reply> n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].payload, std::string("\x08\x64\x10\x01\x18\x00\x40\x00", 8));
    rf_status(2, 100);
    rf_status(3, 100);
    EXPECT_TRUE(notifications().empty());
    kernel_advance_ms(API_RADIO_REFRESH_MS + 20);
    run();
    n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].payload, std::string("\x08\x64\x10\x03\x18\x00\x40\x00", 8));

    // A radio status message with a source: its signal percent and flag, no RF words.
    message(uimsg_1c83::ID, uimsg_1c83::BYTES, {{uimsg_1c83::SOURCE, 7}},
            {{uimsg_1c83::VALID, 1}, {uimsg_1c83::RSSI, 0xFF}, {uimsg_1c83::RSSI + 1, 0xA6},
             {uimsg_1c83::HAS_TEXT, 1}, {uimsg_1c83::SIGNAL + 1, 55}, {uimsg_1c83::HAS_SIGNAL, 1},
             {uimsg_1c83::RF_FLAG, 1}},
            "Good", uimsg_1c83::TEXT);
    kernel_advance_ms(API_RADIO_REFRESH_MS + 20);
    run();
    n = notifications();
    ASSERT_EQ(n.size(), 1u);
    // rf_flag 1, rssi -90 (ten bytes), signal 55, text "Good"; level 255 left out.
    EXPECT_EQ(n[0].payload, std::string("\x18\x01\x20\xA6\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"
                                        "\x40\x37\x4A\x04Good", 21));
}

TEST_F(ApiRadioTest, NetworkCodesFollowTheReportsOfTheRadioServices) {
    struct Case {
        const char *name;
        u16 channel;
        u32 state;
        u8 flag;
        u32 slot_state;
        bool blocked;
        u8 link;
        Codes expected;
    };
    const Case cases[] = {
        {"no channel", 0xFFFF, 2, 0, 3, false, 0, {0, 0, 0, 2}},
        {"flag clear", 1, 0, 0, 3, false, 0, {2, 6, 0, 2}},
        {"flag set", 1, 0, 1, 3, false, 0, {1, 6, 0, 2}},
        {"slot 4", 1, 2, 0, 4, false, 0, {5, 5, 0, 2}},
        {"slot 3", 1, 2, 0, 3, false, 0, {5, 1, 1, 2}},
        {"slot 3 link", 1, 2, 0, 3, false, 1, {5, 1, 2, 2}},
        {"slot 5", 1, 2, 0, 5, false, 0, {5, 1, 2, 2}},
        {"slot 9", 1, 2, 0, 9, false, 0, {5, 7, 1, 2}},
        {"slot 10", 1, 2, 0, 10, false, 0, {5, 7, 2, 2}},
        {"blocked", 1, 2, 0, 10, true, 0, {5, 6, 3, 2}},
    };
    for (const Case &c : cases) {
        slot_update(0, 1, c.blocked, c.link, "d");
        slot_state(0, c.slot_state);
        slot_state(0, 7);  // not a slot state: ignored
        channel_status(c.channel, c.state, c.flag);
        EXPECT_EQ(slot0(), c.expected) << c.name;
    }
    // The type values as one table.
    const std::pair<u32, u32> types[] = {{0, 0}, {1, 2}, {2, 1}, {3, 4}, {4, 3}, {5, 5}, {6, 0}};
    for (const auto &[value, type] : types) {
        slot_update(0, value, false, 0, nullptr);
        EXPECT_EQ(slot0().type, type) << value;
    }
    // A slot number above 3 is dropped and recorded.
    evlog_test_clear();
    slot_state(4, 3);
    EXPECT_TRUE(evlog_test_seen(API_EVLOG_RADIO_SLOT));
}

TEST_F(ApiRadioTest, NetworkNotificationsFollowTheCurrentSlotAndTheSuppression) {
    EXPECT_EQ(exchange(COAP_GET, "network/v0", {}, true).size(), 1u);
    channel_status(1, 0, 0);
    std::vector<Reply> n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(decode_network(n[0].payload), (Codes{2, 6, 0, 0}));

    // Slot 1 is not current: nobody hears of it until a kind 3 makes it current.
    selection(1, 1, 0, "Other", 3);
    EXPECT_TRUE(notifications().empty());
    selection(3, 1, 0, "Other", 3);
    n = notifications();
    ASSERT_EQ(n.size(), 1u);
    std::string name;
    EXPECT_EQ(decode_network(n[0].payload, &name), (Codes{2, 6, 0, 4}));
    EXPECT_EQ(name, "Other");

    // Kind 5 suppresses, kind 4 lifts it; what changed meanwhile comes with the next refresh.
    selection(5, 1);
    selection(1, 1, 0, "Hidden", 3);
    EXPECT_TRUE(notifications().empty());
    selection(4, 1);
    selection(1, 1, 0, "Shown", 3);
    n = notifications();
    ASSERT_EQ(n.size(), 1u);
    decode_network(n[0].payload, &name);
    EXPECT_EQ(name, "Shown");

    // Two GETs within a second: the second waits about a second.
    kernel_advance_ms(2000);
    run();
    notifications();
    EXPECT_EQ(exchange(COAP_GET, "network/v0")[0].code, COAP_CONTENT);
    const std::vector<Reply> second = exchange(COAP_GET, "network/v0");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].code, COAP_CODE_EMPTY);
    EXPECT_EQ(separate()[0].code, COAP_CONTENT);
}

TEST_F(ApiRadioTest, TheBuiltInBearerAndItsPreference) {
    // Without the local selection no bearer is registered.
    ui_message(0x1C7F, 164, {});
    std::vector<Reply> r = exchange(COAP_GET, "bearer/v0");
    EXPECT_EQ(r[0].code, COAP_CONTENT);
    EXPECT_TRUE(r[0].payload.empty());
    r = exchange(COAP_GET, "bearer/v0/preference");
    EXPECT_EQ(r[0].code, COAP_CONTENT);
    EXPECT_TRUE(r[0].payload.empty());
    EXPECT_EQ(exchange(COAP_POST, "bearer/v0", {0x0A, 0x00})[0].code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(exchange(COAP_POST, "bearer/v0")[0].code, COAP_BAD_REQUEST);

    // The local selection: one entry with an empty id and slot 0's status; again: still one.
    plat_set_active_sel_id(0xFFFE);
    ui_message(0x1C7F, 164, {});
    ui_message(0x1C7F, 164, {});
    EXPECT_EQ(api_bearer_count(), 1u);
    r = exchange(COAP_GET, "bearer/v0");
    // One entry: an empty id and slot 0's status (no channel yet) with an empty name, no detail.
    EXPECT_EQ(r[0].payload, std::string("\x0A\x0E\x0A\x00\x12\x0A\x08\x00\x10\x00\x18\x00\x20\x00"
                                        "\x2A\x00", 16));

    // Preference: {empty id, flag} asks for target 6 with code 24; a kind 3 to us ends it.
    apitest::pers_messages().clear();
    const std::vector<u8> any = {0x10, 0x01};
    EXPECT_EQ(exchange(COAP_PUT, "bearer/v0/preference", any)[0].code, COAP_CODE_EMPTY);
    u32 code = 0;
    u8 target = 0;
    for (const Bytes &m : apitest::pers_messages()) {
        if (apitest::id_of(m) == API_MSG_UI_REQUEST) {
            std::memcpy(&code, m.data() + 12, 4);
            target = m[20];
        }
    }
    EXPECT_EQ(code, 24u);
    EXPECT_EQ(target, API_BEARER_TARGET_ANY);
    selection(3, 6, 1, nullptr, 0, API_BEARER_SUB_ADDRESS);
    EXPECT_EQ(separate()[0].code, COAP_CHANGED);
    // {empty id, no flag} names no bearer.
    EXPECT_EQ(exchange(COAP_PUT, "bearer/v0/preference", {0x10, 0x00})[0].code, COAP_BAD_REQUEST);

    // A refused request ends with 5.03; the next PUT starts a new one.
    exchange(COAP_PUT, "bearer/v0/preference", any);
    selection(4, 6, 0, nullptr, 0, API_BEARER_SUB_ADDRESS);
    const std::vector<Reply> refused = separate();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_NE(refused[0].payload.find("Preference update failed ()"), std::string::npos);

    // A request never answered: the PUT times out and the pending request is given up, so a
    // GET is answered again and the next PUT sends a new request.
    exchange(COAP_PUT, "bearer/v0/preference", any);
    EXPECT_EQ(api_bearer_preference().pending, API_BEARER_TARGET_ANY);
    const std::vector<Reply> timeout = separate();
    ASSERT_EQ(timeout.size(), 1u);
    EXPECT_EQ(timeout[0].code, COAP_SERVICE_UNAVAILABLE);
    kernel_advance_ms(API_BEARER_PENDING_LIMIT_MS);
    run();
    EXPECT_EQ(api_bearer_preference().pending, API_BEARER_NO_TARGET);
    EXPECT_TRUE(evlog_test_seen(API_EVLOG_BEARER_EXPIRED));
    EXPECT_EQ(exchange(COAP_GET, "bearer/v0/preference")[0].code, COAP_CONTENT);
}

}  // namespace
