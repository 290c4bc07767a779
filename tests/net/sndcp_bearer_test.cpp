// The SNDCP IP bearer between its selection, SNDCP's service interface and the network link: the
// establish request built from the network's settings, the link brought up with the context's
// address, over-the-air programming told of the bearer, failures mapped to the selection's
// statuses, a lost context taken down and asked for again, sent datagrams reported to their
// sockets, and received ones always handed back. SNDCP, the link, the configuration and the
// programming side are played by the test (wrapped), every call one line of a log.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/sndcp_bearer.h"
#include "net/sndcp_s1.h"
#include "otap/transfer/otap_entity.h"
#include "sockets/net_link.h"
#include "sockets/net_socket.h"
#include "storage/config_read.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<std::string> g_log;
std::string n(u32 v) { return std::to_string(v); }
void log(const std::string &s) { g_log.push_back(s); }

const SndcpClientOps *g_client;  // the bearer's indication table
bool g_con_refused;
std::map<u32, Bytes> g_config;  // field -> elements
bool g_no_netbuf;               // the stack has no packet buffer
bool g_wrapped;                 // the configuration readers answer from g_config
NetBuf *const kPacket = reinterpret_cast<NetBuf *>(0x5000);

constexpr u16 kNetwork = 3;
constexpr u8 kSlot = 1;

const IpBearerEvents kEvents{
    .connect_result =
        [](u8 slot, u32 status, u32 address) {
            log("connect " + n(slot) + " " + n(status) + " " + n(address));
        },
    .disconnected = [](u8 slot) { log("disconnected " + n(slot)); },
    .address = nullptr,
    .down = [](u8 slot) { log("down " + n(slot)); },
};

void default_config() {
    g_config = {
        {SNDCP_BEARER_FIELD_DYNAMIC, {0}},         {SNDCP_BEARER_FIELD_ADDRESS, {10, 0, 0, 7}},
        {SNDCP_BEARER_FIELD_VERSION, {1}},         {SNDCP_BEARER_FIELD_GUARD, {60}},
        {SNDCP_BEARER_FIELD_FWD_PROFILE, {0}},     {SNDCP_BEARER_FIELD_QUEUE_LIMIT, {8}},
        {SNDCP_BEARER_FIELD_QUEUE_LIFETIME, {20}}, {SNDCP_BEARER_FIELD_OTAP, {0}},
    };
}

ByteBuffer *buffer(const Bytes &bytes) {
    void *storage = mem_alloc(bytes.size());
    std::memcpy(storage, bytes.data(), bytes.size());
    return bbuf_create_full(storage, static_cast<u16>(bytes.size()), BBUF_OWNED);
}

// An IPv4 datagram: protocol, source port 5001, the given fragment word.
Bytes datagram(u8 protocol, u16 fragment = 0, u8 version = 4) {
    Bytes d(28, 0);
    d[0] = static_cast<u8>((version << 4) | 5);
    d[6] = static_cast<u8>(fragment >> 8);
    d[7] = static_cast<u8>(fragment);
    d[9] = protocol;
    d[20] = 0x13;
    d[21] = 0x89;
    return d;
}

constexpr u32 kAddr = (10u << 24) | 7;

class SndcpBearerTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        bind(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        g_log.clear();
        g_client = nullptr;
        g_con_refused = false;
        g_no_netbuf = false;
        default_config();
        g_wrapped = true;
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        in_pers([] { sndcp_bearer_close(); });
        g_wrapped = false;
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void open() {
        in_pers([] { ASSERT_EQ(sndcp_bearer_open(kSlot, &kEvents, kNetwork), 1u); });
        g_log.clear();
    }
    static void est_cnf(u32 result, u32 reason, u16 mtu = 1500, u8 hdl = 0) {
        in_pers([=] {
            const SndcpEstCnf c{hdl, result, reason, result == 0 ? kAddr : 0, mtu};
            g_client->est_cnf(&c);
        });
    }
    static void connected() {
        open();
        in_pers([] { sndcp_bearer_connect(); });
        est_cnf(0, 0);
        g_log.clear();
    }
};

TEST_F(SndcpBearerTest, OpenRegistersOnceAndAddsTheLink) {
    in_pers([] {
        EXPECT_EQ(sndcp_bearer_open(kSlot, &kEvents, kNetwork), 1u);
        EXPECT_EQ(sndcp_bearer_open(0, &kEvents, kNetwork), 1u);  // the record stays
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"con_req", "link_add"}));
    in_pers([] { sndcp_bearer_close(); });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"con_req", "link_add", "link_remove 1", "dis_req 2"}));

    g_log.clear();
    g_con_refused = true;
    in_pers([] { EXPECT_EQ(sndcp_bearer_open(kSlot, &kEvents, kNetwork), 0u); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"con_req"}));
}

TEST_F(SndcpBearerTest, EstablishRequestFromTheSettings) {
    struct Case {
        u8 dynamic;
        std::string est;
    };
    const Case cases[] = {
        {0, "est_req 2 0 0 " + n(kAddr) + " 1 1 60"},
        {5, "est_req 2 0 1 " + n(kAddr) + " 1 1 60"},
    };
    for (const Case &c : cases) {
        evlog_test_clear();
        evlog_test_forget_input_lines();
        open();
        g_config[SNDCP_BEARER_FIELD_DYNAMIC] = {c.dynamic};
        in_pers([] { sndcp_bearer_connect(); });
        EXPECT_EQ(g_log, (std::vector<std::string>{c.est}));
        // A second connect while the first is outstanding sends nothing.
        g_log.clear();
        in_pers([] { sndcp_bearer_connect(); });
        EXPECT_TRUE(g_log.empty());
        EXPECT_TRUE(evlog_test_seen(SNDCP_BEARER_EVLOG_EST_REQ));
        in_pers([] { sndcp_bearer_close(); });
    }
}

TEST_F(SndcpBearerTest, ASettingOfTheWrongCountFailsTheConnectWithoutStopping) {
    for (const u32 field : {SNDCP_BEARER_FIELD_ADDRESS, SNDCP_BEARER_FIELD_QUEUE_LIMIT}) {
        default_config();
        g_config[field] = field == SNDCP_BEARER_FIELD_ADDRESS ? Bytes{10, 0, 0} : Bytes{};
        evlog_test_clear();
        evlog_test_forget_input_lines();
        open();
        in_pers([] { sndcp_bearer_connect(); });
        EXPECT_EQ(g_log, (std::vector<std::string>{"connect 1 2 0"})) << field;
        EXPECT_TRUE(evlog_test_seen(SNDCP_BEARER_EVLOG_CONFIG));
        in_pers([] { sndcp_bearer_close(); });
    }
}

TEST_F(SndcpBearerTest, SuccessBringsTheLinkUpAndAnnouncesTheBearer) {
    g_config[SNDCP_BEARER_FIELD_FWD_PROFILE] = {9};
    g_config[SNDCP_BEARER_FIELD_OTAP] = {1};
    g_config[SNDCP_BEARER_FIELD_OTAP_PROFILE] = {12};
    open();
    in_pers([] { sndcp_bearer_connect(); });
    g_log.clear();
    est_cnf(0, 0, 1500, 1);  // another handle is recorded, the answer still taken
    EXPECT_TRUE(evlog_test_seen(SNDCP_BEARER_EVLOG_HANDLE));
    const std::vector<std::string> expected{
        "ipaddr 1 " + n(kAddr),
        "netmask 1 0",
        "gateway 1 0",
        "mtu 1 1500",
        "up 1",
        "tx_queue 1 8 20",
        "nat 1",
        "fwd 1 9",
        "otap_up " + n(kAddr) + " 1 1500 4800 4 12",
        "connect 1 0 " + n(kAddr),
    };
    EXPECT_EQ(g_log, expected);
    // A second answer changes nothing.
    g_log.clear();
    est_cnf(0, 0);
    EXPECT_TRUE(g_log.empty());

    // Disconnect: link down, programming told, release; the RelCnf reports it.
    in_pers([] { sndcp_bearer_disconnect(); });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"link_down 1", "otap_down " + n(kAddr), "rel_req 2 0"}));
    g_log.clear();
    in_pers([] {
        const u8 hdl = 0;
        g_client->rel_cnf(&hdl);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"disconnected 1"}));
}

TEST_F(SndcpBearerTest, FailuresMapToTheSelectionsStatuses) {
    const std::pair<u32, u32> cases[] = {{0, 1}, {3, 1}, {4, 2}, {5, 1}, {6, 1}, {9, 3}};
    open();
    for (const auto &[reason, status] : cases) {
        g_log.clear();
        in_pers([] { sndcp_bearer_connect(); });
        est_cnf(1, reason);
        EXPECT_EQ(g_log.back(), "connect 1 " + n(status) + " 0") << reason;
    }
}

TEST_F(SndcpBearerTest, WithoutProgrammingNoNoticesAndALostContextIsAskedForAgain) {
    connected();
    EXPECT_TRUE(g_log.empty());
    in_pers([] {
        const SndcpConInd ind{0, SNDCP_CONNECTION_RELEASED, 0, 0};
        g_client->con_ind(&ind);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"link_down 1", "down 1", "con_rsp 2 0",
                                               "est_req 2 0 0 " + n(kAddr) + " 1 1 60"}));
    g_log.clear();
    in_pers([] { sndcp_bearer_disconnect(); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"link_down 1", "rel_req 2 0"}));
}

TEST_F(SndcpBearerTest, SentDatagramsReportToTheirSockets) {
    struct Case {
        Bytes datagram;
        u32 result;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {datagram(17), 1, {"report 5001 12", "reject 1 1", "tx_ready 1"}},
        {datagram(17), 0, {"report 5001 0", "tx_ready 1"}},
        {datagram(6), 0, {"tx_ready 1"}},                // TCP: no report
        {datagram(6), 2, {"reject 1 1", "tx_ready 1"}},  // not sent: host unreachable
        {datagram(17, 0x0010), 0, {"tx_ready 1"}},       // a later fragment: no port to read
        {datagram(17, 0, 6), 0, {"tx_ready 1"}},         // not IPv4: recorded
        {Bytes{0x45, 0}, 0, {"tx_ready 1"}},             // too short: recorded
    };
    connected();
    const u32 before = live_blocks();
    for (const Case &c : cases) {
        g_log.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        const Bytes d = c.datagram;
        const u32 result = c.result;
        in_pers([d, result] {
            const SndcpTxDataCnf cnf{buffer(d), result};
            g_client->tx_data_cnf(&cnf);
        });
        EXPECT_EQ(g_log, c.log) << c.datagram.size() << " " << c.result;
        if (d.size() < 10) {
            EXPECT_TRUE(evlog_test_seen(SNDCP_BEARER_EVLOG_SHORT));
        } else if ((d[0] >> 4) != 4) {
            EXPECT_TRUE(evlog_test_seen(SNDCP_BEARER_EVLOG_NOT_IPV4));
        }
    }
    EXPECT_EQ(live_blocks(), before);  // every buffer freed or taken
}

TEST_F(SndcpBearerTest, ReceivedDatagramsAreAlwaysHandedBack) {
    connected();
    for (const bool no_buffer : {false, true}) {
        g_log.clear();
        g_no_netbuf = no_buffer;
        in_pers([] {
            ByteBuffer *b = buffer(datagram(17));
            g_client->rx_data_ind(&b);
        });
        if (no_buffer) {
            EXPECT_EQ(g_log, (std::vector<std::string>{"rx_rsp 2 28"}));
            EXPECT_TRUE(evlog_test_seen(SNDCP_BEARER_EVLOG_NO_BUFFER));
        } else {
            EXPECT_EQ(g_log, (std::vector<std::string>{"input 1", "rx_rsp 2 28"}));
        }
    }
    // The stack's output goes to SNDCP with the bearer's client id.
    g_log.clear();
    post_call_to_task(TASK_SISCM_LOW_LATENCY, [] { sndcp_bearer_link_output(kPacket); });
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"tx_req 2 28"}));
}

}  // namespace

// ---- the wrapped neighbours -------------------------------------------------------------------
extern "C" {
u32 __wrap__Z16sndcp_s1_con_reqPK14SndcpClientOpsPh(const SndcpClientOps *ops, u8 *cl_id) {
    log("con_req");
    if (g_con_refused) {
        return 0;
    }
    g_client = ops;
    *cl_id = 2;
    return 1;
}
void __wrap__Z16sndcp_s1_dis_reqh(u8 cl_id) { log("dis_req " + n(cl_id)); }
void __wrap__Z16sndcp_s1_est_reqPK11SndcpEstReq(const SndcpEstReq *r) {
    log("est_req " + n(r->cl_id) + " " + n(r->cl_hdl) + " " + n(r->addr_type) + " " +
        n(r->ip_addr) + " " + n(r->interface_type) + " " + n(r->version_selector) + " " +
        n(r->guard_s));
}
void __wrap__Z16sndcp_s1_rel_reqPK11SndcpRelReq(const SndcpRelReq *r) {
    log("rel_req " + n(r->cl_id) + " " + n(r->cl_hdl));
}
void __wrap__Z16sndcp_s1_con_rspPK11SndcpConRsp(const SndcpConRsp *r) {
    log("con_rsp " + n(r->cl_id) + " " + n(r->sn_hdl));
}
void __wrap__Z20sndcp_s1_tx_data_reqPK14SndcpTxDataReq(const SndcpTxDataReq *r) {
    log("tx_req " + n(r->cl_id) + " " + n(bbuf_unread(r->data)));
    bbuf_free(r->data);
}
void __wrap__Z20sndcp_s1_rx_data_rspPK14SndcpRxDataRsp(const SndcpRxDataRsp *r) {
    log("rx_rsp " + n(r->cl_id) + " " + n(bbuf_unread(r->data)));
    bbuf_free(r->data);
}

bool __real__Z10db_is_openj(u32 n);
u8 __real__Z22db_field_element_countP10LbmVersionjt(DbHandle *h, u32 id, u16 instance);
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                u8 bits, bool is_signed, bool strict);
u16 __real__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool strict);
bool __wrap__Z10db_is_openj(u32 n) { return g_wrapped || __real__Z10db_is_openj(n); }
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(DbHandle *h, u32 id, u16 instance) {
    if (!g_wrapped) {
        return __real__Z22db_field_element_countP10LbmVersionjt(h, id, instance);
    }
    EXPECT_EQ(instance, kNetwork);
    const auto it = g_config.find(id);
    return it == g_config.end() ? 0 : static_cast<u8>(it->second.size());
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                u8 bits, bool is_signed, bool strict) {
    if (!g_wrapped) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    const auto it = g_config.find(id);
    return it == g_config.end() || element >= it->second.size() ? 0 : it->second[element];
}
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool strict) {
    if (!g_wrapped) {
        return __real__Z13db_read_arrayP10LbmVersionjtthPvb(h, id, instance, max, format, out,
                                                            strict);
    }
    const auto it = g_config.find(id);
    if (it == g_config.end()) {
        return 0;
    }
    const u16 count = static_cast<u16>(std::min<size_t>(max, it->second.size()));
    std::memcpy(out, it->second.data(), count);
    return count;
}

u16 __wrap__Z12net_link_addPFvP6NetBufE(NetLinkOwnerFn) {
    log("link_add");
    return 1;
}
void __wrap__Z15net_link_removet(u16 i) { log("link_remove " + n(i)); }
void __wrap__Z19net_link_set_ipaddrtj(u16 i, u32 a) { log("ipaddr " + n(i) + " " + n(a)); }
void __wrap__Z20net_link_set_netmasktj(u16 i, u32 a) { log("netmask " + n(i) + " " + n(a)); }
void __wrap__Z20net_link_set_gatewaytj(u16 i, u32 a) { log("gateway " + n(i) + " " + n(a)); }
void __wrap__Z16net_link_set_mtutt(u16 i, u16 m) { log("mtu " + n(i) + " " + n(m)); }
void __wrap__Z11net_link_upt(u16 i) { log("up " + n(i)); }
void __wrap__Z13net_link_downt(u16 i) { log("link_down " + n(i)); }
void __wrap__Z21net_link_set_tx_queuettj(u16 i, u16 limit, u32 life) {
    log("tx_queue " + n(i) + " " + n(limit) + " " + n(life));
}
void __wrap__Z19net_link_enable_natt(u16 i) { log("nat " + n(i)); }
void __wrap__Z13nat_fwd_applytt(u16 i, u16 key) { log("fwd " + n(i) + " " + n(key)); }
void __wrap__Z20net_link_set_defaultt(u16 i) { log("default " + n(i)); }
void __wrap__Z14net_link_inputtP6NetBuf(u16 i, NetBuf *) { log("input " + n(i)); }
void __wrap__Z15net_link_rejecttP6NetBufh(u16 i, NetBuf *, u8 reason) {
    log("reject " + n(i) + " " + n(reason));
}
void __wrap__Z17net_link_tx_readyPK12NetLinkReady(const NetLinkReady *r) {
    log("tx_ready " + n(r->index));
}
void __wrap__Z22net_socket_report_sentPK20NetReportSentRequest(const NetReportSentRequest *r) {
    log("report " + n(r->local_port) + " " + n(r->result));
}
NetBuf *__wrap__Z20net_buf_from_bytebufP10ByteBuffer(ByteBuffer *) {
    return g_no_netbuf ? nullptr : kPacket;
}
NetBuf *__wrap__Z25net_buf_take_from_bytebufP10ByteBuffer(ByteBuffer *b) {
    bbuf_free(b);
    return kPacket;
}
ByteBuffer *__wrap__Z18net_buf_to_bytebufPK6NetBuf(const NetBuf *) { return buffer(datagram(17)); }
void __wrap__Z19otap_post_bearer_upjPK14OtapBearerDesc(u32 id, const OtapBearerDesc *d) {
    log("otap_up " + n(id) + " " + n(d->link_kind) + " " + n(d->mtu) + " " + n(d->link_rate) + " " +
        n(d->metric) + " " + n(d->profile));
}
void __wrap__Z21otap_post_bearer_downj(u32 id) { log("otap_down " + n(id)); }
}
