// tests/radio_hw/rf_vco_cal_boot_test.cpp: the booted radio on the default configuration runs a
// transmit VCO calibration through its nine frequencies against the FPGA model and ends it once:
// the frequencies come from database 0, the midpoints are rounded, and without NV item 50 the
// references come from the configuration with a tolerance of 35 percent.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "platform/kernel/kernel.h"
#include "radio_hw/rf_vco_cal.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace {

struct Seen {
    RfVcoCalRecord rec;
    u32 status;
    u32 ok;
    u32 calls;
};
Seen *seen() {
    static Seen *s = static_cast<Seen *>(
        mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Seen *const g_seen_at_start = seen();

int calibrate() {
    kthread_delay(300);  // the radio is up
    *seen() = Seen{};
    rf_vco_cal_request([](u32 status, u8 ok, const RfVcoCalRecord *r) {
        seen()->rec = *r;
        seen()->status = status;
        seen()->ok = ok;
        ++seen()->calls;
    }, 10);
    kthread_delay(300);
    return 0;
}

TEST(RfVcoCalBoot, TheProcedureStepsThroughTheNineFrequenciesAndEndsOnce) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(calibrate);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const Seen &s = *seen();
    ASSERT_EQ(s.calls, 1u);
    EXPECT_EQ(s.status, RF_VCO_CAL_OK);
    EXPECT_EQ(s.rec.point, RF_VCO_CAL_STEPS);
    EXPECT_EQ(s.rec.nv_read, 0);
    EXPECT_EQ(s.rec.tolerance, RF_VCO_CAL_TOLERANCE_DEFAULT);
    for (u32 i = 0; i < RF_VCO_CAL_STEPS; ++i) {
        EXPECT_EQ(s.rec.freqs[i], 764'000'000u + 13'250'000u * i);
    }
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        EXPECT_EQ(s.rec.midpoints[i], 770'625'000u + 13'250'000u * i);
        // The model's VCO reading does not move on a receive step: equal readings, no slope,
        // and the calibration fails.
        EXPECT_EQ(s.rec.readings[i + 1], s.rec.readings[i]);
        EXPECT_EQ(s.rec.sens[i], 0xFFFF);
    }
    EXPECT_EQ(s.ok, 0u);
}

}  // namespace
