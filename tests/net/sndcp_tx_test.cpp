// SNDCP user-data transmission: a datagram from TxDataReq through the channel access and the
// LLC transmit slot to its TxDataCnf, with the header on the air and gone again in the answer;
// the failures (no context, too long, refused, no key, LLC failure), the retry that holds the
// scheduler and puts the request back at the head, and the priority order of the queue.
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_tx.h"
#include "tests/net/sndcp_start_stub.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

// The LLC's SAP is played by the test (see CMakeLists.txt).
namespace {
std::vector<std::string> g_log;
ByteBuffer *g_sent;
u32 g_handle;

std::string hex(ByteBuffer *b) {
    std::string s;
    u8 o = 0;
    for (u16 i = 0; bbuf_peek(b, i, &o, 1) == 1; ++i) {
        static const char kDigits[] = "0123456789ABCDEF";
        s += kDigits[o >> 4];
        s += kDigits[o & 15];
    }
    return s;
}
}  // namespace

extern "C" {
void __wrap__Z14pdnet_sap_sendjjP10ByteBufferjjPK9KeyRecord(u32 sap, u32, ByteBuffer *unit,
                                                             u32 mode, u32, const KeyRecord *) {
    g_log.push_back("llc sap=" + std::to_string(sap) + " mode=" + std::to_string(mode) + " " +
                    hex(unit));
    g_sent = unit;
}
}

namespace {

const SndcpChanAccessOps kAccess{
    .open =
        [](u8 *slot) {
            *slot = 1;
            return u8{1};
        },
    .close = [](u8) {},
    .request =
        [](u8, u32 request, u8, u8, u8 nsapi) {
            g_handle = request;
            g_log.push_back("channel " + std::to_string(nsapi));
        },
    .release = [](u8, u32) {},
    .answer = [](u8) {},
    .control = [](u8, u32, u32 operation, u8, u8, u8) {
        g_log.push_back("control " + std::to_string(operation));
    },
    .dac = [](u8, u32, u16) {},
    .nsapi_answer = [](u8, u32, u32) {},
    .group_encrypted = [] { return u8{0}; },
};

const SndcpClientOps kClient{
    [](const SndcpEstCnf *) {},
    [](const u8 *) {},
    [](const SndcpConInd *) {},
    [](const SndcpTxDataCnf *cnf) {
        g_log.push_back("cnf " + std::to_string(cnf->result) + " " + hex(cnf->data));
        bbuf_free(cnf->data);
    },
    [](ByteBuffer *const *) {},
};

ByteBuffer *datagram(u16 len) {
    auto *d = static_cast<u8 *>(mem_alloc(len + 2u));  // room for the header in front
    for (u16 i = 0; i < len; ++i) {
        d[i + 2] = static_cast<u8>(0x45 + i);
    }
    ByteBuffer *b = bbuf_create_full(d, static_cast<u16>(len + 2), BBUF_OWNED);
    bbuf_drop_front(b, 2);
    return b;
}

class SndcpTxTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_log.clear();
        g_sent = nullptr;
        evlog_test_clear();
        evlog_test_forget_input_lines();
        in_pers([] {
            sndcp_test_start(&kAccess);
            u8 id = 0;
            ASSERT_EQ(sndcp_s1_con_req(&kClient, &id), 1u);
            sndcp_mm_init();
            sndcp_mm_force_idle();
            sndcp_tx_init();
            sndcp_llc_init();
        });
    }
    void TearDown() override {
        in_pers([] {
            sndcp_tx_release();
            sndcp_llc_free();
            sndcp_req_free_all();
            sndcp_sched_reset();
            sndcp_chan_reset();
            sndcp_mm_shutdown();
            sndcp_context_table_free();
            sndcp_chan_set_access_ops(nullptr);
        });
        in_pers([] { sndcp_s1_dis_req(0); });
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void add_context(u16 mtu = 8) {
        in_pers([=] {
            SndcpContext c{};
            c.cl_id = 0;
            c.nsapi = 1;
            c.mtu = mtu;
            sndcp_context_add(&c);
        });
    }
    static void send(u16 len) {
        in_pers([=] {
            const SndcpTxDataReq r{0, datagram(len)};
            sndcp_tx_request(&r);
        });
    }
    static void grant(u32 status = 0, u8 confirmed = 1, u8 encrypt = 0) {
        const u32 h = g_handle;
        in_pers([=] {
            const SndcpChanAccess a{status, 0, confirmed, encrypt, 0, 0};
            sndcp_chan_on_access(h, &a);
        });
    }
    static void llc(u32 result) {
        in_pers([=] { sndcp_llc_event(g_sent, result); });
    }
};

TEST_F(SndcpTxTest, DatagramGoesOutWithItsHeaderAndComesBackWithout) {
    add_context();
    send(4);
    EXPECT_EQ(g_log, (std::vector<std::string>{"channel 1"}));
    grant();
    EXPECT_EQ(g_log.back(), "llc sap=0 mode=3 510045464748");  // confirmed, NSAPI 1
    EXPECT_TRUE(sndcp_llc_outstanding());
    // A unit that is not the slot's is freed and changes nothing.
    in_pers([] { sndcp_llc_event(datagram(2), 0); });
    EXPECT_TRUE(sndcp_llc_outstanding());
    llc(0);
    EXPECT_FALSE(sndcp_llc_outstanding());
    EXPECT_EQ(g_log.back(), "cnf 0 45464748");
    EXPECT_FALSE(sndcp_tx_busy());

    // Unconfirmed delivery: header 0x41, PComp 0, LLC mode 0.
    send(2);
    grant(0, 0);
    EXPECT_EQ(g_log.back(), "llc sap=0 mode=0 41004546");
    llc(0);
    EXPECT_EQ(g_log.back(), "cnf 0 4546");
}

TEST_F(SndcpTxTest, Failures) {
    // Without a context: refused at once (through the service primitive).
    in_pers([] {
        const SndcpTxDataReq r{0, datagram(2)};
        sndcp_s1_tx_data_req(&r);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"cnf 1 4546"}));
    add_context();
    struct Case {
        const char *what;
        u16 len;
        std::function<void()> steps;
    };
    const Case cases[] = {
        {"too long", 9, [] {}},
        {"refused", 2, [] { grant(1); }},
        {"no key", 2, [] { grant(0, 1, 1); }},
        {"LLC failed", 2, [] {
             grant();
             llc(2);
         }},
        {"LLC cancelled", 2, [] {
             grant();
             llc(4);
         }},
    };
    for (const Case &c : cases) {
        g_log.clear();
        send(c.len);
        c.steps();
        ASSERT_FALSE(g_log.empty()) << c.what;
        EXPECT_EQ(g_log.back().substr(0, 6), "cnf 1 ") << c.what;
        EXPECT_FALSE(sndcp_tx_job_busy()) << c.what;
        EXPECT_FALSE(sndcp_llc_outstanding()) << c.what;
    }
}

TEST_F(SndcpTxTest, RetryHoldsTheSchedulerAndRequeuesAtTheHead) {
    add_context();
    send(2);
    grant();
    llc(3);
    EXPECT_EQ(g_log.back().substr(0, 3), "llc");  // no TxDataCnf yet
    EXPECT_TRUE(sndcp_held(SNDCP_HOLD_GENERAL));
    EXPECT_EQ(sndcp_txq_is_empty(), 0u);
    g_log.clear();
    in_pers([] { sndcp_release_hold(SNDCP_HOLD_GENERAL); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"channel 1"}));
    grant();
    llc(0);
    EXPECT_EQ(g_log.back(), "cnf 0 4546");

    // A cancel while the PDU is with the LLC asks for the abort; the LLC's answer ends it.
    send(2);
    grant();
    in_pers([] { sndcp_tx_remove_client(0); });
    EXPECT_EQ(g_log.back(), "control 1");
    llc(0);
    EXPECT_EQ(g_log.back(), "cnf 1 4546");
}

TEST_F(SndcpTxTest, QueueOrder) {
    const u32 priorities[] = {1, 3, 3, 2, 0};
    in_pers([&] {
        for (u8 i = 0; i < 5; ++i) {
            const SndcpTxDataReq r{i, nullptr};
            sndcp_txq_insert_by_priority(priorities[i], &r);
        }
        const SndcpTxDataReq front{9, nullptr};
        sndcp_txq_push_front(0, &front);
    });
    std::vector<int> order;
    in_pers([&] {
        SndcpTxDataReq r{};
        while (sndcp_txq_pop(&r) != 0) {
            order.push_back(r.cl_id);
        }
    });
    EXPECT_EQ(order, (std::vector<int>{9, 1, 2, 3, 0, 4}));
    EXPECT_EQ(sndcp_txq_is_empty(), 1u);
}

}  // namespace
