// tests/api/api_core_test.cpp: the application interface's core on the socket layer: start and
// bind, datagrams both ways through tasks 10 and 11, the reply helpers, and the test resources
// end to end (block-wise body, observation, a time-and-party body).
#include "api/api_core.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/api_pb.h"
#include "api/coap/coap_resource.h"
#include "runtime/message.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/api/api_group_fixture.h"
#include "tests/api/api_test_resources.h"
#include "tests/api/coap_fixture.h"
#include "tests/api/test_bodies.pb.h"
#include "tests/board/board_layer_fixture.h"

namespace {

using coaptest::Opt;
using coaptest::Reply;
using coaptest::Wire;

constexpr u32 RADIO = 0x0A4D0002;  // 10.77.0.2, the link's default
constexpr u32 PEER = 0x0A4D0001;
constexpr u16 PEER_PORT = 40000;

class ApiCoreTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        bind(TASK_SISCM_LOW_LATENCY);
        // Call control's task first: the PERS side's start posts to it once it has a mailbox.
        bind(TASK_CP);  // the voice group keeps its voice-activity observer there
        bind(TASK_PERS);
        bind(TASK_BUSY_BEE);
        msg_post_call(TASK_PERS, [](void *) {
            db_init(true);  // no configuration: the databases stay closed
            net_service_init(0, 0);
            net_test_add_address(RADIO);
            api_start();
            api_test_resources_create();
        });
        run();
        ASSERT_EQ(api_socket_state(), API_SOCKET_READY);
    }
    void TearDown() override {
        apitest::reset_groups();
        BoardLayerTest::TearDown();
    }

    static void bind(u32 task) {
        task_create(task, [](TaskMessage *) {});
        task_resume(task);
        run();
        task_release(task);
        run();
    }

    static void send(const Wire &w, u16 from_port = PEER_PORT) {
        const std::vector<u8> bytes = coaptest::encode(w);
        ASSERT_TRUE(net_test_datagram(API_PORT, PEER, from_port, bytes.data(),
                                      static_cast<u16>(bytes.size())));
        run();
    }
    static std::vector<Reply> take() {
        std::vector<Reply> out;
        NetTestDatagram d{};
        std::vector<u8> data(2048);
        while (net_test_take_datagram(&d, data.data(), static_cast<u16>(data.size()))) {
            EXPECT_EQ(d.address, PEER);
            EXPECT_EQ(d.port, PEER_PORT);
            out.push_back(coaptest::parse(std::vector<u8>(data.begin(), data.begin() + d.length)));
        }
        return out;
    }
    static Wire get(const char *path, u16 mid) {
        Wire w;
        w.mid = mid;
        w.options = coaptest::path(path);
        return w;
    }
};

TEST_F(ApiCoreTest, BindsTheLinksOwnAddressNeverAny) {
    EXPECT_EQ(api_get_bind_address(), RADIO);
    EXPECT_EQ(api_get_port(), API_PORT);
    EXPECT_FALSE(recorded(API_EVLOG_BIND_ADDRESS)) << "no configured address: the default";
    EXPECT_NE(net_test_socket_at(API_PORT), NET_SOCKET_NONE);
}

TEST_F(ApiCoreTest, UnknownPathThroughTheSocket) {
    send(get("nope", 0x4321));
    const std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, COAP_TYPE_ACK);
    EXPECT_EQ(r[0].code, COAP_NOT_FOUND);
    EXPECT_EQ(r[0].mid, 0x4321);
    EXPECT_TRUE(r[0].payload.empty());
}

TEST_F(ApiCoreTest, LongBodyIsReassembledFromTwoBlocks) {
    send(get("test/big", 1));
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].opt(COAP_OPT_CONTENT_FORMAT), (std::vector<u8>{42}));
    EXPECT_EQ(r[0].opt(COAP_OPT_BLOCK2), (std::vector<u8>{0x0E}));
    std::string body = r[0].payload;
    Wire w = get("test/big", 2);
    w.options.push_back({COAP_OPT_BLOCK2, {0x16}});
    send(w);
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].opt(COAP_OPT_BLOCK2), (std::vector<u8>{0x16}));
    body += r[0].payload;
    ASSERT_EQ(body.size(), API_TEST_BIG_BYTES);
    for (u32 i = 0; i < API_TEST_BIG_BYTES; ++i) {
        ASSERT_EQ(static_cast<u8>(body[i]), static_cast<u8>(i * 7)) << i;
    }
}

TEST_F(ApiCoreTest, ObservedCounterNotifiesOnChangeAndAfter15Seconds) {
    Wire w = get("test/counter", 10);
    w.options.insert(w.options.begin(), Opt{COAP_OPT_OBSERVE, {}});
    send(w);
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_CONTENT);
    EXPECT_TRUE(r[0].has(COAP_OPT_OBSERVE));

    msg_post_call(TASK_PERS, [](void *) { api_test_counter_bump(); });
    run();
    r = take();
    ASSERT_EQ(r.size(), 1u);
    u32 value = 0;
    ASSERT_TRUE(api_pb_decode_value(&value, reinterpret_cast<const u8 *>(r[0].payload.data()),
                                    static_cast<u32>(r[0].payload.size())));
    EXPECT_EQ(value, 1u);
    Wire ack;
    ack.type = COAP_TYPE_ACK;
    ack.code = COAP_CODE_EMPTY;
    ack.mid = r[0].mid;
    ack.token.clear();
    send(ack);

    // The core's one-second tick drives the periodic re-notification.
    advance_ms(16000);
    run();
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_CONTENT);
}

TEST_F(ApiCoreTest, NotificationBurstBeyondOnePumpRoundAllGoesOut) {
    // 25 observers: one change makes 25 notifications ready at once, more than one round of the
    // pump, which gives way to the other tasks and goes on once they are idle.
    for (u8 i = 0; i < 25; ++i) {
        Wire w = get("test/counter", static_cast<u16>(100 + i));
        w.token = {0x40, i};
        w.options.insert(w.options.begin(), Opt{COAP_OPT_OBSERVE, {}});
        send(w);
    }
    ASSERT_EQ(take().size(), 25u);
    msg_post_call(TASK_PERS, [](void *) { api_test_counter_bump(); });
    run();
    const std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 25u);
    for (u8 i = 0; i < 25; ++i) {
        EXPECT_EQ(r[i].token, (std::vector<u8>{0x40, i}));
    }
}

TEST_F(ApiCoreTest, TimeAndPartyBody) {
    send(get("test/party", 20));
    const std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    // pb_TestTimeParty { time {2024, 5, 6, 7, 8, 9}, party {1, "Dispatch", ["p25-unit:1234"]} }
    const std::vector<u8> want = {
        0x0A, 0x0D, 0x08, 0xE8, 0x0F, 0x10, 0x05, 0x18, 0x06, 0x20, 0x07, 0x28, 0x08, 0x30, 0x09,
        0x12, 0x1B, 0x08, 0x01, 0x12, 0x08, 'D', 'i', 's', 'p', 'a', 't', 'c', 'h',
        0x1A, 0x0D, 'p', '2', '5', '-', 'u', 'n', 'i', 't', ':', '1', '2', '3', '4'};
    EXPECT_EQ(std::vector<u8>(r[0].payload.begin(), r[0].payload.end()), want);
}

// ---- reply helpers -----------------------------------------------------------------------------

std::string payload_of(const CoapMessage *m) {
    return std::string(reinterpret_cast<const char *>(m->payload), m->payload_length);
}

// Each of these is one calling place (not inlined, and not a tail call, which would make its
// caller the place).
[[gnu::noipa]] void error_at_one_place(CoapMessage *m, u32 code) {
    api_respond_error(m, code, "%s", "text");
    asm volatile("");
}
[[gnu::noipa]] void error_at_another_place(CoapMessage *m) {
    api_respond_error(m, 0x80, "%s", "text");
    asm volatile("");
}

TEST_F(ApiCoreTest, ErrorRepliesCarryAStableOpaqueSiteAndAreCut) {
    CoapMessage *a = coap_new_message(COAP_TYPE_ACK, 0, 1, nullptr, 0, 64, nullptr);
    CoapMessage *b = coap_new_message(COAP_TYPE_ACK, 0, 2, nullptr, 0, 64, nullptr);
    CoapMessage *c = coap_new_message(COAP_TYPE_ACK, 0, 3, nullptr, 0, 64, nullptr);
    coap_set_content_format(a, COAP_FORMAT_PROTOBUF);
    error_at_one_place(a, 0x45);  // not an error code: 5.00
    error_at_one_place(b, COAP_NOT_FOUND);
    error_at_another_place(c);
    EXPECT_EQ(a->code, COAP_INTERNAL_ERROR);
    EXPECT_EQ(b->code, COAP_NOT_FOUND);
    EXPECT_EQ(coap_find_option(a->options, COAP_OPT_CONTENT_FORMAT), nullptr);
    const std::string ta = payload_of(a);
    ASSERT_EQ(ta.size(), 13u);
    EXPECT_EQ(ta.substr(8), ":text");
    EXPECT_EQ(ta.find_first_not_of("0123456789abcdef"), 8u);
    EXPECT_EQ(payload_of(b), ta) << "one place, one id";
    EXPECT_NE(payload_of(c).substr(0, 8), ta.substr(0, 8));
    // The id is not the code address in any form.
    char address[32];
    std::snprintf(address, sizeof address, "%08x",
                  static_cast<u32>(reinterpret_cast<uintptr_t>(&error_at_one_place)));
    EXPECT_EQ(ta.find(address), std::string::npos);

    api_respond_error(b, COAP_BAD_REQUEST, "%s", std::string(100, 'x').c_str());
    EXPECT_EQ(payload_of(b).size(), COAP_ERROR_TEXT_MAX);
    coap_free_message(a);
    coap_free_message(b);
    coap_free_message(c);
}

TEST_F(ApiCoreTest, PayloadReplyWithoutRequestIsTheFirstBlock) {
    CoapMessage *m = coap_new_message(COAP_TYPE_CON, 0, 1, nullptr, 0, 64, nullptr);
    std::vector<u8> body(1500, 0x5A);
    ASSERT_TRUE(api_respond_payload(nullptr, m, body.data(), static_cast<u16>(body.size())));
    EXPECT_EQ(m->code, COAP_CONTENT);
    EXPECT_EQ(m->payload_length, 1024);
    const CoapOption *cf = coap_find_option(m->options, COAP_OPT_CONTENT_FORMAT);
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(cf->length, 1);
    EXPECT_EQ(cf->value[0], 42);
    const CoapOption *b2 = coap_find_option(m->options, COAP_OPT_BLOCK2);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->value[0], 0x0E);
    coap_free_message(m);
}

}  // namespace
