// tests/services/sreq_emerg_test.cpp: the emergency's group request as a service request of kind
// 46. The start procedure is idle, so each answer that reaches it is written down as an answer out
// of its step 6: the count of those records is the count of answers. Shown: with the radio free
// the request starts, answers once and leaves nothing behind; behind an active request that makes
// newcomers wait it is queued and answers only once it has run; refused by the active request it
// still answers once.
#include "services/sreq_emerg.h"

#include <gtest/gtest.h>

#include "features/feat_emerg_proc.h"
#include "services/sreq.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"

namespace {

u32 answers() {
    u32 n = 0;
    for (u32 back = 0; back < EVLOG_TEST_KEEP; ++back) {
        const EvlogTestRecord *r = evlog_test_last(back);
        if (r == nullptr) break;
        n += r->line == FEAT_EMERG_EVLOG_STEP && r->aux2 == 6 ? 1 : 0;
    }
    return n;
}

// An active request of another kind whose consult makes every newcomer wait.
const ServiceOps kHolder = {nullptr, nullptr, nullptr,
                            [](u32, u32, void *) -> u32 { return SREQ_ANSWER_WAIT; },
                            nullptr, nullptr, nullptr, nullptr};
// One that refuses every newcomer.
const ServiceOps kRefuser = {nullptr, nullptr, nullptr,
                             [](u32, u32, void *) -> u32 { return SREQ_ANSWER_REFUSE; },
                             nullptr, nullptr, nullptr, nullptr};

class SreqEmergTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        sreq_init();
        evlog_test_clear();
    }
    void TearDown() override {
        sreq_init();
        TaskTest::TearDown();
    }
};

TEST_F(SreqEmergTest, WithTheRadioFreeTheRequestRunsAndAnswersOnce) {
    const u32 before = live_blocks();
    sreq_emerg_group_request(3, 7);
    run();
    EXPECT_EQ(answers(), 1u);
    EXPECT_EQ(sreq_get_active_kind(), 0u);
    EXPECT_EQ(sreq_queue_count(), 0u);
    EXPECT_EQ(live_blocks(), before);  // the client record went with the request
}

TEST_F(SreqEmergTest, BehindAWaitingActiveRequestItAnswersOnlyAfterRunning) {
    ASSERT_EQ(sreq_submit(SREQ_NO_CHANNEL, 43, 0, 0, nullptr, &kHolder), 0);
    ASSERT_EQ(sreq_get_active_kind(), 43u);
    sreq_emerg_group_request(3, 7);
    run();
    EXPECT_EQ(answers(), 0u);
    EXPECT_EQ(sreq_queue_count(), 1u);
    sreq_end_active(0);
    run();
    EXPECT_EQ(answers(), 1u);
    EXPECT_EQ(sreq_get_active_kind(), 0u);
}

TEST_F(SreqEmergTest, RefusedByTheActiveRequestItStillAnswersOnce) {
    ASSERT_EQ(sreq_submit(SREQ_NO_CHANNEL, 43, 0, 0, nullptr, &kRefuser), 0);
    const u32 before = live_blocks();
    sreq_emerg_group_request(3, 7);
    run();
    EXPECT_EQ(answers(), 1u);
    EXPECT_EQ(sreq_get_active_kind(), 43u);
    EXPECT_EQ(sreq_queue_count(), 0u);
    EXPECT_EQ(live_blocks(), before);
}

}  // namespace
