// SNDCP context procedures on the virtual clock: NSAPI allocation, the activation from the
// channel access through the LLC send to the network's answer, an accept ahead of the send's
// confirm, the guard timer's one repetition, refusals and rejects with their reasons, a version
// selector without a version, the deactivation, and the queue under the general hold.
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_tx.h"
#include "platform/kernel/kernel.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

// The LLC transmit slot is played by the test (see CMakeLists.txt).
namespace {
std::vector<std::string> g_log;
SndcpLlcResult g_send_result;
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
void __wrap__Z14sndcp_llc_sendPK19SndcpLlcSendRequest(const SndcpLlcSendRequest *r) {
    g_log.push_back("send sap=" + std::to_string(r->sap) + " mode=" + std::to_string(r->mode) +
                    " " + hex(r->unit));
    bbuf_free(r->unit);
    g_send_result = r->result;
}
void __wrap__Z15sndcp_llc_abortv() { g_log.emplace_back("abort"); }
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
    .dac = [](u8, u32, u16) {},
    .nsapi_answer = [](u8, u32, u32) {},
    .group_encrypted = [] { return u8{0}; },
};

void est_done(SndcpPendingRequest *, u32 failed, u32 reason, u32 ip_addr, u16 mtu) {
    g_log.push_back("est " + std::to_string(failed) + " " + std::to_string(reason) + " " +
                    std::to_string(ip_addr) + " " + std::to_string(mtu));
}
void deact_done(u32 argument) { g_log.push_back("deact " + std::to_string(argument)); }

class SndcpProcTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_log.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        in_pers([] {
            sndcp_chan_set_access_ops(&kAccess);
            sndcp_chan_register();
            sndcp_mm_init();
            sndcp_mm_force_idle();
        });
    }
    void TearDown() override {
        in_pers([] {
            sndcp_req_free_all();
            sndcp_guard_delete();
            sndcp_chan_reset();
            sndcp_mm_shutdown();
            sndcp_context_table_free();
            sndcp_sched_reset();
            sndcp_chan_set_access_ops(nullptr);
        });
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void activate(u32 selector = 0, u32 interface_type = 2) {
        in_pers([=] {
            const SndcpActivationBody b{0, 0, nullptr, 0, 0x0A000001, interface_type, selector, 10,
                                        est_done};
            ASSERT_EQ(sndcp_queue_activation(&b), 1u);
        });
    }
    static void grant(u32 status = 0, u32 detail = 0, u8 scanning = 0) {
        const u32 h = g_handle;
        in_pers([=] {
            const SndcpChanAccess a{status, detail, 1, 0, 0, scanning};
            sndcp_chan_on_access(h, &a);
        });
    }
    static void sent(u32 failed = 0) {
        in_pers([=] { g_send_result(0, failed); });
    }
    static void accept(u16 mtu = 1500) {
        in_pers([=] {
            SndcpAcceptedParams p{};
            p.ip_addr = 0x0A000001;
            p.mtu_octets = mtu;
            p.apn_len = 3;
            p.apn = static_cast<u8 *>(mem_alloc(3));
            std::memcpy(p.apn, "abc", 3);
            sndcp_proc_accepted(&p);
        });
    }
    static void advance_ms(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
};

TEST_F(SndcpProcTest, ActivationTakesTheNextFreeNsapi) {
    activate();
    grant(0, 0, 1);
    // ActivationReq version 1, NSAPI 1, NAT 0 with the address, DSUT 1, MDPCO = interface 2 + 8
    // for scanning; confirmed delivery on SAP 6.
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "channel 1 0");
    EXPECT_EQ(g_log[1].substr(0, 18), "send sap=6 mode=3 ");
    u32 version = 0;
    EXPECT_TRUE(sndcp_proc_awaited_version(1, &version));
    EXPECT_EQ(version, 1u);
    sent();
    accept();
    EXPECT_EQ(g_log.back(), "est 0 0 167772161 1500");
    EXPECT_TRUE(sndcp_context_exists(1));
    EXPECT_FALSE(sndcp_proc_busy());

    // The next takes 2 while 1 is in use; once 2 is gone it is taken again.
    advance_ms(10'000);  // the guard of the finished activation runs out
    activate(1);
    grant();
    EXPECT_TRUE(sndcp_proc_awaited_version(2, &version));
    EXPECT_EQ(version, 2u);
    sent();
    accept();
    EXPECT_TRUE(sndcp_context_exists(2));
    in_pers([] { sndcp_context_remove(0, 2); });
    advance_ms(10'000);
    activate();
    grant();
    EXPECT_TRUE(sndcp_proc_awaited_version(2, &version));
}

TEST_F(SndcpProcTest, AcceptBeforeTheSendIsConfirmed) {
    activate();
    grant();
    accept();
    EXPECT_EQ(g_log.back(), "abort");
    EXPECT_FALSE(sndcp_context_exists(1));
    sent(1);  // the aborted send's result ends the procedure with the accept
    EXPECT_EQ(g_log.back(), "est 0 0 167772161 1500");
    EXPECT_TRUE(sndcp_context_exists(1));

    // A reject ahead of the confirm: abort, then reason 4 with the send result.
    advance_ms(10'000);
    activate();
    grant();
    in_pers([] { sndcp_proc_rejected(3); });
    EXPECT_EQ(g_log.back(), "abort");
    sent();
    EXPECT_EQ(g_log.back(), "est 1 4 0 0");
    EXPECT_FALSE(sndcp_context_exists(2));
}

TEST_F(SndcpProcTest, NoAnswerRepeatsOnceThenFails) {
    activate();
    grant();
    sent();
    g_log.clear();
    advance_ms(9'000);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(sndcp_guard_running());
    advance_ms(1'100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"channel 1 0"}));
    grant();
    sent();
    advance_ms(10'100);
    EXPECT_EQ(g_log.back(), "est 1 5 0 0");
    EXPECT_FALSE(sndcp_proc_busy());
    EXPECT_FALSE(sndcp_context_exists(1));
    // An accept with no procedure is freed (the checked heap would report a leak).
    accept();
    EXPECT_FALSE(sndcp_context_exists(1));
}

TEST_F(SndcpProcTest, FailureReasons) {
    struct Case {
        const char *what;
        std::function<void()> steps;
        const char *est;
    };
    const Case cases[] = {
        {"access refused", [] { grant(1, 0); }, "est 1 2 0 0"},
        {"refused by the network", [] { grant(1, 1); }, "est 1 4 0 0"},
        {"not sent", [] {
             grant();
             sent(1);
         }, "est 1 3 0 0"},
        {"rejected", [] {
             grant();
             sent();
             in_pers([] { sndcp_proc_rejected(2); });
         }, "est 1 4 0 0"},
    };
    for (const Case &c : cases) {
        g_log.clear();
        in_pers([] { sndcp_guard_delete(); });
        activate();
        c.steps();
        EXPECT_EQ(g_log.back(), c.est) << c.what;
        EXPECT_FALSE(sndcp_proc_busy()) << c.what;
    }
    // A version selector without a version fails the request with an event.
    g_log.clear();
    in_pers([] { sndcp_guard_delete(); });
    activate(2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"est 1 4 0 0"}));
    EXPECT_TRUE(evlog_test_seen(SNDCP_PROC_EVLOG_VERSION));
}

TEST_F(SndcpProcTest, DeactivationAndTheQueue) {
    in_pers([] {
        SndcpContext c{};
        c.nsapi = 3;
        sndcp_context_add(&c);
        sndcp_hold(SNDCP_HOLD_GENERAL);
        const SndcpDeactivationBody d{1, 7, 3, deact_done};
        sndcp_queue_deactivation(&d);
    });
    activate();
    EXPECT_TRUE(g_log.empty());  // held
    EXPECT_TRUE(sndcp_proc_or_data_busy());
    in_pers([] { sndcp_release_hold(SNDCP_HOLD_GENERAL); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"channel 0 3"}));
    grant();
    EXPECT_EQ(g_log.back(), "send sap=6 mode=3 2301");  // DeactivationReq, this context
    sent();
    // The deactivation completes on the send; then the queued activation starts.
    EXPECT_EQ(g_log[2], "deact 7");
    EXPECT_FALSE(sndcp_context_exists(3));
    EXPECT_EQ(g_log.back(), "channel 1 0");
    EXPECT_TRUE(sndcp_proc_busy());
}

}  // namespace
