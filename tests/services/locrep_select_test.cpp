// tests/services/locrep_select_test.cpp: the radio services' report client: a 10 s profile's
// periodic reasons become report jobs of kind 2 (service kind 5) every 10 s, an emergency a job
// of kind 4; a job the report jobs refuse ends the report as failed.
#include <gtest/gtest.h>

#include "features/feat_persinit.h"
#include "features/feat_power.h"
#include "location/loc_trigger.h"
#include "location/locrep.h"
#include "services/locrep_select.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class LocrepSelectTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        feat_shutdown_test_reset();
        feat_persinit_reset_for_tests();
        loc_trigger_reset_for_tests();
        loc_trigger_init();
        locrep_reset_for_tests();
        locrep_service_reset_for_tests();
        locrep_init();
    }
    void TearDown() override {
        locrep_service_reset_for_tests();
        locrep_reset_for_tests();
        loc_trigger_reset_for_tests();
        feat_persinit_reset_for_tests();
        UiEngineTest::TearDown();
    }
    void wait_ms(u64 ms) {
        for (u64 t = 0; t < ms; t += 100) {
            advance_ms(100);
            run();
        }
    }
    static u32 jobs_of_kind(u32 kind) {
        u32 n = 0;
        for (u32 s = 0; s < 3; ++s) {
            const LocrepSlotView v = locrep_slot_view(s);
            n += v.state != LOCREP_FREE && v.kind == kind ? 1 : 0;
        }
        return n;
    }
};

TEST_F(LocrepSelectTest, PeriodicReasonsBecomeReportJobsAndARefusedJobFailsTheReport) {
    LocationReportProfile p{};
    p.interval_s = 10;
    p.without_fix = 1;
    p.on_emergency = 1;
    ASSERT_EQ(locrep_apply_profile(&p), 1);
    ASSERT_EQ(locrep_register_client(locrep_services_client()), 1);
    feat_persinit_notify(2);
    run();
    wait_ms(9900);
    EXPECT_EQ(jobs_of_kind(2), 0u);
    wait_ms(200);
    EXPECT_EQ(jobs_of_kind(2), 1u);
    EXPECT_EQ(locrep_service_kind(2), 5u);
    EXPECT_EQ(locrep_service_view().in_progress, LOCREP_REASON_PERIODIC);

    // The receiver never answers these jobs here: fill the other two slots, so that the next
    // report's job is refused at once and its report ends as failed.
    feat_persinit_notify(6);  // an emergency waits behind the report in progress
    run();
    EXPECT_EQ(locrep_service_view().pending, LOCREP_REASON_EMERGENCY);
    EXPECT_EQ(locrep_request_report(nullptr, 3, 0, 0, nullptr), 1);
    EXPECT_EQ(locrep_request_report(nullptr, 3, 0, 0, nullptr), 1);
    wait_ms(LOCREP_REPORT_TIMEOUT_MS);  // the periodic report is given up; the emergency goes
    EXPECT_EQ(jobs_of_kind(4), 0u);     // refused: no slot was free
    EXPECT_NE(locrep_service_view().in_progress & LOCREP_REASON_EMERGENCY, 0u);
    const auto refused = sent(pers_, LOCREP_MSG_JOB_REFUSED);
    ASSERT_EQ(refused.size(), 1u);
    locrep_handle_message(reinterpret_cast<const TaskMessage *>(refused[0].data()));
    run();
    EXPECT_EQ(locrep_service_view().in_progress, 0u);
    // Refused and failed, the emergency is declared: it is not retried on its own.
    EXPECT_EQ(locrep_service_view().pending & LOCREP_REASON_EMERGENCY, 0u);
}

}  // namespace
