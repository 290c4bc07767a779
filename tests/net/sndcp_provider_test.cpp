// SNDCP service provider: the client table (lowest free id, a fourth client refused), the SAPs and
// the channel-access registration opened with the first client and released with the last once
// no work is left (at once, or when the late TxDataCnf of a datagram with the LLC finds its client
// gone), a failed registration leaving nothing open, requests of a client that has gone traced and
// dropped, and start-up with the P25 personality. The LLC's SAP is played by the test (see
// CMakeLists.txt).
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/pdnet_sap.h"
#include "net/pers_p25.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_provider.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"
#include "net/sndcp_tx.h"
#include "tests/net/sndcp_start_stub.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/task_call.h"

namespace {
std::vector<std::string> g_log;  // client indications, channel operations and traces, in order
ByteBuffer *g_sent;
u32 g_handle;
u8 g_open_result;
}  // namespace

extern "C" {
void __wrap__Z14pdnet_sap_sendjjP10ByteBufferjjPK9KeyRecord(u32, u32, ByteBuffer *unit, u32, u32,
                                                            const KeyRecord *) {
    g_sent = unit;
}
}

namespace {

const SndcpChanAccessOps kAccess{
    .open =
        [](u8 *slot) {
            g_log.emplace_back("open");
            *slot = 1;
            return g_open_result;
        },
    .close = [](u8) { g_log.emplace_back("close"); },
    .request = [](u8, u32 request, u8, u8, u8) { g_handle = request; },
    .release = [](u8, u32) {},
    .answer = [](u8) {},
    .control = [](u8, u32, u32 operation, u8, u8,
                  u8) { g_log.push_back("control " + std::to_string(operation)); },
    .dac = [](u8, u32, u16) {},
    .nsapi_answer = [](u8, u32, u32) {},
    .group_encrypted = [] { return u8{0}; },
};

template <u8 N>
const SndcpClientOps *client() {
    static const SndcpClientOps ops{
        [](const SndcpEstCnf *) {},
        [](const u8 *) {},
        [](const SndcpConInd *) { g_log.push_back("ConInd " + std::to_string(N)); },
        [](const SndcpTxDataCnf *c) {
            g_log.push_back("TxDataCnf " + std::to_string(N));
            bbuf_free(c->data);
        },
        [](ByteBuffer *const *) {},
    };
    return &ops;
}

void trace_sink(SndcpTraceRecord *r) {
    g_log.push_back(std::string("trace ") + r->text[0]);
    for (u32 i = 0; i < r->count; ++i) {
        mem_free(r->text[i]);
    }
}

bool sap_open(u32 sap) { return pdnet_sap_find(sap, 0, nullptr) != 0; }
bool services_open() {
    return sap_open(6) && sap_open(0) && sndcp_chan_slot() != SNDCP_CHAN_NO_SLOT;
}
bool services_closed() {
    return !sap_open(6) && !sap_open(0) && sndcp_chan_slot() == SNDCP_CHAN_NO_SLOT;
}

ByteBuffer *datagram() {
    auto *d = static_cast<u8 *>(mem_alloc(6));
    d[2] = 0x45;
    d[3] = 0x00;
    d[4] = 0x01;
    d[5] = 0x02;
    ByteBuffer *b = bbuf_create_full(d, 6, BBUF_OWNED);
    bbuf_drop_front(b, 2);  // room for the header in front
    return b;
}

class SndcpProviderTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        bind(TASK_CP, [](TaskMessage *) {});  // the personality's start posts to call control
        g_log.clear();
        g_sent = nullptr;
        g_open_result = 1;
        in_pers([] { sndcp_test_start(&kAccess); });
    }
    void TearDown() override {
        in_pers([] {
            for (u8 id = 0; id < SNDCP_CLIENTS; ++id) {
                sndcp_s1_dis_req(id);
            }
        });
        in_pers([] { sndcp_start(); });  // frees whatever a test left
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static u32 con(const SndcpClientOps *ops, u8 *id) {
        u32 r = 0;
        in_pers([&] { r = sndcp_s1_con_req(ops, id); });
        return r;
    }
    static void add_context(u8 cl_id, u32 nsapi) {
        in_pers([=] {
            SndcpContext c{};
            c.cl_id = cl_id;
            c.nsapi = nsapi;
            c.mtu = 1500;
            sndcp_context_add(&c);
        });
    }
};

TEST_F(SndcpProviderTest, FirstClientOpensTheServicesAndTheLowestFreeIdIsTaken) {
    EXPECT_TRUE(services_closed());
    u8 id = 9;
    ASSERT_EQ(con(client<0>(), &id), 1u);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(services_open());
    EXPECT_EQ(g_log, (std::vector<std::string>{"open"}));
    ASSERT_EQ(con(client<1>(), &id), 1u);  // opens nothing more
    EXPECT_EQ(id, 1);
    ASSERT_EQ(con(client<2>(), &id), 1u);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"open"}));
    EXPECT_EQ(sndcp_client_valid(2), 1u);
    EXPECT_EQ(sndcp_client_valid(3), 0u);

    // A fourth is refused (traced), its id untouched.
    in_pers([] { sndcp_trace_set(SNDCP_TRACE_CONTROL, 1, trace_sink); });
    id = 9;
    EXPECT_EQ(con(client<0>(), &id), 0u);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(g_log.back().substr(0, 22), "trace ConReq clId:NA c");

    // With 0 and 2 registered a new client gets 1; the services stay open throughout.
    in_pers([] { sndcp_s1_dis_req(1); });
    EXPECT_EQ(sndcp_client_valid(1), 0u);
    EXPECT_TRUE(services_open());
    ASSERT_EQ(con(client<1>(), &id), 1u);
    EXPECT_EQ(id, 1);
}

TEST_F(SndcpProviderTest, AFailedRegistrationLeavesNothingOpen) {
    u8 id = 9;
    g_open_result = 0;  // the channel access refuses
    EXPECT_EQ(con(client<0>(), &id), 0u);
    EXPECT_EQ(id, 9);
    EXPECT_TRUE(services_closed());
    EXPECT_EQ(sndcp_client_valid(0), 0u);

    // SAP 0 taken by another client of the registry: SAP 6 is closed again.
    g_open_result = 1;
    ASSERT_NE(pdnet_sap_open(0, 0, TASK_PERS, nullptr, nullptr), 0);
    EXPECT_EQ(con(client<0>(), &id), 0u);
    EXPECT_FALSE(sap_open(6));
    pdnet_sap_close(0, 0);
    ASSERT_EQ(con(client<0>(), &id), 1u);
    EXPECT_TRUE(services_open());
}

TEST_F(SndcpProviderTest, LastClientGoneWithoutWorkReleasesAtOnce) {
    u8 id = 9;
    ASSERT_EQ(con(client<0>(), &id), 1u);
    in_pers([] { sndcp_mm_force_idle(); });
    add_context(0, 3);
    g_log.clear();
    in_pers([] { sndcp_s1_dis_req(0); });
    // The context went without a ConInd; both SAPs and the channel access are closed.
    EXPECT_EQ(g_log, (std::vector<std::string>{"close"}));
    EXPECT_FALSE(sndcp_context_any());
    EXPECT_TRUE(services_closed());
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_CLOSED);

    // A new first client registers everything again, from CLOSED with both timers at 10 s.
    ASSERT_EQ(con(client<1>(), &id), 1u);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(services_open());
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_CLOSED);
    EXPECT_EQ(sndcp_ready_value_ms(), SNDCP_TIMER_START_MS);
    EXPECT_EQ(sndcp_standby_value_ms(), SNDCP_TIMER_START_MS);
}

TEST_F(SndcpProviderTest, DatagramWithTheLlcKeepsTheServicesUntilItsLateConfirm) {
    u8 id = 9;
    ASSERT_EQ(con(client<0>(), &id), 1u);
    in_pers([] { sndcp_mm_force_idle(); });
    add_context(0, 1);
    const SndcpTxDataReq req{0, datagram()};
    sndcp_s1_tx_data_req(&req);
    run();
    const u32 h = g_handle;
    in_pers([=] {
        const SndcpChanAccess a{0, 0, 1, 0, 0, 0};
        sndcp_chan_on_access(h, &a);
    });
    ASSERT_TRUE(sndcp_llc_outstanding());
    g_log.clear();

    in_pers([] { sndcp_s1_dis_req(0); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"control 1"}));  // the send is aborted
    EXPECT_TRUE(services_open());
    // The LLC's answer: the TxDataCnf finds the client gone, and the release follows.
    in_pers([] { sndcp_llc_event(g_sent, 0); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"control 1", "close"}));
    EXPECT_TRUE(services_closed());
}

TEST_F(SndcpProviderTest, RequestsOfAClientThatHasGoneAreTracedAndDropped) {
    u8 id = 9;
    ASSERT_EQ(con(client<0>(), &id), 1u);
    ASSERT_EQ(con(client<1>(), &id), 1u);
    in_pers([] {
        sndcp_trace_set(SNDCP_TRACE_TX_DATA, 1, trace_sink);
        sndcp_mm_force_idle();
    });
    add_context(1, 2);
    in_pers([] { sndcp_s1_dis_req(1); });
    const u32 blocks = live_blocks();
    g_log.clear();
    // A TxDataReq naming the id that has just deregistered.
    const SndcpTxDataReq req{1, datagram()};
    sndcp_s1_tx_data_req(&req);
    run();
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].substr(0, 26), "trace TxDataReq clId:01 da");
    EXPECT_EQ(live_blocks(), blocks);   // the datagram is freed
    EXPECT_FALSE(sndcp_context_any());  // the gone client's context went with it
    EXPECT_TRUE(services_open());       // client 0 is still there
}

TEST_F(SndcpProviderTest, ThePersonalityStartsSndcp) {
    u8 id = 9;
    ASSERT_EQ(con(client<0>(), &id), 1u);
    // Entering the P25 personality again starts SNDCP afresh: the old client is gone, the
    // services are released and a client registers as the first again.
    in_pers([] {
        pers_p25_test_reset();
        pers_p25_start();
    });
    EXPECT_EQ(sndcp_client_valid(0), 0u);
    EXPECT_TRUE(services_closed());
    ASSERT_EQ(con(client<1>(), &id), 1u);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(services_open());
    in_pers([] { pers_p25_test_reset(); });
}

}  // namespace
