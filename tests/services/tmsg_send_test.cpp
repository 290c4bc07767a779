// tests/services/tmsg_send_test.cpp: the text and data message client: the request of 0x2828 by
// address type, the body cut to 160, the maker data path on a network of system kind 5 and the
// notices of each lower-layer outcome, the framed path's text record (its destination, fields and
// outcomes, or "not ready"), a network without the service, a refused request, the result map,
// the short-message guard and the short send.
#include "services/tmsg_send.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "p25sig/services/mfr_data.h"
#include "platform/byteorder.h"
#include "features/feat_cpreq.h"
#include "features/feat_opreg.h"
#include "services/shortreq.h"
#include "services/sreq.h"
#include "services/tmsg.h"
#include "services/vdata.h"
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
    u32 short_value = 0x21;
    u32 flagged = 0;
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
struct FramedSend {
    VdataTextRecord record;
    const MessageClientOps *ops;
    VdataRecordOptions options;
};
std::vector<FramedSend> g_framed;
u32 g_framed_ready = 1;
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
struct ShortRequest {
    const CpOpOps *ops;
    u8 block[CPREQ_BLOCK_BYTES];
    u32 type;
    u8 emergency;
};
std::vector<ShortRequest> g_short;
extern "C" u32 __wrap__Z12cpreq_submitjPK7CpOpOpshPKhjh(u32, const CpOpOps *ops, u8, const u8 *block,
                                                        u32 type, u8 emergency) {
    ShortRequest r{ops, {}, type, emergency};
    std::memcpy(r.block, block, CPREQ_BLOCK_BYTES);
    g_short.push_back(r);
    return 2;  // the registry's slot
}
extern "C" u32 __wrap__Z14vdata_is_readyv(void) { return g_framed_ready; }
extern "C" u32 __wrap__Z17vdata_send_recordRK15VdataTextRecordPK16MessageClientOpsRK18VdataRecordOptions(
    const VdataTextRecord &record, const MessageClientOps *ops, const VdataRecordOptions &options) {
    g_framed.push_back({record, ops, options});
    return 1;
}
extern "C" u32 __wrap__Z20prio_select_for_calltPjS_jjj(u16, u32 *level, u32 *count, u32, u32, u32) {
    *level = 40;
    *count = 3;
    return 1;
}
extern "C" u32 __wrap__Z20sreq_channel_flaggedt(u16) { return g_net.flagged; }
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
    case 0x1051E: return g_net.short_value;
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
        g_short.clear();
        g_framed.clear();
        g_framed_ready = 1;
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

// On a channel with the message option of a kind-5 network that is not the channel's own system
// kind, the message goes to the framed path as a text record: the destination number as 8
// digits (its first 8), or the destination text; class 3, service 0x44, the group flag, the
// options {0, 1, sequence}; each answer of the path gives its notice. A path that is not ready
// answers (5, 6).
TEST_F(TmsgSendTest, TheFramedPathCarriesATextRecord) {
    g_net.system_kind = 1;
    g_net.kind5_option = true;
    struct Dest {
        u32 id;
        const char *text;
        const char *want;
    };
    const Dest dests[] = {{42, nullptr, "00000042"}, {1234567890, nullptr, "12345678"},
                          {0, "RADIO-TEN!", "RADIO-TE"}};
    for (const Dest &d : dests) {
        SCOPED_TRACE(d.want);
        g_framed.clear();
        tmsg_submit_message(4, 7, 3, reinterpret_cast<const u8 *>("HELLO"), 5, d.id, d.text, 1, done, 0);
        start_last();
        ASSERT_EQ(g_framed.size(), 1u);
        const FramedSend &f = g_framed[0];
        EXPECT_EQ(std::string(f.record.destination, VDATA_ALIAS_BYTES), d.want);
        EXPECT_EQ(f.record.length, 5u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.record.text), 5), "HELLO");
        EXPECT_EQ(f.record.cls, 3);
        EXPECT_EQ(f.record.service, 0x44);
        EXPECT_EQ(f.record.is_group, 1);
        EXPECT_EQ(f.options.count, 0u);
        EXPECT_EQ(f.options.acknowledge, 1u);
        EXPECT_EQ(f.options.sequence, tmsg_rx_reference_b());
        EXPECT_TRUE(g_notices.empty());
    }
    struct Outcome {
        const char *name;
        void (*act)(const MessageClientOps *);
        std::vector<u32> notice;  // class, code
    };
    const Outcome outcomes[] = {
        {"sent, no acknowledgement awaited", [](const MessageClientOps *o) { o->on_far_ack(0); }, {3, 0}},
        {"acknowledged", [](const MessageClientOps *o) { o->on_acknowledged(1); }, {4, 0}},
        {"no acknowledgement came", [](const MessageClientOps *o) { o->on_acknowledged(0); }, {5, 2}},
        {"refused before it went out", [](const MessageClientOps *o) { o->on_result(6); }, {5, 8}},
    };
    for (const Outcome &c : outcomes) {
        SCOPED_TRACE(c.name);
        g_framed.clear();
        g_notices.clear();
        g_ended.clear();
        tmsg_submit_message(4, 7, 3, reinterpret_cast<const u8 *>("X"), 1, 42, nullptr, 0, done, 0);
        start_last();
        ASSERT_EQ(g_framed.size(), 1u);
        g_framed[0].ops->on_far_ack(1);  // an acknowledgement is awaited: nothing yet
        run();
        EXPECT_TRUE(g_notices.empty());
        c.act(g_framed[0].ops);
        run();
        ASSERT_EQ(g_notices.size(), 1u);
        EXPECT_EQ((std::vector<u32>{g_notices[0][2], g_notices[0][3]}), c.notice);
        EXPECT_EQ(g_ended.size(), 1u);
    }
    g_framed.clear();
    g_notices.clear();
    g_framed_ready = 0;
    tmsg_submit_message(4, 7, 3, reinterpret_cast<const u8 *>("X"), 1, 42, nullptr, 0, done, 0);
    start_last();
    EXPECT_TRUE(g_framed.empty());
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ((std::vector<u32>{g_notices[0][2], g_notices[0][3]}), (std::vector<u32>{5, 6}));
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

// The short send: selectors 0..2 need their short request's enable and a free guard, the
// emergency's selector 3 neither; the channel's value is the entry (none: refused, except on a
// network of system kind 4); kind 1 and a flagged channel mark the options; the maker path posts
// its request once and gives nothing to wait for.
TEST_F(TmsgSendTest, TheShortSend) {
    struct Case {
        const char *what;
        u32 selector, kind;
        u8 enable0;
        u16 system_kind;
        u32 value, flagged;
        u32 sent;
        u16 entry;
        u8 options, emergency;
    };
    const Case cases[] = {
        {"selector 0 enabled, kind 1", 0, 1, 1, 1, 0x21, 0, 1, 0x21, 0x40, 0},
        {"selector 0 not enabled", 0, 1, 0, 1, 0x21, 0, 0, 0, 0, 0},
        {"an unknown kind is blocked", 0, 2, 1, 1, 0x21, 0, 0, 0, 0, 0},
        {"selector 3 skips the enables", 3, 0, 0, 1, 0x21, 1, 1, 0x21, 0x20, 1},
        {"no value on the channel", 3, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {"system kind 4 sends value 0", 3, 0, 0, 4, 0, 0, 1, 0, 0, 1},
        {"an unknown selector", 4, 0, 1, 1, 0x21, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_short.clear();
        tmsg_send_reset();
        shortreq_set_enables_for_tests(c.enable0, 0, 0, 0, 0);
        g_net.system_kind = c.system_kind;
        g_net.short_value = c.value;
        g_net.flagged = c.flagged;
        tmsg_load_channel_options(2);
        u8 handle = 0;
        EXPECT_EQ(tmsg_send_short(c.selector, c.kind, &handle, 4), c.sent);
        if (c.sent == 0) {
            EXPECT_EQ(handle, 0xFFu);
            EXPECT_TRUE(g_short.empty());
            continue;
        }
        EXPECT_EQ(handle, 2u);
        ASSERT_EQ(g_short.size(), 1u);
        const ShortRequest &r = g_short[0];
        u32 call_type = 9;
        u16 entry = 0;
        std::memcpy(&call_type, r.block, 4);
        std::memcpy(&entry, r.block + 4, 2);
        EXPECT_EQ(call_type, 0u);
        EXPECT_EQ(entry, c.entry);
        EXPECT_EQ(r.block[16], 40u);
        EXPECT_EQ(r.block[17], 3u);
        EXPECT_EQ(r.block[18], c.options);
        EXPECT_EQ(r.type, 7u);
        EXPECT_EQ(r.emergency, c.emergency);
    }

    // A started short request arms the guard: the next send of selectors 0..2 waits for it.
    g_short.clear();
    tmsg_send_reset();
    g_net = Net{};
    g_net.system_kind = 1;
    g_net.guard_seconds = 2;
    shortreq_set_enables_for_tests(1, 0, 0, 0, 0);
    tmsg_load_channel_options(2);
    u8 handle = 0;
    ASSERT_EQ(tmsg_send_short(0, 1, &handle, 4), 1u);
    g_short[0].ops->on_ended(handle, 0);
    EXPECT_EQ(tmsg_send_short(0, 1, &handle, 4), 0u);
    EXPECT_EQ(handle, 0xFFu);

    // The maker path: its request is posted once; nothing to wait for.
    g_net.system_kind = 5;
    tmsg_load_channel_options(2);
    g_short.clear();
    EXPECT_EQ(tmsg_send_short(3, 0, &handle, 4), 1u);
    EXPECT_EQ(handle, 0xFFu);
    EXPECT_TRUE(g_short.empty());
}

}  // namespace
