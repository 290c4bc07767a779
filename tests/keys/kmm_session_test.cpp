// tests/keys/kmm_session_test.cpp: the key-management session and its job queue, driven in the
// PERS task through the KMM test transport.
#include "tests/keys/kmm_session_fixture.h"

#include "keys/kmm_bearer.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<u8> g_started;  // first data byte of each job as it starts
void *g_job;
void record_job(void *data) {
    g_started.push_back(*static_cast<u8 *>(data));
    g_job = data;
}

class KmmQueueTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        g_started.clear();
        g_job = nullptr;
    }
};

}  // namespace

TEST_F(KmmQueueTest, AJobIntoAnEmptyQueueRunsAtOnceAndAFourthIsRefused) {
    std::vector<u8> results;
    in_pers([&] {
        const u8 none = 9;
        results.push_back(kmm_queue_job(record_job, &none, 1));  // closed, not the key-fill link
    });
    open(KMM_TRANSPORT_SAP);
    in_pers([&] {
        for (u8 i = 1; i <= 4; ++i) {
            results.push_back(kmm_queue_job(record_job, &i, 1));
            if (i == 1) {
                results.push_back(static_cast<u8>(g_started.size()));  // ran before the return
            }
        }
        results.push_back(kmm_queue_job(record_job, nullptr, 1));
    });
    EXPECT_EQ(results, (std::vector<u8>{0, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(kmm_queue_count(), 3u);
    EXPECT_EQ(g_started, (std::vector<u8>{1}));
    // A release takes effect one PERS message later; the next job starts then.
    bool started_inside = true;
    in_pers([&] {
        kmm_job_release(&g_job);
        started_inside = g_started.size() != 1;
    });
    EXPECT_FALSE(started_inside);
    EXPECT_EQ(g_started, (std::vector<u8>{1, 2}));
    EXPECT_EQ(kmm_queue_count(), 2u);
}

TEST_F(KmmQueueTest, TheKeyFillLinkQueuesWhileTheSessionIsClosed) {
    in_pers([] { kmm_open_kfd_link(); });
    u8 result = 0;
    in_pers([&] {
        const u8 one = 1;
        result = kmm_queue_job(record_job, &one, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_started, (std::vector<u8>{1}));
}

TEST_F(KmmSessionTest, AReceivedKmmThatFailsTheHeaderIsDroppedWithoutAnAnswer) {
    open(KMM_TRANSPORT_SAP);
    deliver({0x0D, 0x00});  // two bytes: no header
    EXPECT_TRUE(transport().sent.empty());
    ASSERT_EQ(transport().released.size(), 1u);
    EXPECT_EQ(transport().released[0].status, 0);
    EXPECT_EQ(state(), KMM_SESSION_IDLE);
    EXPECT_EQ(kmm_queue_count(), 0u) << "the job was released";
    EXPECT_EQ(kmm_session()->tx, nullptr);
}

TEST_F(KmmSessionTest, AReceivedKmmTheSessionCannotTakeIsHandedBackAtOnce) {
    // The key-fill link may queue while the session is closed; the job finds it not idle.
    in_pers([] { kmm_open_kfd_link(); });
    deliver(kmm_frame(KMM_ID_INVENTORY, 0x80, unit_rsi(), kmf_rsi(), 0, {1}));
    ASSERT_EQ(transport().released.size(), 1u);
    EXPECT_EQ(transport().released[0].status, 1);
    EXPECT_EQ(kmm_queue_count(), 0u);
    EXPECT_EQ(state(), KMM_SESSION_CLOSED);
}

TEST_F(KmmSessionTest, ARadioInitiatedIdWithoutBuilderEndsTheSession) {
    open(KMM_TRANSPORT_SAP);
    queue_request(99);
    EXPECT_EQ(state(), KMM_SESSION_IDLE);
    EXPECT_TRUE(evlog_test_seen(KMM_EVLOG_NO_BUILDER));
    EXPECT_TRUE(transport().sent.empty());
    EXPECT_EQ(kmm_queue_count(), 0u);
    EXPECT_EQ(kmm_session()->tx, nullptr);
}

TEST_F(KmmSessionTest, AnAnswerTimerExpiryAfterTheEndChangesNothing) {
    open(KMM_TRANSPORT_SAP);
    in_pers([] { kmm_retry_timeout(nullptr); });  // posted just before an end: no job, idle
    EXPECT_EQ(state(), KMM_SESSION_IDLE);
}

TEST_F(KmmSessionTest, TheEndClearsTheWorkingSlots) {
    open(KMM_TRANSPORT_SAP);
    const u8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    in_pers([&] {
        const KeyRecord *r = nullptr;
        keystore_store_key(&r, 1, KEY_ALG_AES128, KEYSTORE_SLN_KEK_COPY, 3, 2, key, 16, nullptr, 0);
    });
    ASSERT_NE(keystore_working_slot(3)->sln, 0);
    deliver({0x0D, 0x00});
    EXPECT_EQ(keystore_working_slot(3)->sln, 0);
    for (u8 b : keystore_working_slot(3)->key) {
        EXPECT_EQ(b, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Received KMMs by response kind, over the SAPs.

TEST_F(KmmSessionTest, ResponseKindsDecideWhatIsAnswered) {
    struct Case {
        const char *what;
        u8 id;
        u8 format;
        u32 mn;
        bool answered;     // something was sent
        u8 sent_id;        // and its id
        u8 last_byte;      // and its last byte (a NAK's status)
        u32 delayed;       // delayed-acknowledgement entries recorded
    };
    const Case cases[] = {
        // 23 needs nothing done: its responder finishes, nothing goes out.
        {"no answer", KMM_ID_NO_SERVICE, 0x00, 0, false, 0, 0, 0},
        // 5 names a MAC key the store lacks (status 2): recorded for the delayed acknowledgement.
        {"answer later", KMM_ID_CHANGEOVER, 0x40 | 0x20 | 0x0C, 1, false, 0, 0, 1},
        // 2 is not a message the radio takes: a NAK with status 3, no responder.
        {"not accepted", 2, 0x80 | 0x20 | 0x0C, 1, true, KMM_ID_NAK, KMM_STATUS_ID_NOT_ACCEPTED, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        transport() = {};
        kmm_delayed_ack_reset();
        open(KMM_TRANSPORT_SAP);
        deliver(kmmtest::Frame{.id = c.id, .format = c.format, .number = c.mn, .body = {0x11}}.bytes(),
                0x0A0B0C, message_key());
        ASSERT_EQ(transport().released.size(), 1u);
        EXPECT_EQ(transport().released[0].status, 0);
        ASSERT_EQ(transport().sent.size(), c.answered ? 1u : 0u);
        if (c.answered) {
            const KmmBytes &s = transport().sent[0].bytes;
            EXPECT_EQ(s[0], c.sent_id);
            EXPECT_EQ(be16_get(&s[1]), s.size() - 3) << "the length field counts what follows it";
            const size_t end = kmm_mac_field_start(s);  // a remote NAK carries a MAC after its body
            EXPECT_EQ(s[end - 1], c.last_byte);
            EXPECT_EQ(s[end - 4], c.id) << "the refused id, then its number, then the status";
            EXPECT_EQ(transport().sent[0].mode, 3) << "a NAK goes in send mode 3";
            EXPECT_EQ(transport().sent[0].link_address, 0x0A0B0Cu) << "back to the sender";
        }
        ASSERT_EQ(kmm_delayed_ack_count(), c.delayed);
        if (c.delayed != 0) {
            EXPECT_EQ(kmm_delayed_ack_entry(0)->status,
                      c.answered ? u8{KMM_STATUS_ID_NOT_ACCEPTED} : u8{2});
            EXPECT_EQ(kmm_delayed_ack_entry(0)->message_number, c.mn);
        }
        EXPECT_EQ(state(), KMM_SESSION_IDLE);
        EXPECT_EQ(kmm_queue_count(), 0u);
        EXPECT_EQ(kmm_session()->tx, nullptr);
        in_pers([] { kmm_transport_close(); kmm_session_reset(); });
    }
}

// ---------------------------------------------------------------------------------------------
// The hello and its answer.

TEST_F(KmmSessionTest, AHelloIsSentFourTimesWithoutAnswerThenReportedUnanswered) {
    open(KMM_TRANSPORT_SAP);
    const u32 period = kmm_session()->answer_timeout_ms;
    queue_request(KMM_ID_HELLO);
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(transport().sent[0].bytes[0], KMM_ID_HELLO);
    EXPECT_EQ(transport().sent[0].bytes[3] & KMM_RESPONSE_MASK, KMM_RESPONSE_IMMEDIATE);
    EXPECT_EQ(transport().sent[0].peer_rsi, kmf_rsi());
    EXPECT_EQ(state(), KMM_SESSION_AWAITING_ANSWER);
    kernel_advance_ms(4 * static_cast<u64>(period) + 500);
    ASSERT_EQ(transport().sent.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        const u64 gap = transport().sent[i].time_ms - transport().sent[i - 1].time_ms;
        EXPECT_NEAR(static_cast<double>(gap), period, 50) << i;
    }
    EXPECT_EQ(kmm_rekey_request_outcome(), 0);
    EXPECT_EQ(state(), KMM_SESSION_IDLE);
    EXPECT_EQ(kmm_queue_count(), 0u);
    EXPECT_EQ(kmm_session()->retry_timer, nullptr);
}

TEST_F(KmmSessionTest, OnlyAScreenedReplyOrNakOfTheHelloAnswersIt) {
    struct Case {
        const char *what;
        KmmBytes frame;
        u8 outcome;
    };
    const Case cases[] = {
        {"a screened reply", kmm_frame(KMM_ID_HELLO, 0x80, unit_rsi(), kmf_rsi(), 0, {0}), 1},
        {"an unrelated message", kmm_frame(KMM_ID_NO_SERVICE, 0x00, unit_rsi(), kmf_rsi(), 0, {}), 0},
        {"from another source", kmm_frame(KMM_ID_HELLO, 0x80, unit_rsi(), 1234, 0, {0}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        transport() = {};
        kmm_rekey_request_reset();
        open(KMM_TRANSPORT_SAP);
        queue_request(KMM_ID_HELLO);
        ASSERT_EQ(state(), KMM_SESSION_AWAITING_ANSWER);
        deliver(c.frame, 0x0A0B0C, message_key());
        EXPECT_EQ(kmm_rekey_request_outcome(), c.outcome);
        EXPECT_EQ(state(), KMM_SESSION_IDLE);
        EXPECT_EQ(kmm_queue_count(), 0u) << "the wait ended and the message was handled after it";
        ASSERT_EQ(transport().released.size(), 1u);
        const size_t sent = transport().sent.size();  // the hello, and the answer to a reply 12
        kernel_advance_ms(4 * static_cast<u64>(kmm_session()->answer_timeout_ms));
        EXPECT_EQ(transport().sent.size(), sent) << "no resend after the wait ended";
        in_pers([] { kmm_transport_close(); kmm_session_reset(); });
    }
}

TEST_F(KmmSessionTest, ARequestThatFindsTheSessionBusyOverTheAirWaitsForThePacketStandby) {
    open(KMM_TRANSPORT_SAP);
    in_pers([] { kmm_on_packet_standby(); });  // nothing held: nothing is sent
    EXPECT_TRUE(transport().sent.empty());

    in_pers([] { kmm_session()->state = KMM_SESSION_SENDING; });  // an exchange under way
    queue_request(KMM_ID_HELLO);
    in_pers([] { kmm_session()->state = KMM_SESSION_IDLE; });
    EXPECT_TRUE(transport().sent.empty());
    EXPECT_TRUE(kmm_held_back());

    in_pers([] { kmm_on_packet_standby(); }, 20);
    ASSERT_FALSE(transport().sent.empty());
    EXPECT_EQ(transport().sent[0].bytes[0], KMM_ID_HELLO);
    EXPECT_FALSE(kmm_held_back());
}
