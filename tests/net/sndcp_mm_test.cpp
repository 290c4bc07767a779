// SNDCP mobility state on the virtual clock: CLOSED, IDLE, STANDBY, READY and READY_ROAMING
// under the Ready and Standby timers (up to the 72-hour Standby), the codes of an accept applied
// to running and stopped timers, the outstanding send that holds the Ready timer, the end of a
// ready period, the roaming notice outside READY, and the contexts dropped with a ConInd.
#include <string>
#include <vector>

#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"
#include "platform/kernel/kernel.h"
#include "tests/net/sndcp_start_stub.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

// The channel access, the transmit slot and key management are played by the test (see
// CMakeLists.txt).
namespace {
std::vector<std::string> g_log;  // channel requests, ConInds, key-management checks, states
SndcpChanCompletion g_completion;
bool g_outstanding;
bool g_tx_busy;
}  // namespace

extern "C" {
void __wrap__Z26sndcp_chan_request_releasehPFvhjjE(u8, SndcpChanCompletion completion) {
    g_log.emplace_back("release");
    g_completion = completion;
}
void __wrap__Z24sndcp_chan_request_kind3hPFvhjjEjj(u8, SndcpChanCompletion completion, u32 first,
                                                   u32) {
    g_log.push_back("kind3 more=" + std::to_string(first));
    g_completion = completion;
}
bool __wrap__Z21sndcp_llc_outstandingv() { return g_outstanding; }
bool __wrap__Z13sndcp_tx_busyv() { return g_tx_busy; }
void __wrap__Z21kmm_on_packet_standbyv() { g_log.emplace_back("kmm"); }
}

namespace {

const SndcpClientOps kOps{
    [](const SndcpEstCnf *) {},
    [](const u8 *) {},
    [](const SndcpConInd *) { g_log.emplace_back("ConInd"); },
    [](const SndcpTxDataCnf *) {},
    [](ByteBuffer *const *) {},
};

void state_sink(SndcpTraceRecord *r) {
    g_log.emplace_back(r->text[0]);
    mem_free(r->text[0]);
}

class SndcpMmTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_log.clear();
        g_outstanding = false;
        g_tx_busy = false;
        evlog_test_clear();
        evlog_test_forget_input_lines();
        in_pers([] {
            sndcp_test_start();
            u8 id = 0;
            ASSERT_EQ(sndcp_s1_con_req(&kOps, &id), 1u);
            sndcp_mm_init();
            sndcp_trace_set(SNDCP_TRACE_STATE, 1, state_sink);
        });
    }
    void TearDown() override {
        in_pers([] { sndcp_s1_dis_req(0); });
        in_pers([] {
            sndcp_mm_shutdown();
            sndcp_context_table_free();
            sndcp_trace_reset();
        });
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void add_context() {
        in_pers([] {
            SndcpContext c{};
            c.nsapi = 1;
            sndcp_context_add(&c);
        });
    }
    static u32 state() { return sndcp_mm_get_state(); }
    static void advance_ms(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    // Brings the radio to READY with one context.
    static void to_ready() {
        in_pers([] { sndcp_mm_force_idle(); });
        add_context();
        in_pers([] { sndcp_mm_enter_ready(); });
        g_log.clear();
    }
};

TEST_F(SndcpMmTest, ReadyExpiryAndStandbyExpiry) {
    EXPECT_EQ(state(), SNDCP_MM_CLOSED);
    to_ready();
    EXPECT_EQ(state(), SNDCP_MM_READY);
    EXPECT_TRUE(sndcp_ready_timer_running());

    // The Ready timer's expiry asks the channel access to release; the state stays READY until
    // the layer answers through the indications.
    advance_ms(SNDCP_TIMER_START_MS - 100);
    EXPECT_TRUE(g_log.empty());
    advance_ms(200);
    EXPECT_EQ(g_log, (std::vector<std::string>{"release"}));
    EXPECT_EQ(state(), SNDCP_MM_READY);
    in_pers([] { g_completion(0, 1, 0); });
    EXPECT_TRUE(evlog_test_seen(SNDCP_MM_EVLOG_READY_RESULT));

    // STANDBY keeps the context for the Standby value (72 hours here), then drops to IDLE.
    g_log.clear();
    in_pers([] {
        sndcp_set_standby_code(14);
        sndcp_mm_standby_if_ready();
    });
    EXPECT_EQ(state(), SNDCP_MM_STANDBY);
    EXPECT_FALSE(sndcp_ready_timer_running());
    EXPECT_EQ(sndcp_standby_value_ms(), 259'200'000u);
    advance_ms(259'200'000 - 1000);
    EXPECT_TRUE(sndcp_context_any());
    advance_ms(2000);
    EXPECT_FALSE(sndcp_context_any());
    EXPECT_EQ(state(), SNDCP_MM_IDLE);
    EXPECT_EQ(g_log, (std::vector<std::string>{"State:STANDBY", "kmm", "ConInd", "State:IDLE"}));
    EXPECT_FALSE(sndcp_standby_timer_running());
}

TEST_F(SndcpMmTest, StandbyWithoutContextsGoesIdle) {
    in_pers([] {
        sndcp_mm_force_idle();
        sndcp_mm_enter_ready();
    });
    g_log.clear();
    in_pers([] { sndcp_mm_standby_if_ready(); });
    EXPECT_EQ(state(), SNDCP_MM_IDLE);
    EXPECT_FALSE(sndcp_ready_timer_running());
    EXPECT_FALSE(sndcp_standby_timer_running());
    EXPECT_EQ(g_log, (std::vector<std::string>{"State:STANDBY", "State:IDLE", "kmm"}));

    // From any other state a standby request is ignored; CLOSED is left only to IDLE.
    in_pers([] {
        sndcp_mm_force_closed();
        sndcp_mm_standby_if_ready();
        sndcp_mm_enter_ready();
    });
    EXPECT_EQ(state(), SNDCP_MM_CLOSED);
}

TEST_F(SndcpMmTest, CodesOfAnAccept) {
    to_ready();
    // Ready 15 while the timer runs: stopped and left stopped.
    in_pers([] { sndcp_set_ready_code(15); });
    EXPECT_FALSE(sndcp_ready_timer_running());
    EXPECT_EQ(sndcp_ready_value_ms(), SNDCP_TIMER_INDEFINITE);
    in_pers([] { sndcp_ready_timer_refresh(); });
    EXPECT_FALSE(sndcp_ready_timer_running());

    // A new Ready code restarts a running timer with the new value.
    in_pers([] {
        sndcp_set_ready_code(1);
        sndcp_ready_timer_start();
        sndcp_set_ready_code(3);
    });
    advance_ms(3000);
    EXPECT_TRUE(g_log.empty());
    advance_ms(1100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"release"}));

    // Stdby 2 while READY: the value changes, nothing starts; the next STANDBY uses 30 s.
    in_pers([] { sndcp_set_standby_code(2); });
    EXPECT_FALSE(sndcp_standby_timer_running());
    EXPECT_EQ(sndcp_standby_value_ms(), 30'000u);
    in_pers([] { sndcp_mm_standby_if_ready(); });
    advance_ms(29'000);
    EXPECT_TRUE(sndcp_context_any());
    advance_ms(2000);
    EXPECT_FALSE(sndcp_context_any());

    // Codes without a duration are indefinite, with their events; shutdown restores 10 s.
    in_pers([] {
        sndcp_set_ready_code(0);
        sndcp_set_standby_code(0);
    });
    EXPECT_TRUE(evlog_test_seen(SNDCP_MM_EVLOG_READY_CODE));
    EXPECT_TRUE(evlog_test_seen(SNDCP_MM_EVLOG_STANDBY_CODE));
    EXPECT_EQ(sndcp_standby_value_ms(), SNDCP_TIMER_INDEFINITE);
    in_pers([] { sndcp_mm_shutdown(); });
    EXPECT_EQ(state(), SNDCP_MM_CLOSED);
    EXPECT_EQ(sndcp_ready_value_ms(), SNDCP_TIMER_START_MS);
    EXPECT_EQ(sndcp_standby_value_ms(), SNDCP_TIMER_START_MS);
}

TEST_F(SndcpMmTest, OutstandingSendHoldsTheReadyTimer) {
    in_pers([] { sndcp_mm_force_idle(); });
    add_context();
    g_outstanding = true;
    in_pers([] { sndcp_mm_enter_ready(); });
    EXPECT_EQ(state(), SNDCP_MM_READY);
    EXPECT_FALSE(sndcp_ready_timer_running());
    in_pers([] { sndcp_ready_timer_refresh(); });  // the send's outcome
    EXPECT_TRUE(sndcp_ready_timer_running());

    // A received PDU in STANDBY starts nothing.
    in_pers([] {
        sndcp_mm_standby_if_ready();
        sndcp_ready_timer_refresh();
    });
    EXPECT_EQ(state(), SNDCP_MM_STANDBY);
    EXPECT_FALSE(sndcp_ready_timer_running());
}

TEST_F(SndcpMmTest, RoamingKeepsTheReadyExpiry) {
    to_ready();
    advance_ms(4000);
    in_pers([] { sndcp_mm_enter_roaming(); });
    EXPECT_EQ(state(), SNDCP_MM_READY_ROAMING);
    in_pers([] { sndcp_mm_enter_roaming(); });
    EXPECT_TRUE(evlog_test_seen(SNDCP_MM_EVLOG_ROAMING));
    advance_ms(6100);  // the expiry set on entry to READY
    EXPECT_EQ(g_log, (std::vector<std::string>{"State:READY_ROAMING", "release"}));

    // Channel event 2 forces IDLE and drops the contexts with a ConInd.
    g_log.clear();
    in_pers([] { sndcp_mm_force_idle(); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"State:IDLE", "ConInd"}));
    EXPECT_FALSE(sndcp_context_any());
}

TEST_F(SndcpMmTest, ReadyEndAsksTheChannelThenReleases) {
    to_ready();
    g_tx_busy = true;
    in_pers([] { sndcp_mm_ready_end(); });
    EXPECT_EQ(state(), SNDCP_MM_STANDBY);
    EXPECT_EQ(g_log, (std::vector<std::string>{"State:STANDBY", "kmm", "kind3 more=1"}));
    // A second value of 0 while work remains: no release yet.
    g_log.clear();
    in_pers([] { g_completion(0, 0, 0); });
    EXPECT_TRUE(g_log.empty());
    // Otherwise the release follows; a failed answer is recorded.
    in_pers([] { g_completion(0, 5, 1); });
    EXPECT_TRUE(evlog_test_seen(SNDCP_MM_EVLOG_KIND3_RESULT));
    EXPECT_EQ(g_log, (std::vector<std::string>{"release"}));

    // Outside READY it does nothing.
    g_log.clear();
    in_pers([] { sndcp_mm_ready_end(); });
    EXPECT_TRUE(g_log.empty());
}

}  // namespace
