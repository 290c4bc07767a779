// tests/callctl/rf_thr_report_test.cpp: the DSP's threshold report in the CP task's handler: the
// statistics entry reset, the stored report and the observers, for on, off and other states.
#include "callctl/rf_thr_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_thr.h"
#include "runtime/timer.h"
#include "tests/support/boot_ladder.h"

namespace {

std::vector<u8> g_seen;

TEST(RfThrReport, OnlyState1IsOnAndEveryReportIsStoredAndTold) {
    boot_ladder_up(BootRung::TASKS);
    rf_thr_observer_add([](const u8 *state) { g_seen.push_back(*state); });
    rf_stats_ops().create(RF_STATS_ENTRIES);
    rf_stats_ops().enable();
    rf_stats_reset(RF_STATS_RX_ON);  // a receive request starts a measurement
    sys_delay_us(3000);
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
    // The squelch entry is recorded once per measurement; nothing closed the first one.
    EXPECT_EQ(rf_stats_entry(RF_THR_STATS_ENTRY).samples, 1u);
    EXPECT_EQ(rf_stats_entry(RF_STATS_RX_ON).samples, 0u);
    rf_stats_ops().destroy();
    boot_ladder_down();
}

}  // namespace
