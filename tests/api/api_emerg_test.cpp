// tests/api/api_emerg_test.cpp: the emergency group through the socket: the intent's PUT and
// DELETE send EmergencyRequest raise and cancel to the PERS task, emergency/v0 follows the
// emergency feature's status codes and the channel's "emergency available" bit, and its
// observers hear each change once.
#include "api/api_emerg.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/api_core.h"
#include "api/api_pb.h"
#include "board/platform_table.h"
#include "features/feat_emerg.h"
#include "platform/byteorder.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/api/coap_fixture.h"
#include "tests/board/board_layer_fixture.h"
#include "ui/engine/uimsg_head.h"

namespace {

using coaptest::Opt;
using coaptest::Reply;
using coaptest::Wire;

constexpr u32 RADIO = 0x0A4D0002;
constexpr u32 PEER = 0x0A4D0001;
constexpr u16 PEER_PORT = 40000;

std::vector<u32> g_requests;  // the actions of the EmergencyRequests the PERS task got

class ApiEmergTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_requests.clear();
        bind(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == FEAT_EMERG_MSG_REQUEST) {
                const u8 *b = reinterpret_cast<const u8 *>(m);
                EXPECT_EQ(m->length, FEAT_EMERG_REQUEST_BYTES);
                EXPECT_EQ(b[8], board_local_platform());
                EXPECT_EQ(b[9], API_EMERG_SUB_ADDRESS);
                EXPECT_EQ(b[10], board_local_platform());
                g_requests.push_back(be32_get(b + 12));
            }
            api_dispatch_event(m);
        });
        bind(TASK_BUSY_BEE, [](TaskMessage *) {});
        msg_post_call(TASK_PERS, [](void *) {
            db_init(true);
            net_service_init(0, 0);
            net_test_add_address(RADIO);
            api_start();
        });
        run();
        ASSERT_EQ(api_socket_state(), API_SOCKET_READY);
    }
    static void bind(u32 task, TaskHandler handler) {
        task_create(task, handler);
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    static void send(const Wire &w) {
        const std::vector<u8> bytes = coaptest::encode(w);
        ASSERT_TRUE(net_test_datagram(API_PORT, PEER, PEER_PORT, bytes.data(),
                                      static_cast<u16>(bytes.size())));
        run();
    }
    static std::vector<Reply> take() {
        std::vector<Reply> out;
        NetTestDatagram d{};
        std::vector<u8> data(2048);
        while (net_test_take_datagram(&d, data.data(), static_cast<u16>(data.size()))) {
            out.push_back(coaptest::parse(std::vector<u8>(data.begin(), data.begin() + d.length)));
        }
        return out;
    }
    static u32 request(u32 code, const char *path, bool observe = false) {
        static u16 mid = 100;
        Wire w;
        w.code = code;
        w.mid = ++mid;
        w.options = coaptest::path(path);
        if (observe) {
            w.options.insert(w.options.begin(), Opt{COAP_OPT_OBSERVE, {}});
        }
        send(w);
        const std::vector<Reply> r = take();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? 0 : r[0].code;
    }
    // The radio's reports, as their senders build them.
    static void status(u32 code) {
        alignas(8) u8 m[FEAT_EMERG_STATUS_BYTES] = {};
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
        h->length = sizeof m;
        h->id = FEAT_EMERG_MSG_STATUS;
        h->kind = MSG_KIND_INLINE;
        be32_put(m + FEAT_EMERG_ST_CODE, code);
        msg_send_copy(TASK_PERS, h);
        run();
    }
    static void channel(bool available) {
        alignas(8) u8 m[uimsg_1c18::BYTES] = {};
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
        h->length = sizeof m;
        h->id = uimsg_1c18::ID;
        h->kind = MSG_KIND_INLINE;
        be32_put(m + uimsg_1c18::FLAGS, available ? 0x10 | 0x1 : 0x1);
        msg_send_copy(TASK_PERS, h);
        run();
    }
    // The notifications sent since the last look, as {active, status3 present, status3, available}.
    struct State {
        bool active, has3, seen3, available;
        bool operator==(const State &) const = default;
    };
    static std::vector<State> notifications() {
        std::vector<State> out;
        for (const Reply &r : take()) {
            pb_EmergencyStatus s = pb_EmergencyStatus_init_zero;
            pb_istream_t in = pb_istream_from_buffer(
                reinterpret_cast<const pb_byte_t *>(r.payload.data()), r.payload.size());
            EXPECT_TRUE(pb_decode(&in, pb_EmergencyStatus_fields, &s));
            EXPECT_TRUE(s.has_emergency_active && s.has_emergency_available);
            out.push_back({s.emergency_active, s.has_status3_seen, s.status3_seen,
                           s.emergency_available});
            if (r.type == COAP_TYPE_CON) {
                Wire ack;
                ack.type = COAP_TYPE_ACK;
                ack.code = COAP_CODE_EMPTY;
                ack.mid = r.mid;
                ack.token.clear();
                send(ack);
            }
        }
        return out;
    }
};

TEST_F(ApiEmergTest, TheStatusBodyHasFixedBytes) {
    Wire w;
    w.options = coaptest::path("emergency/v0");
    send(w);
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_CONTENT);
    EXPECT_EQ(r[0].opt(COAP_OPT_CONTENT_FORMAT), (std::vector<u8>{42}));
    EXPECT_EQ(r[0].payload, std::string("\x08\x00\x18\x00", 4));
    channel(true);
    status(FEAT_EMERG_STATUS_ALARM_TX);
    w.mid = 0x2345;
    send(w);
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].payload, std::string("\x08\x01\x10\x01\x18\x01", 6));
}

TEST_F(ApiEmergTest, IntentRaisesOnceCancelsAlwaysAndIsRefusedWhereEmergencyIsNotAvailable) {
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(request(COAP_DELETE, "emergency/v0/intent"), COAP_SERVICE_UNAVAILABLE);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_EQ(request(COAP_GET, "emergency/v0/intent"), COAP_METHOD_NOT_ALLOWED);

    channel(true);
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_CREATED);
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_CHANGED);
    EXPECT_EQ(g_requests, (std::vector<u32>{API_EMERG_RAISE}));
    EXPECT_EQ(request(COAP_DELETE, "emergency/v0/intent"), COAP_DELETED);
    EXPECT_EQ(request(COAP_DELETE, "emergency/v0/intent"), COAP_DELETED);  // none raised: sent
    EXPECT_EQ(g_requests, (std::vector<u32>{API_EMERG_RAISE, API_EMERG_CANCEL, API_EMERG_CANCEL}));
    EXPECT_EQ(API_EMERG_CANCEL, u32{FEAT_EMERG_CANCEL});

    // An emergency raised at the keypad is active: a PUT sends nothing.
    g_requests.clear();
    status(FEAT_EMERG_STATUS_ALARM);
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_CREATED);
    EXPECT_TRUE(g_requests.empty());
    // The end clears raised-here: the next PUT raises again.
    status(FEAT_EMERG_STATUS_ENDED);
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_CREATED);
    EXPECT_EQ(g_requests, (std::vector<u32>{API_EMERG_RAISE}));
}

TEST_F(ApiEmergTest, ObserversHearEachChangeOnce) {
    EXPECT_EQ(request(COAP_GET, "emergency/v0", true), COAP_CONTENT);
    channel(true);
    EXPECT_EQ(notifications(), (std::vector<State>{{false, false, false, true}}));
    channel(true);  // no change
    status(FEAT_EMERG_STATUS_ENDED);  // nothing was set: no change
    status(19);  // the countdown: not active yet
    EXPECT_TRUE(notifications().empty());
    status(FEAT_EMERG_STATUS_CALL);
    EXPECT_EQ(notifications(), (std::vector<State>{{true, true, false, true}}));
    status(FEAT_EMERG_STATUS_ALARM_TX);
    EXPECT_EQ(notifications(), (std::vector<State>{{true, true, true, true}}));
    status(FEAT_EMERG_STATUS_ALARM_TX);
    status(FEAT_EMERG_STATUS_CYCLE);
    status(7);
    status(99);
    EXPECT_TRUE(notifications().empty());
    status(FEAT_EMERG_STATUS_FAILED);
    EXPECT_EQ(notifications(), (std::vector<State>{{false, false, false, true}}));
    // The alarm cycle's start is an active emergency.
    status(FEAT_EMERG_STATUS_CYCLE_ACKED);
    EXPECT_EQ(notifications(), (std::vector<State>{{true, true, false, true}}));
    // A channel without emergency operation: observers see it, and the intent is refused.
    channel(false);
    EXPECT_EQ(notifications(), (std::vector<State>{{true, true, false, false}}));
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_SERVICE_UNAVAILABLE);
}

}  // namespace
