// The cancel-service procedure: where the request is sent from, its answer, a second request while
// one is active, aborts, the queue's results, and the emergency cancel's outcome.
#include <cstring>
#include <vector>

#include "callctl/cp_tx.h"
#include "p25sig/requests/cansvc.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/kernel/kernel.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

std::vector<std::vector<u16>> g_sent;
bool g_tx_fails;
bool g_silent;
std::vector<u32> g_results;

void cp_handler(TaskMessage *m) {
    if (m->id != CP_MSG_TSBK_REQUEST) {
        return;
    }
    CpTsbkRequestMsg r{};
    std::memcpy(&r, m, sizeof r);
    g_sent.emplace_back(r.octets, r.octets + r.count);
    if (g_silent) {
        return;
    }
    if (g_tx_fails) {
        treq_post_tx_failed(0);
    } else {
        treq_post_tx_done(0);
    }
}

void done(const u32 *result) { g_results.push_back(*result); }

class CansvcTest : public P25SigTest {
  protected:
    void SetUp() override {
        // As P25SigTest, with a CP task that plays call control's transmitter.
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, cp_handler);
        bind(TASK_PERS, ignore);
        g_sent.clear();
        g_results.clear();
        g_tx_fails = false;
        g_silent = false;
        in_pers([] { treq_reset_for_tests(); });
        in_cp([] {
            trunk_listeners_init();
            cansvc_reset_for_tests();
            cp_chanstate_modify()->network_type = 3;
            trunk_site_set_known_for_tests(1);  // the registry takes denials on a known site
            trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
        });
    }
    void TearDown() override {
        in_cp([] {
            cansvc_reset_for_tests();
            trunk_link_reset_for_tests();
            trunk_site_set_known_for_tests(0);
        });
        in_pers([] { treq_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static void request(u32 service_type, u32 mode) {
        CancelServiceRequest r{};
        r.service_type = service_type;
        r.mode = mode;
        r.done = done;
        cansvc_post_request(&r);
        run();
    }
    static u32 state() {
        u32 s = 99;
        in_cp([&s] { s = cansvc_state(); });
        return s;
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static void answer(u8 opcode, u8 service_type) {
        SignallingMessage msg{};
        msg.key = opcode;
        msg.payload.response.service_type = service_type;
        in_cp([msg] { sig_dispatch_message(&msg); });
    }
};

TEST_F(CansvcTest, AGroupCallIsCancelledFromTheControlChannelAndItsAcknowledgeEndsIt) {
    request(0x00, CANSVC_CONFIRMED);
    advance(10);
    ASSERT_EQ(g_sent.size(), 1u);
    // CAN_SRV_REQ for service type 0x00, reason 0, no additional information.
    EXPECT_EQ(g_sent[0][0], 0x80 | 0x23);
    EXPECT_EQ(g_sent[0][2], 0x00);
    EXPECT_EQ(state(), CANSVC_ANSWER_WAIT);
    answer(0x20, 0x23);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0], CANSVC_DONE);
    EXPECT_EQ(state(), CANSVC_IDLE);
}

TEST_F(CansvcTest, ADenyForTheCancelIsReportedAndOneForAnotherServiceIgnored) {
    request(0x04, CANSVC_CONFIRMED);
    advance(10);
    answer(0x27, 0x05);
    EXPECT_TRUE(g_results.empty());
    answer(0x27, 0x23);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0], CANSVC_DENIED);
}

TEST_F(CansvcTest, OnAConventionalNetworkTheRequestCompletesAtOnce) {
    in_cp([] { cp_chanstate_modify()->network_type = 0; });
    request(0x00, CANSVC_CONFIRMED);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0], CANSVC_DONE);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(CansvcTest, ASecondRequestWhileOneIsActiveIsAnsweredBusy) {
    request(0x00, CANSVC_CONFIRMED);
    request(0x04, CANSVC_CONFIRMED);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0], CANSVC_BUSY);
    EXPECT_EQ(state(), CANSVC_ANSWER_WAIT);
}

TEST_F(CansvcTest, AnAbortNeverCallsDone) {
    request(0x00, CANSVC_CONFIRMED);
    const u32 type = 0x00;
    cansvc_post_abort(&type);
    run();
    EXPECT_EQ(state(), CANSVC_IDLE);
    advance(10000);
    EXPECT_TRUE(g_results.empty());
}

TEST_F(CansvcTest, AQueueResultOfAnotherSequenceLeavesThePendingRequestAwaited) {
    g_silent = true;
    request(0x00, CANSVC_UNCONFIRMED);
    u32 pending = 0;
    in_cp([&pending] { pending = cansvc_pending_sequence(); });
    in_cp([pending] { cansvc_on_queue_result(pending + 7, TREQ_RESULT_GAVE_UP); });
    u32 after = 0;
    in_cp([&after] { after = cansvc_pending_sequence(); });
    EXPECT_EQ(after, pending);
    EXPECT_TRUE(evlog_test_seen(CANSVC_EVLOG_OTHER_SEQ));
    // Unconfirmed: its own transmission completes it.
    treq_post_tx_done(0);
    advance(10);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0], CANSVC_DONE);
}

TEST_F(CansvcTest, TheEmergencyCancelSendsCallThenAlarmAndReportsAGivenUpRequest) {
    cansvc_cancel_emergency(1, 1, done);
    advance(100);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0][2], 0x80);         // service 0x00 with additional information
    EXPECT_EQ(g_sent[1][2], 0x80 | 0x27);  // then the alarm
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0], CANSVC_DONE);

    g_results.clear();
    g_tx_fails = true;
    cansvc_cancel_emergency(1, 0, done);
    advance(30000);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0], CANSVC_FAILED);
}

}  // namespace
