// The conventional packet-data send gate: units held until a channel is granted and sent in
// order, the grant's delivery mode and key, the idle release, retries, stops, and a channel
// request the channel context refuses.
#include <cstring>
#include <string>
#include <vector>

#include "net/pdnet_gate.h"
#include "platform/kernel/kernel.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

// The registry's send and event paths and the channel context are replaced (see CMakeLists.txt).
namespace {
std::vector<std::string> g_log;
int g_mode_one = 1;
u32 g_trunked;
u32 id(const ByteBuffer *unit) { return static_cast<u32>(reinterpret_cast<uintptr_t>(unit)); }
}  // namespace

extern "C" {
void __wrap__Z14pdnet_sap_sendjjP10ByteBufferjjPK9KeyRecord(u32 sap, u32, ByteBuffer *unit,
                                                             u32 mode, u32, const KeyRecord *key) {
    g_log.push_back("send sap=" + std::to_string(sap) + " unit=" + std::to_string(id(unit)) +
                    " mode=" + std::to_string(mode) + (key != nullptr ? " key" : ""));
}
void __wrap__Z20pdnet_sap_post_eventjjP10ByteBufferj(u32, u32, ByteBuffer *unit, u32 result) {
    g_log.push_back("event unit=" + std::to_string(id(unit)) + " result=" + std::to_string(result));
}
int __wrap__Z21chan_net_has_mode_onev() { return 1; }
int __wrap__Z20chan_is_net_mode_onev() { return g_mode_one; }
}

namespace {

u8 open_slot(u8 *slot) {
    g_log.push_back("open");
    *slot = 0;
    return 1;
}
void close_slot(u8) { g_log.push_back("close"); }
void request(u8) { g_log.push_back("request"); }
void release(u8) { g_log.push_back("release"); }
void answer(u8) { g_log.push_back("answer"); }
u32 trunked(void) { return g_trunked; }
const PdnetGateAccessOps kOps{open_slot, close_slot, request, release, answer, trunked};

constexpr u32 kNet = TASK_SISCM_LOW_LATENCY;

class PdnetGateTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(kNet, [](TaskMessage *) {});
        g_log.clear();
        g_mode_one = 1;
        g_trunked = 0;
        in_net([] {
            pdnet_gate_reset_for_tests();
            pdnet_gate_set_access_ops(&kOps);
            pdnet_gate_start();
        });
    }
    void TearDown() override {
        in_net([] { pdnet_gate_reset_for_tests(); });
        TaskTest::TearDown();
    }
    static void in_net(void (*f)(void)) {
        void *p = msg_alloc_call(kNet, [](void *payload) {
            void (*fn)(void);
            std::memcpy(&fn, payload, sizeof fn);
            fn();
        }, sizeof f);
        std::memcpy(p, &f, sizeof f);
        msg_post(kNet);
        run();
    }
    static void send(uintptr_t unit, u32 sap = 4, u8 use_grant = 1) {
        const PdnetSendItem item{sap, 0, reinterpret_cast<ByteBuffer *>(unit), 7, 0x123, nullptr,
                                 use_grant};
        pdnet_post_sap_send(&item);
        run();
    }
    static void grant(u32 result, u8 confirmed, u8 encryption = 0) {
        const PdnetGrant gr{result, confirmed, encryption, 0};
        pdnet_gate_post_grant(&gr);
        run();
    }
    static u32 state() {
        static u32 s;
        in_net([] { s = pdnet_gate_state(); });
        return s;
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
};

using Log = std::vector<std::string>;

TEST_F(PdnetGateTest, HeldUnitsGoOutInOrderWithTheGrantsMode) {
    send(1);
    send(2);
    EXPECT_EQ(g_log, (Log{"open", "request"}));  // one request for both
    grant(0, 1);
    EXPECT_EQ(g_log, (Log{"open", "request", "send sap=4 unit=1 mode=3", "send sap=4 unit=2 mode=3"}));
    g_log.clear();
    send(3, 5);  // not SAP 4: keeps its own mode
    EXPECT_EQ(g_log, (Log{"send sap=5 unit=3 mode=7"}));
}

TEST_F(PdnetGateTest, EncryptionWithoutKeyRefusesOnlyUnitsThatUseTheGrant) {
    send(1, 4, 1);
    send(2, 4, 0);
    grant(0, 0, 1);
    EXPECT_EQ(g_log, (Log{"open", "request", "event unit=1 result=2", "send sap=4 unit=2 mode=7"}));
}

TEST_F(PdnetGateTest, IdleChannelIsReleasedAndASendAsksAgain) {
    send(1);
    grant(0, 0);
    pdnet_gate_post_activity(2);
    run();
    g_log.clear();
    advance(PDNET_GATE_IDLE_MS + 30);
    EXPECT_EQ(g_log, (Log{"release"}));
    EXPECT_EQ(state(), PDNET_GATE_RELEASING);
    send(2);
    EXPECT_EQ(g_log, (Log{"release", "request"}));
    EXPECT_EQ(state(), PDNET_GATE_REQUESTING);
}

TEST_F(PdnetGateTest, FailedGrantRetriesAfterHalfASecond) {
    send(1);
    grant(1, 0);
    EXPECT_EQ(state(), PDNET_GATE_READY);
    advance(PDNET_GATE_RETRY_MS + 30);
    EXPECT_EQ(g_log, (Log{"open", "request", "request"}));
    pdnet_gate_post_question();
    run();
    EXPECT_EQ(g_log.back(), "answer");
}

TEST_F(PdnetGateTest, StopDuringARequestAnswersWhenTheAccessReportsBack) {
    send(1);
    in_net([] { pdnet_gate_stop(); });
    EXPECT_EQ(g_log, (Log{"open", "request"}));
    grant(0, 0);
    EXPECT_EQ(g_log, (Log{"open", "request", "close", "event unit=1 result=1"}));
    send(2);
    EXPECT_EQ(g_log.back(), "event unit=2 result=2");
}

// A channel request the context refuses fails the held unit; the gate stays ready, so the next
// send asks again.
TEST_F(PdnetGateTest, RefusedChannelRequestLeavesTheGateReady) {
    g_trunked = 1;
    send(1);
    EXPECT_EQ(g_log, (Log{"event unit=1 result=1"}));
    EXPECT_TRUE(evlog_test_seen(PDNET_EVLOG_GATE_REFUSED));
    EXPECT_EQ(state(), PDNET_GATE_READY);
    g_trunked = 0;
    send(2);
    EXPECT_EQ(g_log, (Log{"event unit=1 result=1", "open", "request"}));
}

}  // namespace
