// tests/api/api_emerg_test.cpp: the emergency group through the socket: the intent's PUT and
// DELETE send EmergencyRequest raise and cancel to the PERS task, emergency/v0 follows the
// emergency feature's status codes and the channel's "emergency available" bit, and its
// observers hear each change once.
#include "api/api_emerg.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/api_pb.h"
#include "board/platform_table.h"
#include "features/feat_emerg.h"
#include "platform/byteorder.h"
#include "tests/api/api_group_fixture.h"
#include "ui/engine/uimsg_head.h"

namespace {

using apitest::Bytes;
using coaptest::Reply;
using coaptest::Wire;

class ApiEmergTest : public apitest::ApiGroupTest {
  protected:
    // The actions of the EmergencyRequests the PERS task got.
    static std::vector<u32> requests() {
        std::vector<u32> out;
        for (const Bytes &m : apitest::pers_messages()) {
            if (apitest::id_of(m) == FEAT_EMERG_MSG_REQUEST) {
                EXPECT_EQ(m.size(), FEAT_EMERG_REQUEST_BYTES);
                EXPECT_EQ(m[8], board_local_platform());
                EXPECT_EQ(m[9], API_EMERG_SUB_ADDRESS);
                EXPECT_EQ(m[10], board_local_platform());
                out.push_back(be32_get(m.data() + 12));
            }
        }
        return out;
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
            ack(r);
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
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(request(COAP_GET, "emergency/v0/intent"), COAP_METHOD_NOT_ALLOWED);

    channel(true);
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_CREATED);
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_CHANGED);
    EXPECT_EQ(requests(), (std::vector<u32>{API_EMERG_RAISE}));
    EXPECT_EQ(request(COAP_DELETE, "emergency/v0/intent"), COAP_DELETED);
    EXPECT_EQ(request(COAP_DELETE, "emergency/v0/intent"), COAP_DELETED);  // none raised: sent
    EXPECT_EQ(requests(), (std::vector<u32>{API_EMERG_RAISE, API_EMERG_CANCEL, API_EMERG_CANCEL}));
    EXPECT_EQ(API_EMERG_CANCEL, u32{FEAT_EMERG_CANCEL});

    // An emergency raised at the keypad is active: a PUT sends nothing.
    apitest::pers_messages().clear();
    status(FEAT_EMERG_STATUS_ALARM);
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_CREATED);
    EXPECT_TRUE(requests().empty());
    // The end clears raised-here: the next PUT raises again.
    status(FEAT_EMERG_STATUS_ENDED);
    EXPECT_EQ(request(COAP_PUT, "emergency/v0/intent"), COAP_CREATED);
    EXPECT_EQ(requests(), (std::vector<u32>{API_EMERG_RAISE}));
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
