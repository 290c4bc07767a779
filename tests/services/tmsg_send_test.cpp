// tests/services/tmsg_send_test.cpp: the text and data message client: the request of 0x2828 by
// address type, the body cut to 160, the maker data path on a network of system kind 5 and the
// notices of each lower-layer outcome, a network without the service, a refused request, the
// result map, and the short-message guard.
#include "services/tmsg_send.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "p25sig/services/mfr_data.h"
#include "platform/byteorder.h"
#include "services/sreq.h"
#include "services/tmsg.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Net {
    bool open = true;
    u16 type = 1;
    bool option_110 = true;
    u16 system_kind = 5;
    bool kind5_option = false;
    u32 guard_seconds = 0;
    u32 enable0 = 1, enable1 = 1;
};
Net g_net;

struct Submitted {
    u16 channel;
    u32 kind, word1, word2;
    void *client;
    const ServiceOps *ops;
};
std::vector<Submitted> g_submitted;
u32 g_active_kind = 0;
std::vector<u32> g_ended;

struct MfrSend {
    u32 destination;
    u8 group;
    std::string data;
    u16 a, b;
    const MfrDataCallbacks *callbacks;
};
std::vector<MfrSend> g_mfr;
std::vector<std::vector<u32>> g_notices;  // 0x1C48: node, sub, class, code
std::vector<u32> g_done;

void pers(TaskMessage *m) {
    if (m->id != 0x1C48) return;
    const u8 *b = reinterpret_cast<const u8 *>(m);
    g_notices.push_back({b[8], b[9], be32_get(b + 16), be32_get(b + 20)});
}

}  // namespace

extern "C" u8 __wrap__Z11sreq_submittjjjPvPK10ServiceOps(u16 channel, u32 kind, u32 w1, u32 w2,
                                                          void *client, const ServiceOps *ops) {
    g_submitted.push_back({channel, kind, w1, w2, client, ops});
    g_active_kind = kind;
    return 1;
}
extern "C" u32 __wrap__Z20sreq_get_active_kindv(void) { return g_active_kind; }
extern "C" u8 __wrap__Z24sreq_end_active_on_eventj(u32 event) {
    g_ended.push_back(event);
    g_active_kind = 0;
    return 1;
}
extern "C" void __wrap__Z21mfr_send_data_messagejhPKhtPK16MfrDataCallbackstt(
    u32 destination, u8 group, const u8 *data, u16 length, const MfrDataCallbacks *cb, u16 a, u16 b) {
    g_mfr.push_back({destination, group, std::string(reinterpret_cast<const char *>(data), length), a,
                     b, cb});
}
extern "C" bool __wrap__Z14db_initialisedv(void) { return g_net.open; }
extern "C" bool __wrap__Z10db_is_openj(u32) { return g_net.open; }
extern "C" bool __wrap__Z25cfg_channel_network_indextPt(u16 channel, u16 *network) {
    *network = 2;
    return channel != 0xFFFF;
}
extern "C" u16 __wrap__Z16cfg_network_typet(u16) { return g_net.type; }
extern "C" bool __wrap__Z30cfg_channel_network_option_110t(u16) { return g_net.option_110; }
extern "C" u16 __wrap__Z23cfg_channel_system_kindt(u16) { return g_net.system_kind; }
extern "C" u16 __wrap__Z23cfg_network_system_kindt(u16) { return g_net.system_kind; }
extern "C" bool __wrap__Z24cfg_channel_kind5_optiont(u16) { return g_net.kind5_option; }
extern "C" bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32, u32) { return true; }
extern "C" u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16, u16, u8, bool, bool) {
    switch (id) {
    case 0x11525: return g_net.enable0;
    case 0x1151C: return g_net.enable1;
    case 0x1152B: return g_net.guard_seconds;
    default: return 0;
    }
}

namespace {

class TmsgSendTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_net = Net{};
        g_net.open = false;  // the PERS task's own start reads no configuration
        bind(TASK_PERS, pers);
        g_net.open = true;
        g_submitted.clear();
        g_mfr.clear();
        g_notices.clear();
        g_done.clear();
        g_ended.clear();
        g_active_kind = 0;
        tmsg_send_reset();
        evlog_test_clear();
    }
    void TearDown() override {
        for (const Submitted &s : g_submitted) mem_free(s.client);
        tmsg_send_reset();
        g_net.open = false;
        TaskTest::TearDown();
    }
    // A 0x2828 request from node 7, sub 3, on channel 4.
    static void request(u32 type, const void *address, u32 address_size, const std::string &body,
                        u16 length_override = 0) {
        alignas(8) u8 m[TMSG_SEND_BYTES] = {};
        auto *h = reinterpret_cast<TaskMessage *>(m);
        h->length = sizeof m;
        h->id = TMSG_MSG_SEND;
        m[8] = 7;
        m[9] = 3;
        be16_put(m + TMSG_SEND_CHANNEL_AT, 4);
        be32_put(m + TMSG_SEND_TYPE_AT, type);
        std::memcpy(m + TMSG_SEND_ADDRESS_AT, address, address_size);
        std::memcpy(m + TMSG_SEND_BODY_AT, body.data(), std::min<size_t>(body.size(), 160));
        be16_put(m + TMSG_SEND_LENGTH_AT,
                 length_override != 0 ? length_override : static_cast<u16>(body.size()));
        be16_put(m + TMSG_SEND_EXTRA_AT, 0x55AA);
        EXPECT_EQ(tmsg_handle_send_request(h), 1u);
    }
    static void unit_request(u32 unit, const std::string &body) {
        u8 a[4];
        be32_put(a, unit);
        request(1, a, 4, body);
    }
    static void start_last() {
        const Submitted &s = g_submitted.back();
        s.ops->start(s.client, 0);
        run();
    }
    static void done(u32 r) { g_done.push_back(r); }
};

TEST_F(TmsgSendTest, AUnitMessageOnAMakerNetworkGoesAsADataMessageAndItsDeliveryIsReported) {
    unit_request(2002, "HELLO");
    ASSERT_EQ(g_submitted.size(), 1u);
    EXPECT_EQ(g_submitted[0].kind, TMSG_SERVICE_KIND);
    EXPECT_EQ(g_submitted[0].channel, 4);
    EXPECT_EQ(g_submitted[0].word1, 7u);
    start_last();
    ASSERT_EQ(g_mfr.size(), 1u);
    EXPECT_EQ(g_mfr[0].destination, 2002u);
    EXPECT_EQ(g_mfr[0].group, 0);
    EXPECT_EQ(g_mfr[0].data, "HELLO");
    EXPECT_EQ(g_mfr[0].a, 0x55AA);
    EXPECT_EQ(g_mfr[0].b, 4);

    g_mfr[0].callbacks->unit_delivered(1);
    run();
    EXPECT_EQ(g_notices, (std::vector<std::vector<u32>>{{7, 3, TMSG_CLASS_DELIVERED, 0}}))
        << "the notice goes to the requester";
    EXPECT_EQ(g_ended, std::vector<u32>{TMSG_END_EVENT});
}

TEST_F(TmsgSendTest, EachLowerOutcomeEndsWithItsNotice) {
    struct Case {
        const char *name;
        void (*act)(const MfrDataCallbacks *);
        std::vector<u32> notice;  // class, code
    };
    const Case cases[] = {
        {"refused 6", [](const MfrDataCallbacks *c) { c->refused(6); }, {5, 8}},
        {"failed 1", [](const MfrDataCallbacks *c) { c->failed(1); }, {5, 1}},
        {"failed 10", [](const MfrDataCallbacks *c) { c->failed(10); }, {5, 8}},
        {"group sent", [](const MfrDataCallbacks *c) { c->group_delivered(0); }, {3, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_notices.clear();
        g_ended.clear();
        unit_request(2002, "X");
        start_last();
        c.act(g_mfr.back().callbacks);
        run();
        ASSERT_EQ(g_notices.size(), 1u);
        EXPECT_EQ((std::vector<u32>{g_notices[0][2], g_notices[0][3]}), c.notice);
        EXPECT_EQ(g_ended.size(), 1u);
    }
}

TEST_F(TmsgSendTest, TheResultMap) {
    const u32 map[][2] = {{1, 1}, {3, 6}, {4, 7}, {5, 7}, {6, 8}, {10, 8},
                          {7, 9}, {8, 11}, {9, 3}, {2, 10}, {99, 10}};
    for (const auto &m : map) {
        SCOPED_TRACE(m[0]);
        g_notices.clear();
        tmsg_map_result(m[0]);
        run();
        ASSERT_EQ(g_notices.size(), 1u);
        EXPECT_EQ(g_notices[0][3], m[1]);
    }
    g_notices.clear();
    tmsg_map_result(0);
    run();
    EXPECT_TRUE(g_notices.empty());
    EXPECT_TRUE(evlog_test_seen(TMSG_EV_NO_RESULT));
}

TEST_F(TmsgSendTest, AddressTypesAndTheBodyLimit) {
    u8 id[4];
    be32_put(id, 300);
    request(2, id, 4, "G");
    start_last();
    EXPECT_EQ(g_mfr.back().group, 1);
    EXPECT_EQ(g_mfr.back().destination, 300u);
    request(5, id, 4, "none");
    start_last();
    EXPECT_EQ(g_mfr.back().destination, 0u) << "an unknown type names nobody";
    EXPECT_EQ(g_mfr.back().group, 0);

    // Type 7 belongs to another handler.
    alignas(8) u8 m[TMSG_SEND_BYTES] = {};
    reinterpret_cast<TaskMessage *>(m)->length = sizeof m;
    be32_put(m + TMSG_SEND_TYPE_AT, TMSG_ADDRESS_NOT_MINE);
    const size_t before = g_submitted.size();
    EXPECT_EQ(tmsg_handle_send_request(reinterpret_cast<TaskMessage *>(m)), 0u);
    EXPECT_EQ(g_submitted.size(), before);

    // A 161-octet body is sent as its first 160, recorded.
    const std::string body(161, 'b');
    tmsg_submit_message(4, 7, 3, reinterpret_cast<const u8 *>(body.data()), 161, 2002, nullptr, 0,
                        nullptr, 0);
    start_last();
    EXPECT_EQ(g_mfr.back().data.size(), 160u);
    EXPECT_TRUE(evlog_test_seen(TMSG_EV_BODY_CUT));
}

TEST_F(TmsgSendTest, WithoutTheServiceOrWhenRefusedTheRequesterHearsClassFive) {
    g_net.option_110 = false;
    tmsg_submit_message(4, 7, 3, reinterpret_cast<const u8 *>("A"), 1, 2002, nullptr, 0, done, 0);
    start_last();
    EXPECT_TRUE(g_mfr.empty());
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ((std::vector<u32>{g_notices[0][2], g_notices[0][3]}), (std::vector<u32>{5, 3}));
    EXPECT_EQ(g_done.front(), 5u);
    EXPECT_EQ(g_ended, std::vector<u32>{TMSG_END_EVENT}) << "the request does not stay active";

    for (const u16 type : {u16{2}, u16{3}, u16{6}}) {
        g_net = Net{};
        g_net.type = type;
        g_mfr.clear();
        tmsg_submit_message(4, 7, 3, reinterpret_cast<const u8 *>("A"), 1, 2002, nullptr, 0, done, 0);
        start_last();
        EXPECT_TRUE(g_mfr.empty()) << type;
    }

    g_notices.clear();
    g_done.clear();
    const Submitted &s = g_submitted.back();
    s.ops->refused(7, 3, s.client);
    run();
    EXPECT_EQ((std::vector<u32>{g_notices[0][2], g_notices[0][3]}), (std::vector<u32>{5, 6}));
    EXPECT_EQ(g_done, std::vector<u32>{5});
}

TEST_F(TmsgSendTest, TheShortMessageGuard) {
    g_net.guard_seconds = 2;
    g_net.system_kind = 1;
    tmsg_load_channel_options(2);
    EXPECT_EQ(tmsg_short_send_blocked(1), 0u);
    EXPECT_EQ(tmsg_short_send_blocked(2), 1u) << "an unknown kind";
    tmsg_guard_start();
    EXPECT_EQ(tmsg_short_send_blocked(1), 1u);
    kernel_advance_ms(2010);
    run();
    EXPECT_EQ(tmsg_short_send_blocked(1), 0u) << "the guard ran out";
    tmsg_guard_start();
    tmsg_clear_pending();
    EXPECT_EQ(tmsg_short_send_blocked(1), 0u) << "stopping the guard clears it";

    g_net.system_kind = 6;
    tmsg_load_channel_options(2);
    EXPECT_EQ(tmsg_short_send_blocked(1), 1u) << "system kind 6 clears both enables";
    EXPECT_EQ(tmsg_short_send_blocked(0), 1u);
}

}  // namespace
