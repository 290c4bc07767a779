// The outbound request queue and its access client: order, pre-emption, back-off and retries,
// the acknowledge's longer wait, withdrawal while call control holds the block, refusal.
#include <cstring>
#include <vector>

#include "callctl/cp_tx.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

struct Sent {
    u64 at_ms;
    std::vector<u16> octets;
    u8 tx_flag;
};
std::vector<Sent> g_sent;
std::vector<RequestResult> g_results;
u32 g_stops;
enum Answer { TX_DONE, TX_FAILED, SILENT };
Answer g_answer;

void cp_handler(TaskMessage *m) {
    if (m->id != CP_MSG_TSBK_REQUEST) {
        return;
    }
    CpTsbkRequestMsg r{};
    std::memcpy(&r, m, sizeof r);
    g_sent.push_back({sys_time_ms(), std::vector<u16>(r.octets, r.octets + r.count), r.tx_flag});
    if (g_answer == TX_DONE) {
        treq_post_tx_done(0);
    } else if (g_answer == TX_FAILED) {
        treq_post_tx_failed(0);
    }
}

void on_result(const RequestResult *r) { g_results.push_back(*r); }

u32 g_link_ready;
u32 g_data_answer;
u32 g_scan_resumes;
u32 link_ready(void) { return g_link_ready; }
u32 data_access(void (*)(u32)) { return g_data_answer; }
void scan_resume(void) { ++g_scan_resumes; }

class TreqTest : public P25SigTest {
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
        g_stops = 0;
        g_answer = TX_DONE;
        g_link_ready = 1;
        g_data_answer = 0;
        g_scan_resumes = 0;
        in_pers([] {
            treq_reset_for_tests();
            TreqAppOps o{};
            o.trunk_link_ready = link_ready;
            o.data_access = data_access;
            o.scan_resume = scan_resume;
            treq_set_app_ops(o);
        });
    }
    void TearDown() override {
        in_pers([] { treq_reset_for_tests(); });
        P25SigTest::TearDown();
    }

    // A single block of opcode with its priority and await flag; answers the sequence.
    static u32 post(u32 opcode, u8 await, u32 priority) {
        u32 seq = 0;
        in_pers([&] {
            OutboundRequest *r = treq_new_request(opcode, 0, await, priority);
            for (u32 i = 2; i < 10; ++i) {
                r->payload[i] = static_cast<u16>(opcode + i);
            }
            seq = treq_enqueue_new(r, on_result);
        });
        return seq;
    }
    static TreqView view() {
        TreqView v{};
        in_pers([&v] { v = treq_view(); });
        return v;
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
};

TEST_F(TreqTest, ASingleBlockGoesToCallControlAndCompletesOnceTransmitted) {
    const u32 seq = post(0x28, 0, 0);
    advance(10);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].octets,
              (std::vector<u16>{0x80 | 0x28, 0, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31}));
    EXPECT_EQ(g_sent[0].tx_flag, 1);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].sequence, seq);
    EXPECT_EQ(g_results[0].result, TREQ_RESULT_TRANSMITTED);
    EXPECT_EQ(view().entries, 0u);
}

TEST_F(TreqTest, RequestsAreSentOneAtATimeInOrder) {
    g_answer = SILENT;
    const u32 a = post(0x01, 0, 0);
    const u32 b = post(0x02, 0, 0);
    advance(10);
    ASSERT_EQ(g_sent.size(), 1u);  // b waits behind a
    EXPECT_EQ(view().entries, 2u);
    treq_post_tx_done(0);
    advance(10);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].octets[0], 0x82);
    treq_post_tx_done(0);
    advance(10);
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_EQ(g_results[0].sequence, a);
    EXPECT_EQ(g_results[1].sequence, b);
}

TEST_F(TreqTest, AnUnansweredRequestIsSentRetriesTimesThenGivenUp) {
    post(0x2C, 1, 0);
    advance(20000);
    ASSERT_EQ(g_sent.size(), TREQ_DEFAULT_RETRIES);
    // The answer wait (1,000 ms) and the repeat delay (250 ms) lie between the transmissions.
    for (size_t i = 1; i < g_sent.size(); ++i) {
        EXPECT_GE(g_sent[i].at_ms - g_sent[i - 1].at_ms, 1250u) << i;
        EXPECT_LE(g_sent[i].at_ms - g_sent[i - 1].at_ms, 1300u) << i;
    }
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].result, TREQ_RESULT_GAVE_UP);
    EXPECT_EQ(view().entries, 0u);
}

// A channel programmed with no retries still sends its request once, counts it as sent and
// records the programming; the timing a channel load sets is used for the waits.
TEST_F(TreqTest, AChannelLoadSetsTheTimingAndARetryCountOfZeroIsTakenAsOne) {
    in_pers([] { treq_set_retry_params(0, 400, 2000); });
    EXPECT_TRUE(evlog_test_seen(TREQ_EVLOG_RETRIES_ZERO));
    EXPECT_EQ(view().retries, 1u);
    post(0x2C, 1, 0);
    advance(399);
    EXPECT_TRUE(g_results.empty());
    advance(20000);
    EXPECT_EQ(g_sent.size(), 1u);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].result, TREQ_RESULT_GAVE_UP);
    in_pers([] { treq_set_retry_params(3, 400, 2000); });
    EXPECT_EQ(view().answer_wait_ms, 400u);
    EXPECT_EQ(view().ack_wait_ms, 2000u);
    post(0x2C, 1, 0);
    advance(20000);
    EXPECT_EQ(g_sent.size(), 4u);
}

TEST_F(TreqTest, TheNetworksAcknowledgeStretchesTheWaitBeforeTheNextRepeat) {
    post(0x2C, 1, 0);
    advance(10);
    ASSERT_EQ(g_sent.size(), 1u);
    SignallingMessage ack{};
    ack.key = 0x0020;
    ack.payload.response.service_type = 0x2C;
    in_pers([&ack] { treq_on_answer_forward_copy(&ack); });
    advance(3000);
    EXPECT_EQ(g_sent.size(), 1u);
    advance(3500);
    EXPECT_EQ(g_sent.size(), 2u);
}

TEST_F(TreqTest, ARequestWithoutPriorityGoesBeforeAHeadStillWaitingForAccess) {
    g_answer = SILENT;
    u32 first = 0, second = 0;
    in_pers([&] {
        // Both enqueues run before the arbiter's grant of the first arrives.
        first = treq_enqueue_new(treq_new_request(0x1F, 0, 0, 20), on_result);
        second = treq_enqueue_new(treq_new_request(0x28, 0, 0, 0), on_result);
    });
    advance(10);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].octets[0], 0x80 | 0x28);
    treq_post_tx_done(0);
    advance(10);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].octets[0], 0x80 | 0x1F);  // the former head is sent afterwards
    treq_post_tx_done(0);
    advance(10);
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_EQ(g_results[0].sequence, second);
    EXPECT_EQ(g_results[1].sequence, first);
}

TEST_F(TreqTest, ARequestDeclaredDoneInCallControlsHandsIsDroppedAtItsReportWithoutCallback) {
    g_answer = SILENT;
    const u32 seq = post(0x2C, 1, 0);
    advance(10);
    ASSERT_EQ(g_sent.size(), 1u);
    mfr_post_request_done(&seq);
    advance(10);
    EXPECT_EQ(view().head_state, TREQ_DISCARDED);
    treq_post_tx_done(0);
    advance(5000);
    EXPECT_TRUE(g_results.empty());
    EXPECT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(view().entries, 0u);
}

TEST_F(TreqTest, ADoneDeclarationRemovesAWaitingEntryAndIgnoresZero) {
    g_answer = SILENT;
    post(0x01, 0, 0);
    const u32 b = post(0x02, 0, 0);
    const u32 zero = 0;
    mfr_post_request_done(&zero);
    mfr_post_request_done(&b);
    advance(10);
    EXPECT_EQ(view().entries, 1u);
}

TEST_F(TreqTest, SequenceNumbersSkipZeroWhenTheyWrap) {
    g_answer = SILENT;
    in_pers([] { treq_set_sequence_for_tests(0xFFFFFFFF); });
    EXPECT_EQ(post(0x01, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(post(0x02, 0, 0), 1u);
}

TEST_F(TreqTest, AccessRefusedOffTrunkedServiceFinishesWithResult2AndFreesTheClient) {
    g_link_ready = 0;
    g_data_answer = 1;  // packet-data channel access refused
    post(0x1F, 0, 20);
    advance(10);
    EXPECT_TRUE(g_sent.empty());
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].result, TREQ_RESULT_REFUSED);
    u32 state = 9;
    in_pers([&state] { state = treq_access_state(); });
    EXPECT_EQ(state, TREQ_ACC_IDLE);
    EXPECT_EQ(g_scan_resumes, 0u);
}

TEST_F(TreqTest, AccessGrantedThroughPacketDataResumesTheScanOnRelease) {
    g_link_ready = 0;
    g_data_answer = 0;
    post(0x1F, 0, 20);
    advance(10);
    ASSERT_EQ(g_sent.size(), 1u);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_scan_resumes, 1u);  // released once the request finished
}

TEST_F(TreqTest, AGrantOnTrunkedServiceNeedsNoPacketDataAccess) {
    g_data_answer = 1;  // would refuse, but is not asked
    post(0x1F, 0, 20);
    advance(10);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_results[0].result, TREQ_RESULT_TRANSMITTED);
    EXPECT_EQ(g_scan_resumes, 0u);
}

TEST_F(TreqTest, FailedTransmissionsAreRepeatedWithoutUsingARetryUntilTheAttemptsRunOut) {
    g_answer = TX_FAILED;
    post(0x2C, 1, 0);
    advance(60);
    // Each failure waits 15 ms; the repeat counts as a first attempt again (no retry used).
    EXPECT_GE(g_sent.size(), 2u);
    EXPECT_EQ(view().head_retries_left, TREQ_DEFAULT_RETRIES);
    advance(2000);
    EXPECT_EQ(g_sent.size(), TREQ_ATTEMPTS);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].result, TREQ_RESULT_GAVE_UP);
}

TEST_F(TreqTest, LateReportsWithAnEmptyQueueAreRecordedNotFatal) {
    treq_post_tx_done(0);
    advance(10);
    EXPECT_TRUE(evlog_test_seen(TREQ_EVLOG_REPORT_IDLE));
    in_pers([] { treq_on_sap_event(nullptr, 1); });
    EXPECT_TRUE(evlog_test_seen(TREQ_EVLOG_SAP_NULL));
    EXPECT_TRUE(evlog_test_seen(TREQ_EVLOG_SAP_IDLE));
}

TEST_F(TreqTest, ARequestOfLengthZeroIsFatal) {
    EXPECT_EXIT(
        {
            OutboundRequest *r = treq_new_request(1, 0, 0, 0);
            r->length = 0;
            treq_enqueue_new(r, nullptr);
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(TREQ_FATAL_EMPTY, 0));
}

}  // namespace
