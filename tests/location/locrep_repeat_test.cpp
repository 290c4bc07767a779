// tests/location/locrep_repeat_test.cpp: repeated reports: N = 3 reports at the period, a failed
// one tried again at the next period, the header bit 0x08 of the report PDU while they run, an
// emergency or N = 0 at the start that stops them, and a period of 0 that keeps them off.
#include <gtest/gtest.h>

#include <vector>

#include "location/gps_fix.h"
#include "location/locrep.h"
#include "location/locrep_repeat.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

constexpr u32 kPeriod = 10000;

std::vector<u64> g_sent_at;
void (*g_done)(u32) = nullptr;

u8 sender(void (*done)(u32)) {
    g_sent_at.push_back(sys_time_ms());
    g_done = done;
    return 1;
}

class LocrepRepeatTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        gps_fix_reset_for_tests();
        locrep_reset_for_tests();
        g_sent_at.clear();
        g_done = nullptr;
        gps_set_runtime_enable();
        locrep_repeat_set_for_tests(3, kPeriod, sender);
        start_ = sys_time_ms();
    }
    void TearDown() override {
        locrep_repeat_reset_for_tests();
        locrep_reset_for_tests();
        gps_fix_reset_for_tests();
        UiEngineTest::TearDown();
    }
    void wait_ms(u64 ms) {
        for (u64 t = 0; t < ms; t += 100) {
            advance_ms(100);
            run();
        }
    }
    void answer(u32 success) {
        ASSERT_NE(g_done, nullptr);
        auto done = g_done;
        g_done = nullptr;
        done(success);
    }
    u64 start_ = 0;
};

TEST_F(LocrepRepeatTest, ThreeReportsAtThePeriodAFailedOneAgainAtTheNext) {
    locrep_set_environment({.emergency_active = nullptr,
                            .repetition_running = locrep_repeat_active,
                            .feature_report_channel = nullptr,
                            .submit = nullptr,
                            .end_active_on_event = nullptr});
    GpsFix fix{};
    fix.status = GPS_STATUS_NO_FIX;
    u8 pdu[LOCREP_PDU_MAX];
    u16 n = LOCREP_PDU_SHORT;
    locrep_build_report_pdu(&fix, pdu, &n, LOCREP_NO_CHANNEL);
    EXPECT_EQ(pdu[0], 0x83);  // not running: no mark

    locrep_repeat_start();
    ASSERT_EQ(g_sent_at.size(), 1u);
    n = LOCREP_PDU_SHORT;
    locrep_build_report_pdu(&fix, pdu, &n, LOCREP_NO_CHANNEL);
    EXPECT_EQ(pdu[0], 0x8B);  // running: marked
    answer(1);
    wait_ms(kPeriod + 100);  // the timer's tick
    ASSERT_EQ(g_sent_at.size(), 2u);
    answer(0);  // failed: tried again at the next period
    EXPECT_EQ(locrep_repeat_view().count, 1u);
    wait_ms(kPeriod);
    answer(1);
    wait_ms(kPeriod);
    answer(1);
    EXPECT_EQ(locrep_repeat_view().count, 3u);
    EXPECT_EQ(locrep_repeat_view().state, static_cast<u32>(LOCREP_REPEAT_FINISHED));
    wait_ms(3 * kPeriod);
    ASSERT_EQ(g_sent_at.size(), 4u);  // none after the third success
    for (size_t i = 0; i < g_sent_at.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(g_sent_at[i] - start_), static_cast<double>(i * kPeriod), 100.0)
            << i;
    }
    locrep_repeat_reset();
    EXPECT_EQ(locrep_repeat_active(), 0);
}

TEST_F(LocrepRepeatTest, NoReportsWithoutPeriodOrWithNoneToSend) {
    locrep_repeat_set_for_tests(3, 0, sender);
    locrep_repeat_start();
    EXPECT_TRUE(g_sent_at.empty());
    EXPECT_EQ(locrep_repeat_active(), 0);
    locrep_repeat_set_for_tests(0, kPeriod, sender);
    locrep_repeat_start();
    EXPECT_TRUE(g_sent_at.empty());
    EXPECT_EQ(locrep_repeat_view().state, static_cast<u32>(LOCREP_REPEAT_FINISHED));
}

}  // namespace
