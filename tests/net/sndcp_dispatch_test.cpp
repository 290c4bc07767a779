// SNDCP reception: the receive dispatcher's control PDUs (accepts awaited or not, valid, cut short
// or with options the radio does not take; rejects; deactivations; activation commands; foreign
// types and empty units) and the user-data path to the client and back to the LLC. A client
// registers through the service interface and asks for its context through EstReq; the LLC's SAP
// and the release of received units are played by the test (see CMakeLists.txt).
#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/sndcp_context.h"
#include "net/sndcp_dispatch.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_rx.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_tx.h"
#include "platform/kernel/kernel.h"
#include "tests/net/sndcp_start_stub.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {
std::vector<std::string> g_log;  // what the client and the channel access hear, in order
std::vector<std::pair<ByteBuffer *, u32>> g_released;
std::vector<ByteBuffer *> g_indicated;
ByteBuffer *g_sent;
u32 g_handle;
}  // namespace

extern "C" {
void __wrap__Z14pdnet_sap_sendjjP10ByteBufferjjPK9KeyRecord(u32 sap, u32, ByteBuffer *unit, u32,
                                                            u32, const KeyRecord *) {
    g_log.push_back("llc sap=" + std::to_string(sap));
    g_sent = unit;
}
void __wrap__Z21pdnet_post_rx_releaseP10ByteBufferj(ByteBuffer *unit, u32 status) {
    g_released.emplace_back(unit, status);
    bbuf_free(unit);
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
        [](u8, u32 request, u8 activation, u8, u8 nsapi) {
            g_handle = request;
            g_log.push_back("channel " + std::to_string(activation) + " " + std::to_string(nsapi));
        },
    .release = [](u8, u32) {},
    .answer = [](u8) {},
    .control = [](u8, u32, u32, u8, u8, u8) {},
    .dac = [](u8, u32, u16 dac) { g_log.push_back("dac " + std::to_string(dac)); },
    .nsapi_answer = [](u8, u32, u32) {},
    .group_encrypted = [] { return u8{0}; },
};

const SndcpClientOps kClient{
    [](const SndcpEstCnf *c) {
        g_log.push_back("EstCnf " + std::to_string(c->result) + " " + std::to_string(c->reason) +
                        " " + std::to_string(c->ip_addr) + " " + std::to_string(c->mtu));
    },
    [](const u8 *) {},
    [](const SndcpConInd *) { g_log.emplace_back("ConInd"); },
    [](const SndcpTxDataCnf *c) { bbuf_free(c->data); },
    [](ByteBuffer *const *data) {
        g_log.push_back("RxDataInd " + std::to_string(bbuf_unread(*data)));
        g_indicated.push_back(*data);
    },
};

ByteBuffer *unit(const std::vector<u8> &octets) {
    // One octet more in front, already read: the PDU starts at the read position.
    auto *d = static_cast<u8 *>(mem_alloc(octets.size() + 1));
    d[0] = 0xEE;
    if (!octets.empty()) {
        std::memcpy(d + 1, octets.data(), octets.size());
    }
    ByteBuffer *b = bbuf_create_full(d, static_cast<u16>(octets.size() + 1), BBUF_OWNED);
    u8 skip = 0;
    bbuf_read(b, &skip, 1);
    return b;
}

struct Accept {
    u8 nsapi = 1;
    u8 ready = 3;
    u8 standby = 5;
    u32 ip = 0x0A000001;
    u8 iphc = 0;
    u8 mtu = 4;
    u8 udpc = 0;
    u16 dac = 0x1234;
    std::vector<u8> tail;  // APN and PCO, as sent
    std::vector<u8> octets() const {
        std::vector<u8> o{static_cast<u8>(nsapi),
                          static_cast<u8>(2 << 4 | ready),
                          static_cast<u8>(standby << 4 | 1),
                          static_cast<u8>(ip >> 24),
                          static_cast<u8>(ip >> 16),
                          static_cast<u8>(ip >> 8),
                          static_cast<u8>(ip),
                          iphc,
                          0x00,
                          static_cast<u8>(mtu << 4 | udpc),
                          0x00,
                          static_cast<u8>(dac >> 8),
                          static_cast<u8>(dac)};
        for (const u8 t : tail) {
            o.push_back(t);
        }
        return o;
    }
};

class SndcpDispatchTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_log.clear();
        g_released.clear();
        g_indicated.clear();
        g_sent = nullptr;
        evlog_test_clear();
        evlog_test_forget_input_lines();
        in_pers([] {
            sndcp_test_start(&kAccess);
            u8 id = 9;
            ASSERT_EQ(sndcp_s1_con_req(&kClient, &id), 1u);
            ASSERT_EQ(id, 0);
            sndcp_mm_force_idle();
        });
    }
    void TearDown() override {
        in_pers([] { sndcp_s1_dis_req(0); });
        in_pers([] { sndcp_start(); });  // frees whatever a test left
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void receive(const std::vector<u8> &octets) {
        in_pers([=] { sndcp_pdu_receive(unit(octets), 0, 0, nullptr); });
    }
    // EstReq of client 0 until the ActivationReq is with the network (NSAPI 1 awaited).
    static void await_activation() {
        const SndcpEstReq r{0, 0, SNDCP_NAT_IPV4_DYNAMIC, 0, SNDCP_IF_INTERNAL, 0, 30};
        sndcp_s1_est_req(&r);
        run();
        const u32 h = g_handle;
        in_pers([=] {
            const SndcpChanAccess a{0, 0, 1, 0, 0, 0};
            sndcp_chan_on_access(h, &a);
        });
        in_pers([] { sndcp_llc_event(g_sent, 0); });
        u32 version = 0;
        ASSERT_TRUE(sndcp_proc_awaited_version(1, &version)) << testing::PrintToString(g_log);
        g_log.clear();
    }
    static void add_context(u32 nsapi) {
        in_pers([=] {
            SndcpContext c{};
            c.nsapi = nsapi;
            c.mtu = 1500;
            sndcp_context_add(&c);
        });
    }
    static void answer(ByteBuffer *data) {
        const SndcpRxDataRsp r{0, data};
        sndcp_s1_rx_data_rsp(&r);
        run();
    }
    static u32 last_status() { return g_released.empty() ? 99 : g_released.back().second; }
};

TEST_F(SndcpDispatchTest, AwaitedAcceptMakesTheContextAndSetsTheTimers) {
    await_activation();
    Accept a;
    a.iphc = 3;  // odd: RFC 1144 header compression
    a.tail = {3, 'a', 'p', 'n', 0};
    receive(a.octets());
    EXPECT_EQ(g_log, (std::vector<std::string>{"dac 4660", "EstCnf 0 0 167772161 1500"}));
    EXPECT_EQ(last_status(), 0u);
    SndcpContext *c = nullptr;
    ASSERT_TRUE(sndcp_context_get(1, &c));
    EXPECT_EQ(c->pcomp, 1u);
    ASSERT_EQ(c->apn_len, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c->apn), 3), "apn");
    EXPECT_EQ(sndcp_ready_value_ms(), sndcp_ready_code_ms(3, nullptr));
    EXPECT_EQ(sndcp_standby_value_ms(), sndcp_standby_code_ms(5, nullptr));

    // An accept no activation awaits still sets the timers and hands on the DAC; nothing else.
    g_log.clear();
    a.nsapi = 2;
    a.ready = 15;
    a.tail.clear();
    receive(a.octets());
    EXPECT_EQ(g_log, (std::vector<std::string>{"dac 4660"}));
    EXPECT_EQ(last_status(), 0u);
    EXPECT_FALSE(sndcp_context_exists(2));
    EXPECT_EQ(sndcp_ready_value_ms(), SNDCP_TIMER_INDEFINITE);
}

TEST_F(SndcpDispatchTest, InvalidAcceptsAreRefusedAndChangeNothing) {
    struct Case {
        const char *what;
        std::vector<u8> octets;
        s32 line;
    };
    Accept iphc2;
    iphc2.iphc = 2;
    Accept udpc1;
    udpc1.udpc = 1;
    Accept apn_cut;
    apn_cut.tail = {5, 'a', 'b'};
    Accept pco_cut;
    pco_cut.tail = {0, 4, 1};
    std::vector<u8> twelve = Accept{}.octets();
    twelve.pop_back();
    const Case cases[] = {
        {"IPHC 2", iphc2.octets(), SNDCP_RX_EVLOG_IPHC},
        {"UDPC 1", udpc1.octets(), SNDCP_RX_EVLOG_UDPC},
        {"DAC cut", twelve, SNDCP_RX_EVLOG_ACCEPT_DAC},
        {"address cut", {0x01, 0x23, 0x51, 0x0A}, SNDCP_RX_EVLOG_ACCEPT_ADDRESS},
        {"APN cut", apn_cut.octets(), SNDCP_RX_EVLOG_ACCEPT_APN},
        {"PCO cut", pco_cut.octets(), SNDCP_RX_EVLOG_ACCEPT_PCO},
    };
    await_activation();
    for (const Case &c : cases) {
        g_log.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        receive(c.octets);
        EXPECT_EQ(last_status(), 1u) << c.what;
        EXPECT_TRUE(g_log.empty()) << c.what;  // no DAC, no EstCnf
        EXPECT_TRUE(evlog_test_seen(c.line)) << c.what;
        EXPECT_TRUE(evlog_test_seen(SNDCP_RX_EVLOG_ACCEPT_INVALID)) << c.what;
        EXPECT_EQ(sndcp_ready_value_ms(), SNDCP_TIMER_START_MS) << c.what;
        EXPECT_EQ(sndcp_standby_value_ms(), SNDCP_TIMER_START_MS) << c.what;
        u32 version = 0;
        EXPECT_TRUE(sndcp_proc_awaited_version(1, &version)) << c.what;
    }
    EXPECT_FALSE(sndcp_context_any());
}

TEST_F(SndcpDispatchTest, AcceptWithoutAnMtuFailsTheActivationAndDeactivatesTheNsapi) {
    for (const u8 code : {u8{5}, u8{0}}) {
        await_activation();
        Accept a;
        a.mtu = code;
        receive(a.octets());
        EXPECT_EQ(last_status(), 1u);
        // The client hears the failure; the network is asked to drop NSAPI 1 again.
        ASSERT_EQ(g_log.size(), 2u) << int{code};
        EXPECT_EQ(g_log[0], "EstCnf 1 4 0 0");
        EXPECT_EQ(g_log[1], "channel 0 1");
        EXPECT_FALSE(sndcp_context_any());
        EXPECT_EQ(sndcp_ready_value_ms(), SNDCP_TIMER_START_MS);
        const u32 h = g_handle;
        in_pers([=] {
            const SndcpChanAccess granted{0, 0, 1, 0, 0, 0};
            sndcp_chan_on_access(h, &granted);
        });
        EXPECT_EQ(g_log.back(), "llc sap=6");
        ASSERT_NE(g_sent, nullptr);
        u8 pdu[2] = {};
        ASSERT_EQ(bbuf_peek(g_sent, 0, pdu, 2), 2u);
        EXPECT_EQ(pdu[0], 0x21);  // DeactivationReq, NSAPI 1
        EXPECT_EQ(pdu[1], 1);     // this NSAPI only
        in_pers([] { sndcp_llc_event(g_sent, 0); });
        EXPECT_FALSE(sndcp_proc_busy());
        g_log.clear();
        kernel_advance_ms(31'000);  // the failed activation's guard runs out
        run();
    }
}

TEST_F(SndcpDispatchTest, RejectsDeactivationsCommandsAndForeignUnits) {
    // A reject for the awaited NSAPI fails the activation; for another it is ignored.
    await_activation();
    receive({0x32, 0x03});
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(last_status(), 0u);
    receive({0x31});  // cut short: refused, the activation still awaits its answer
    EXPECT_EQ(last_status(), 1u);
    EXPECT_TRUE(evlog_test_seen(SNDCP_RX_EVLOG_REJECT_INVALID));
    receive({0x31, 0x03});
    EXPECT_EQ(g_log, (std::vector<std::string>{"EstCnf 1 4 0 0"}));
    EXPECT_EQ(last_status(), 0u);

    // Deactivation: a nonzero type removes the named context, type 0 every context; each owner
    // hears a ConInd. One cut short changes nothing.
    add_context(3);
    add_context(4);
    add_context(5);
    g_log.clear();
    receive({0x24});
    EXPECT_EQ(last_status(), 1u);
    EXPECT_EQ(sndcp_context_count(), 3u);
    receive({0x24, 0x01});
    EXPECT_EQ(last_status(), 0u);
    EXPECT_FALSE(sndcp_context_exists(4));
    EXPECT_EQ(sndcp_context_count(), 2u);
    receive({0x2F, 0x00});
    EXPECT_EQ(last_status(), 0u);
    EXPECT_FALSE(sndcp_context_any());
    EXPECT_EQ(g_log, (std::vector<std::string>{"ConInd", "ConInd", "ConInd"}));

    // An activation command is not taken up: the network is asked to deactivate its NSAPI.
    g_log.clear();
    receive({0x11, 0x71, 0x00, 10, 0, 0, 9});
    EXPECT_EQ(last_status(), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"channel 0 7"}));

    // Foreign types and empty units go back refused, with nothing else happening.
    g_log.clear();
    for (const std::vector<u8> &o :
         {std::vector<u8>{0x60, 0x00}, std::vector<u8>{0xF1}, std::vector<u8>{}}) {
        evlog_test_clear();
        receive(o);
        EXPECT_EQ(last_status(), 1u);
        EXPECT_TRUE(evlog_test_seen(o.empty() ? SNDCP_RX_EVLOG_NO_OCTET : SNDCP_RX_EVLOG_TYPE));
    }
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SndcpDispatchTest, UserDataReachesTheClientAndGoesBackOnItsAnswer) {
    add_context(1);
    g_log.clear();
    struct Case {
        const char *what;
        std::vector<u8> octets;
        const char *heard;  // null: refused at once with status 1
    };
    const Case cases[] = {
        {"confirmed, empty datagram", {0x51, 0x00}, "RxDataInd 0"},
        {"PComp 3, DComp 5", {0x51, 0x35, 0x45, 0x00}, "RxDataInd 2"},
        {"unconfirmed", {0x41, 0x00, 0x45}, "RxDataInd 1"},
        {"PComp 1", {0x51, 0x10, 0x45}, nullptr},
        {"PComp 2", {0x51, 0x20, 0x45}, nullptr},
        {"no context", {0x42, 0x00, 0x45}, nullptr},
        {"one octet", {0x41}, nullptr},
    };
    for (const Case &c : cases) {
        g_log.clear();
        g_released.clear();
        g_indicated.clear();
        receive(c.octets);
        if (c.heard == nullptr) {
            EXPECT_TRUE(g_log.empty()) << c.what;
            EXPECT_EQ(last_status(), 1u) << c.what;
            continue;
        }
        EXPECT_EQ(g_log, (std::vector<std::string>{c.heard})) << c.what;
        EXPECT_TRUE(g_released.empty()) << c.what;  // held until the client answers
        ASSERT_EQ(g_indicated.size(), 1u);
        answer(g_indicated[0]);
        ASSERT_EQ(g_released.size(), 1u) << c.what;
        EXPECT_EQ(g_released[0], std::make_pair(g_indicated[0], 0u)) << c.what;
    }
    EXPECT_EQ(sndcp_rx_waiting(), 0u);
}

TEST_F(SndcpDispatchTest, WaitingPdusAreAnsweredOneByOne) {
    add_context(1);
    g_released.clear();
    receive({0x41, 0x00, 0x01});
    receive({0x41, 0x00, 0x02, 0x03});
    EXPECT_EQ(g_log, (std::vector<std::string>{"RxDataInd 1", "RxDataInd 2"}));  // arrival order
    ASSERT_EQ(g_indicated.size(), 2u);
    EXPECT_EQ(sndcp_rx_waiting(), 2u);
    answer(g_indicated[1]);
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0].first, g_indicated[1]);
    // A unit SNDCP does not hold (already answered) is recorded and left alone.
    answer(g_indicated[1]);
    EXPECT_TRUE(evlog_test_seen(SNDCP_RX_EVLOG_UNKNOWN_UNIT));
    EXPECT_EQ(g_released.size(), 1u);
    // The client goes: its waiting PDU goes back refused.
    in_pers([] { sndcp_s1_dis_req(0); });
    ASSERT_EQ(g_released.size(), 2u);
    EXPECT_EQ(g_released[1], std::make_pair(g_indicated[0], 1u));
    EXPECT_EQ(sndcp_rx_waiting(), 0u);
}

}  // namespace
