// tests/keys/kmm_session_test.cpp: the key-management session and its job queue, driven in the
// PERS task through the KMM test transport.
#include "tests/keys/kmm_session_fixture.h"

#include "keys/kmm_tables.h"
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
