// tests/location/loc_queue_test.cpp: the location report queue (one report on its way at a time,
// each completion told once, in the PERS task, whether its report was sent; reports answered at
// once while reporting is off or the queue is full; a job that never ends answered by the guard
// while the queue waits for it; callers waiting for the location side called once it is idle), and
// the accessory-triggered report.
#include <gtest/gtest.h>

#include <vector>

#include "location/loc_queue.h"
#include "location/locrep_accessory.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

std::vector<void (*)(u32)> g_jobs;  // the started jobs' done callbacks, in order
u8 g_available = 1;
std::vector<int> g_told;  // completions: 100 + tag for sent (0), 200 + tag for not sent (1)
u32 g_ready_calls;

u8 starter(void (*done)(u32)) {
    g_jobs.push_back(done);
    return 1;
}
u8 available(void) { return g_available; }

template <int Tag>
void completion(u8 failed) {
    g_told.push_back((failed == 0 ? 100 : 200) + Tag);
}

class LocQueueTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        g_jobs.clear();
        g_told.clear();
        g_available = 1;
        g_ready_calls = 0;
        loc_queue_reset_for_tests(starter, available);
        locrep_accessory_reset_for_tests(starter, available);
    }
    void TearDown() override {
        loc_queue_reset_for_tests(nullptr, nullptr);
        locrep_accessory_reset_for_tests(nullptr, nullptr);
        UiEngineTest::TearDown();
    }
};

TEST_F(LocQueueTest, ReportsGoOneAtATimeAndEachCompletionHearsItsOutcome) {
    loc_queue_report_simple(0, completion<1>, 1);
    loc_queue_report_simple(0, completion<2>, 2);
    loc_queue_report_simple(0, nullptr, 2);  // a report nobody waits for
    run();
    ASSERT_EQ(g_jobs.size(), 1u);
    EXPECT_EQ(loc_is_ready(), 0);
    loc_call_when_ready([] { ++g_ready_calls; });
    g_jobs[0](1);  // sent
    run();
    ASSERT_EQ(g_jobs.size(), 2u);
    EXPECT_EQ(g_told, (std::vector<int>{101}));
    g_jobs[1](0);  // failed
    run();
    ASSERT_EQ(g_jobs.size(), 3u);
    EXPECT_EQ(g_ready_calls, 0u) << "the third report is still on its way";
    g_jobs[2](1);
    run();
    EXPECT_EQ(g_told, (std::vector<int>{101, 202}));
    EXPECT_EQ(g_ready_calls, 1u);
    EXPECT_EQ(loc_is_ready(), 1);
    g_jobs[2](1);  // a second end of the same job changes nothing
    run();
    EXPECT_EQ(g_told.size(), 2u);
    loc_call_when_ready([] { ++g_ready_calls; });  // idle: called at once, in the PERS task
    EXPECT_EQ(g_ready_calls, 1u);
    run();
    EXPECT_EQ(g_ready_calls, 2u);
}

TEST_F(LocQueueTest, WithReportingOffOrTheQueueFullTheCompletionHearsNotSentAtOnce) {
    g_available = 0;
    EXPECT_EQ(loc_is_ready(), 0);
    loc_queue_report_simple(0, completion<1>, 1);
    EXPECT_TRUE(g_told.empty()) << "told later, not inside the caller's call";
    run();
    EXPECT_TRUE(g_jobs.empty());
    EXPECT_EQ(g_told, (std::vector<int>{201}));

    g_available = 1;
    g_told.clear();
    loc_queue_report_simple(0, completion<1>, 1);  // on its way
    for (u32 i = 0; i < LOC_QUEUE_ENTRIES; ++i) {
        loc_queue_report_simple(0, completion<2>, 1);  // waiting
    }
    loc_queue_report_simple(7, completion<3>, 2);  // no room
    run();
    EXPECT_EQ(g_told, (std::vector<int>{203}));
    EXPECT_EQ(g_jobs.size(), 1u);
}

TEST_F(LocQueueTest, AJobThatNeverEndsIsAnsweredByTheGuardAndTheNextWaitsForItsEnd) {
    loc_queue_report_simple(0, completion<1>, 1);
    loc_queue_report_simple(0, completion<2>, 1);
    run();
    advance_ms(LOC_QUEUE_TIMEOUT_MS - 100);
    EXPECT_TRUE(g_told.empty());
    advance_ms(200);
    EXPECT_EQ(g_told, (std::vector<int>{201}));
    EXPECT_EQ(g_jobs.size(), 1u) << "the next report waits for the job";
    g_jobs[0](1);  // the late end: not told again
    run();
    EXPECT_EQ(g_told, (std::vector<int>{201}));
    ASSERT_EQ(g_jobs.size(), 2u);
    g_jobs[1](1);
    run();
    EXPECT_EQ(g_told, (std::vector<int>{201, 102}));
}

// The status client hears only a unit's request (mode 2) whose report was sent; the alarm's own
// report, and a unit's request that was not sent, was refused while reporting was off or outlived
// the guard, never reach it (the alarm would take them as its final result).
TEST_F(LocQueueTest, OnlyASentUnitRequestTellsTheStatusClient) {
    static std::vector<u32> statuses;
    statuses.clear();
    loc_set_status_callback([](const LocReportStatus *s) {
        EXPECT_STREQ(s->text, "");
        statuses.push_back(s->value);
    });
    const struct {
        u32 mode;
        u32 outcome;  // 1 sent, 0 failed, 2 timed out then sent, 3 reporting off
        bool told;
    } rows[] = {
        {LOC_QUEUE_MODE_ALARM, 1, false}, {LOC_QUEUE_MODE_UNIT, 0, false},
        {LOC_QUEUE_MODE_UNIT, 2, false},  {LOC_QUEUE_MODE_UNIT, 3, false},
        {LOC_QUEUE_MODE_UNIT, 1, true},
    };
    for (const auto &r : rows) {
        statuses.clear();
        g_jobs.clear();
        g_available = r.outcome == 3 ? 0 : 1;
        loc_queue_report_simple(0x123456, nullptr, r.mode);
        run();
        if (r.outcome == 2) {
            advance_ms(LOC_QUEUE_TIMEOUT_MS + 100);
        }
        if (!g_jobs.empty()) {
            g_jobs[0](r.outcome != 0 ? 1 : 0);
        }
        run();
        EXPECT_EQ(statuses, r.told ? std::vector<u32>{LOC_STATUS_SENT} : std::vector<u32>{})
            << r.mode << "/" << r.outcome;
        EXPECT_EQ(g_jobs.size(), r.outcome == 3 ? 0u : 1u);
    }
}

TEST_F(LocQueueTest, TheAccessoryLineStartsOneReportPerActivation) {
    locrep_accessory_on(12);
    locrep_accessory_on(12);  // still active: nothing more
    ASSERT_EQ(g_jobs.size(), 1u);
    EXPECT_EQ(locrep_accessory_view().selection, 12);
    locrep_accessory_off(12);
    locrep_accessory_on(13);  // active again while the first report is on its way: none more
    EXPECT_EQ(g_jobs.size(), 1u);
    g_jobs[0](1);
    locrep_accessory_off(14);  // the line's end, whatever the selection is by then
    locrep_accessory_on(14);
    EXPECT_EQ(g_jobs.size(), 2u);
    g_jobs[1](0);
    locrep_accessory_off(14);
    g_available = 0;
    locrep_accessory_on(14);  // reporting off: nothing is sent
    EXPECT_EQ(g_jobs.size(), 2u);
    EXPECT_EQ(locrep_accessory_view().reports, 2u);
}

}  // namespace
