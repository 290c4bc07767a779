// SNDCP contexts and the client requests: the table's lookups and life, removal with and without
// a ConInd, EstReq replacing a client's context, refused at once while the guard runs or while
// SNDCP is closed, RelReq confirmed at once or after the channel release, and the recorded
// mismatches. The clients register through the service interface and run in the PERS task.
#include <string>
#include <vector>

#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"
#include "tests/net/sndcp_start_stub.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

// The guard timer and the channel release are played by the test (see CMakeLists.txt).
namespace {
bool g_guard_running;
std::vector<u8> g_release_tags;
SndcpChanCompletion g_release_completion;
std::vector<std::string> g_log;  // indications and traces, in order
}  // namespace

extern "C" {
bool __wrap__Z19sndcp_guard_runningv() { return g_guard_running; }
void __wrap__Z26sndcp_chan_request_releasehPFvhjjE(u8 tag, SndcpChanCompletion completion) {
    g_release_tags.push_back(tag);
    g_release_completion = completion;
}
}

namespace {

template <u8 Id>
const SndcpClientOps *ops() {
    static const SndcpClientOps table{
        [](const SndcpEstCnf *c) {
            g_log.push_back("EstCnf " + std::to_string(Id) + " " + std::to_string(c->result) + " " +
                            std::to_string(c->reason));
        },
        [](const u8 *hdl) { g_log.push_back("RelCnf " + std::to_string(Id)); },
        [](const SndcpConInd *i) {
            g_log.push_back("ConInd " + std::to_string(Id) + " " + std::to_string(i->connection));
        },
        [](const SndcpTxDataCnf *) {},
        [](ByteBuffer *const *) {},
    };
    return &table;
}

void trace_sink(SndcpTraceRecord *r) {
    g_log.emplace_back(r->text[0]);
    for (u32 i = 0; i < r->count; ++i) {
        mem_free(r->text[i]);
    }
}

SndcpContext context(u8 cl_id, u32 nsapi) {
    SndcpContext c{};
    c.cl_id = cl_id;
    c.nsapi = nsapi;
    c.ip_addr = 0x0A000000 + nsapi;
    c.mtu = 1500;
    c.pdupm = nsapi + 1;
    return c;
}

class SndcpContextTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_guard_running = false;
        g_release_tags.clear();
        g_log.clear();
        evlog_test_clear();
        in_pers([] {
            sndcp_test_start();
            sndcp_mm_init();
            sndcp_mm_force_idle();
            sndcp_pending_reset();
            u8 id = 0xFF;
            ASSERT_EQ(sndcp_s1_con_req(ops<0>(), &id), 1u);
            ASSERT_EQ(id, 0);
            ASSERT_EQ(sndcp_s1_con_req(ops<1>(), &id), 1u);
            ASSERT_EQ(id, 1);
            sndcp_trace_set(SNDCP_TRACE_CONTEXT, 1, trace_sink);
        });
    }
    void TearDown() override {
        in_pers([] {
            sndcp_s1_dis_req(0);
            sndcp_s1_dis_req(1);
        });
        in_pers([] {
            sndcp_req_free_all();
            sndcp_context_table_free();
            sndcp_pending_free_all();
            sndcp_trace_reset();
            sndcp_mm_shutdown();
        });
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void est_req(u8 cl_id) {
        const SndcpEstReq r{cl_id, 0, SNDCP_NAT_IPV4_DYNAMIC, 0, SNDCP_IF_INTERNAL, 0, 30};
        sndcp_s1_est_req(&r);
        run();
    }
    static void rel_req(u8 cl_id) {
        const SndcpRelReq r{cl_id, 0};
        sndcp_s1_rel_req(&r);
        run();
    }
};

TEST_F(SndcpContextTest, TableLookupsAndLife) {
    const u32 blocks = live_blocks();
    in_pers([] {
        EXPECT_EQ(sndcp_context_count(), 0u);
        const SndcpContext a = context(0, 3);
        const SndcpContext b = context(1, 5);
        sndcp_context_add(&a);
        sndcp_context_add(&b);
        u8 cl = 0xFF;
        u32 nsapi = 0;
        u32 slot = 0;
        u32 pdupm = 0;
        EXPECT_EQ(sndcp_context_count(), 2u);
        EXPECT_TRUE(sndcp_context_find(5, &slot));
        EXPECT_EQ(slot, 1u);
        EXPECT_TRUE(sndcp_context_client_of_nsapi(5, &cl));
        EXPECT_EQ(cl, 1);
        EXPECT_TRUE(sndcp_context_nsapi_of_client(0, &nsapi));
        EXPECT_EQ(nsapi, 3u);
        EXPECT_TRUE(sndcp_context_pdupm_of_client(1, &pdupm));
        EXPECT_EQ(pdupm, 6u);
        u16 mtu = 0;
        u32 pcomp = 9;
        u32 dcomp = 9;
        EXPECT_TRUE(sndcp_context_params_of_client(1, &nsapi, &mtu, &pcomp, &dcomp, &pdupm));
        EXPECT_EQ(nsapi, 5u);
        EXPECT_EQ(mtu, 1500);
        EXPECT_FALSE(sndcp_context_client_has(2));
        EXPECT_FALSE(sndcp_context_exists(4));

        // A context's APN and PCO blocks go with it; the slot it leaves is reused first.
        SndcpContext c = context(2, 7);
        c.apn_len = 3;
        c.apn = static_cast<u8 *>(mem_alloc(3));
        c.pco_len = 1;
        c.pco = static_cast<u8 *>(mem_alloc(1));
        sndcp_context_remove(0, 3);
        sndcp_context_add(&c);
        EXPECT_TRUE(sndcp_context_find(7, &slot));
        EXPECT_EQ(slot, 0u);
        sndcp_context_remove(0, 7);
        sndcp_context_remove(0, 7);  // gone already: nothing
        sndcp_context_remove(0, 5);
        EXPECT_EQ(sndcp_context_count(), 0u);
        EXPECT_FALSE(sndcp_context_exists(5));
    });
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "Context:CREATED NSAPI:03 clId:00 NAT:IPV4_STATIC IpAddr:010.000.000.003 "
                         "MTU:1500 PComp:NO_IP_COMP DComp:NO_DATA_COMP PDUPM:04",
                         "Context:CREATED NSAPI:05 clId:01 NAT:IPV4_STATIC IpAddr:010.000.000.005 "
                         "MTU:1500 PComp:NO_IP_COMP DComp:NO_DATA_COMP PDUPM:06",
                         "Context:DESTROYED NSAPI:03 ",
                         "Context:CREATED NSAPI:07 clId:02 NAT:IPV4_STATIC IpAddr:010.000.000.007 "
                         "MTU:1500 PComp:NO_IP_COMP DComp:NO_DATA_COMP PDUPM:08",
                         "Context:DESTROYED NSAPI:07 ", "Context:DESTROYED NSAPI:05 "}));
}

TEST_F(SndcpContextTest, AFourthClientIsRefused) {
    in_pers([] {
        u8 id = 0xEE;
        EXPECT_EQ(sndcp_s1_con_req(ops<2>(), &id), 1u);
        EXPECT_EQ(id, 2);
        id = 0xEE;
        EXPECT_EQ(sndcp_s1_con_req(ops<0>(), &id), 0u);
        EXPECT_EQ(id, 0xEE);
        sndcp_s1_dis_req(2);
    });
}

TEST_F(SndcpContextTest, RemovalByTheNetworkNotifiesOwners) {
    in_pers([] {
        const SndcpContext a = context(0, 1);
        const SndcpContext b = context(1, 2);
        sndcp_context_add(&a);
        sndcp_context_add(&b);
        g_log.clear();
        sndcp_context_remove_client(1, 0);  // the client's own doing: no ConInd
        sndcp_context_remove_all(2);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"Context:DESTROYED NSAPI:02 ",
                                               "Context:DESTROYED NSAPI:01 ", "ConInd 0 0"}));
    // A ConRsp with a handle other than 0 is recorded.
    const SndcpConRsp rsp{0, 1};
    sndcp_s1_con_rsp(&rsp);
    run();
    EXPECT_TRUE(evlog_test_seen(SNDCP_CTX_EVLOG_SN_HDL));
}

TEST_F(SndcpContextTest, EstablishReplacesTheClientsContext) {
    in_pers([] {
        const SndcpContext a = context(0, 1);
        sndcp_context_add(&a);
    });
    g_log.clear();
    est_req(0);
    // The old context goes without a ConInd before the activation, which then waits for the
    // channel; it ends once.
    EXPECT_EQ(g_log, (std::vector<std::string>{"Context:DESTROYED NSAPI:01 "}));
    EXPECT_TRUE(sndcp_proc_busy());
    in_pers([] {
        sndcp_req_free_all();
        auto *pending = const_cast<SndcpPendingRequest *>(sndcp_pending_first());
        sndcp_est_complete(pending, 1, SNDCP_REASON_NO_RESPONSE, 0, 0);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"Context:DESTROYED NSAPI:01 ", "EstCnf 0 1 5"}));
    EXPECT_EQ(sndcp_pending_first(), nullptr);

    // While the guard timer runs: BUSY at once.
    g_log.clear();
    g_guard_running = true;
    est_req(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"EstCnf 1 1 1"}));

    // While SNDCP is closed: failure with reason 0 at once.
    g_guard_running = false;
    g_log.clear();
    in_pers([] { sndcp_mm_force_closed(); });
    est_req(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"EstCnf 1 1 0"}));

    // An unregistered client is dropped.
    g_log.clear();
    est_req(2);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SndcpContextTest, ReleaseConfirmsAtOnceOrAfterTheChannel) {
    in_pers([] {
        const SndcpContext a = context(0, 1);
        const SndcpContext b = context(1, 2);
        sndcp_context_add(&a);
        sndcp_context_add(&b);
    });
    g_log.clear();
    rel_req(0);  // another context remains: at once, no channel request
    EXPECT_EQ(g_log, (std::vector<std::string>{"Context:DESTROYED NSAPI:01 ", "RelCnf 0"}));
    EXPECT_TRUE(g_release_tags.empty());

    g_log.clear();
    rel_req(1);  // the last context: the RelCnf waits for the channel's answer
    rel_req(0);  // a client without a context, none left: the same
    EXPECT_EQ(g_log, (std::vector<std::string>{"Context:DESTROYED NSAPI:02 "}));
    ASSERT_EQ(g_release_tags, (std::vector<u8>{1, 2}));
    in_pers([] {
        g_release_completion(9, 0, 0);  // matches no release
        g_release_completion(2, 0, 0);
        g_release_completion(1, 0, 0);
    });
    EXPECT_TRUE(evlog_test_seen(SNDCP_CTX_EVLOG_TRANSACTION));
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"Context:DESTROYED NSAPI:02 ", "RelCnf 0", "RelCnf 1"}));
    EXPECT_EQ(sndcp_pending_first(), nullptr);
}

TEST_F(SndcpContextTest, CompletionMismatchesAreRecorded) {
    // A release waiting for the channel, completed as an establish: recorded, still confirmed.
    rel_req(0);
    ASSERT_NE(sndcp_pending_first(), nullptr);
    g_log.clear();
    in_pers([] {
        sndcp_est_complete(const_cast<SndcpPendingRequest *>(sndcp_pending_first()), 1, 4, 0, 0);
    });
    EXPECT_TRUE(evlog_test_seen(SNDCP_CTX_EVLOG_KIND));
    EXPECT_EQ(g_log, (std::vector<std::string>{"EstCnf 0 1 4"}));
    EXPECT_EQ(sndcp_pending_first(), nullptr);
    // Its late channel answer then matches nothing.
    in_pers([] { g_release_completion(1, 0, 0); });
    EXPECT_TRUE(evlog_test_seen(SNDCP_CTX_EVLOG_TRANSACTION));
    EXPECT_EQ(g_log.size(), 1u);
}

}  // namespace
