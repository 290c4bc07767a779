// tests/callctl/rf_thr_report_test.cpp: the DSP's threshold report in the CP task's handler: the
// statistics entry reset, the stored report and the observers, for on, off and other states.
#include "callctl/rf_thr_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "radio_hw/rf_thr.h"

namespace {

std::vector<u8> g_seen;

TEST(RfThrReport, OnlyState1IsOnAndEveryReportIsStoredAndTold) {
    rf_thr_observer_add([](const u8 *state) { g_seen.push_back(*state); });
    const struct {
        u16 payload;
        u8 state;
    } rows[] = {{1, 1}, {2, 0}, {0, 0}, {0xFFFF, 0}, {1, 1}};
    for (const auto &row : rows) {
        u16 payload = row.payload;
        rf_thr_report_handle(&payload);
        EXPECT_EQ(rf_thr_report_get().valid, 1);
        EXPECT_EQ(rf_thr_report_get().state, row.state) << row.payload;
    }
    EXPECT_EQ(g_seen, (std::vector<u8>{1, 0, 0, 0, 1}));
    EXPECT_EQ(rf_stats_resets_for_tests(RF_THR_STATS_ENTRY), 5u);
    EXPECT_EQ(rf_stats_resets_for_tests(0), 0u);
}

}  // namespace
