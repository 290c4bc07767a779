// tests/services/sreq_change_test.cpp: the home hold on the PERS task in virtual time. The request
// manager and the data request layer are stood in for (link wraps): each submitted selection is
// recorded with its callbacks, and the test answers it as the manager would (a refusal before it
// ran, or a start followed by its completion).
#include "services/sreq_change.h"

#include <gtest/gtest.h>

#include <vector>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "services/sreq.h"
#include "services/svc_glue.h"
#include "tests/services/pers_sinks.h"
#include "tests/support/evlog_seen.h"

namespace {
struct Submitted {
    void *client;
    const ServiceOps *ops;
};
std::vector<Submitted> g_submitted;
}  // namespace

extern "C" {
u8 __wrap__Z11sreq_submittjjjPvPK10ServiceOps(u16, u32, u32, u32, void *client,
                                               const ServiceOps *ops) {
    g_submitted.push_back({client, ops});
    return 1;
}
// The data request layer starts the home entry at once.
int __wrap__Z23dreq_request_home_entryhjjjPjPK14DataRequestOpsthht(u8, u32, u32, u32, u32 *,
                                                                     const DataRequestOps *, u16,
                                                                     u8, u8, u16) {
    return 0;
}
}

namespace {

constexpr u16 kEntry = 3;

// The manager refuses a submission before it ran.
void refuse(const Submitted &s) {
    s.ops->refused(0, 0, s.client);
    kernel_run_until_blocked();
}
void refuse() { refuse(g_submitted.back()); }

class HoldRetry : public testing::Test {
  protected:
    void SetUp() override {
        pers_sinks::up_once();
        sreq_hold_reset_for_tests();
        g_submitted.clear();
        evlog_test_clear();
    }
    void TearDown() override {
        sreq_hold_reset_for_tests();
        for (const Submitted &s : g_submitted) {
            mem_free(s.client);  // the manager's to free once it released the request
        }
    }
};

TEST_F(HoldRetry, AnEarlyRefusalIsRecordedAndTriedASecondLaterAtMostFiveTimes) {
    sreq_hold_selection(kEntry);
    ASSERT_EQ(g_submitted.size(), 1u);
    for (u32 retry = 1; retry <= SREQ_HOLD_RETRIES; ++retry) {
        SCOPED_TRACE(retry);
        evlog_test_clear();
        refuse();  // refused before any start was reported
        EXPECT_TRUE(evlog_test_seen(SREQ_CHANGE_EVLOG_HOLD_REFUSED));
        kernel_advance_ms(SREQ_HOLD_RETRY_MS - 50);
        EXPECT_EQ(g_submitted.size(), retry) << "not before a second";
        kernel_advance_ms(100);
        ASSERT_EQ(g_submitted.size(), retry + 1) << "tried again after a second";
    }
    refuse();  // the sixth refusal: recorded, not tried again
    kernel_advance_ms(10 * SREQ_HOLD_RETRY_MS);
    EXPECT_EQ(g_submitted.size(), SREQ_HOLD_RETRIES + 1);
}

TEST_F(HoldRetry, TheEndOfAStartedHoldAndAnOlderRequestsReportAreNotRetried) {
    sreq_hold_selection(kEntry);
    const Submitted first = g_submitted.back();
    sreq_hold_selection(kEntry);  // a newer hold of the same entry
    ASSERT_EQ(g_submitted.size(), 2u);
    refuse(first);  // the older request's refusal
    const Submitted &newer = g_submitted.back();
    newer.ops->start(newer.client, 0);  // the newer one started
    newer.ops->complete(1, 4, newer.client, 1);  // and ended normally
    kernel_run_until_blocked();
    kernel_advance_ms(3 * SREQ_HOLD_RETRY_MS);
    EXPECT_EQ(g_submitted.size(), 2u);
    EXPECT_FALSE(evlog_test_seen(SREQ_CHANGE_EVLOG_HOLD_REFUSED));
}

}  // namespace
