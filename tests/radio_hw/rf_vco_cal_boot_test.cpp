// tests/radio_hw/rf_vco_cal_boot_test.cpp: the transmit VCO calibration of the booted radio
// against the FPGA model's VCO reading, which is linear in the transmit LO.
// - A fresh boot of the default configuration calibrates at start: the nine frequencies come from
//   database 0, the references from the configuration (no NV item 50 yet, tolerance 35); the
//   eight slopes pass, NV items 49 and 50 hold the midpoints and slopes (host flash inspector),
//   the Python oracle computes every stored value exactly, and the radio starts working (the
//   report carried success). The next boot calibrates against the stored table (tolerance 10).
// - The bend knob puts one slope out of tolerance: the calibration is tried again once, 1 s
//   later, nothing is stored and the report carries the failure. A smaller bend passes the first
//   boot's 35 % and fails the next boot's 10 % against the stored slopes once it is taken away.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hw/adc_model.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/kernel/kernel.h"
#include "platform/byteorder.h"
#include "radio_hw/rf_vco_cal.h"
#include "services/pers_state.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "tests/support/nv_inspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"

namespace {

struct Seen {
    RfVcoCalRecord rec;
    u32 status;
    u32 ok;
    u32 calls;
    u32 nv49_valid, nv50_valid;
    u8 nv49[4 * RF_VCO_POINTS];
    u8 nv50[2 * RF_VCO_POINTS];
    u16 table[RF_VCO_POINTS];
    u32 fault;
    u32 conversions;
    u32 steps;
    u32 step_ms[2 * RF_VCO_CAL_STEPS];
    u32 bend;  // the next boot's models bend the VCO line
};
Seen *seen() {
    static Seen *s = static_cast<Seen *>(
        mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Seen *const g_seen_at_start = seen();

void snapshot_start() {
    Seen &s = *seen();
    s.nv49_valid = static_cast<u32>(nv_read(RF_NV_VCO_FREQS, s.nv49, sizeof s.nv49));
    s.nv50_valid = static_cast<u32>(nv_read(RF_NV_VCO_SENS, s.nv50, sizeof s.nv50));
    rf_tx_sensitivity_get(s.table);
    s.fault = pers_startup_fault();
}

// The start's calibration ends well within 1.5 s; then one more procedure shows the record the
// model gives (the same readings the start measured).
int after_start() {
    kthread_delay(1'500);
    snapshot_start();
    rf_vco_cal_request([](u32 status, u8 ok, const RfVcoCalRecord *r) {
        seen()->rec = *r;
        seen()->status = status;
        seen()->ok = ok;
        ++seen()->calls;
    }, RF_VCO_CAL_TOLERANCE);
    kthread_delay(500);
    kthread_delay(3'000);  // the NV store's save reaches the flash
    return 0;
}

std::string oracle(const Seen &s) {
    std::ostringstream lines;
    lines << "freqs";
    for (u32 f : s.rec.freqs) {
        lines << ' ' << f;
    }
    lines << "\nreadings";
    for (u16 r : s.rec.readings) {
        lines << ' ' << r;
    }
    lines << "\nstored";
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        lines << ' ' << be32_get(s.nv49 + 4 * i);
    }
    lines << " /";
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        lines << ' ' << be16_get(s.nv50 + 2 * i);
    }
    lines << '\n';
    const std::string input = testing::TempDir() + std::to_string(getpid()) + "_vco_cal.txt";
    std::ofstream(input) << lines.str();
    const std::string command =
        "/usr/bin/python3 " + std::string(VCO_CAL_ORACLE_DIR) + "/vco_cal_oracle.py " + input;
    FILE *p = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    size_t n = 0;
    while (p != nullptr && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    EXPECT_EQ(p != nullptr ? pclose(p) : -1, 0) << out;
    std::remove(input.c_str());
    return out;
}

TEST(RfVcoCalBoot, AFreshBootCalibratesStoresTheTableAndStartsWorking) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    *seen() = Seen{};
    const sim::Boot b = board.boot(after_start);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    const Seen s = *seen();
    EXPECT_EQ(s.fault, u32{PERS_FAULT_NONE});  // the start's report carried success
    ASSERT_EQ(s.nv49_valid, 1u);
    ASSERT_EQ(s.nv50_valid, 1u);
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        EXPECT_EQ(be32_get(s.nv49 + 4 * i), 770'625'000u + 13'250'000u * i);
        const u16 stored = be16_get(s.nv50 + 2 * i);
        EXPECT_TRUE(rf_vco_cal_within(stored, 3'125, RF_VCO_CAL_TOLERANCE)) << i << " " << stored;
        EXPECT_EQ(s.table[i], stored);
    }
    // The procedure after the start: the references are the stored slopes now, tolerance 10.
    ASSERT_EQ(s.calls, 1u);
    EXPECT_EQ(s.status, RF_VCO_CAL_OK);
    EXPECT_EQ(s.ok, 1u);
    EXPECT_EQ(s.rec.point, RF_VCO_CAL_STEPS);
    EXPECT_EQ(s.rec.nv_read, 1);
    EXPECT_EQ(s.rec.tolerance, RF_VCO_CAL_TOLERANCE);
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        EXPECT_EQ(s.rec.sens[i], be16_get(s.nv50 + 2 * i)) << i;
        EXPECT_EQ(s.rec.refs[i], be16_get(s.nv50 + 2 * i)) << i;
    }
    EXPECT_EQ(oracle(s), "ok\n");
    // The host's flash inspector reads what the radio stored.
    EXPECT_EQ(inspector_nv(board, "49"), std::vector<u8>(s.nv49, s.nv49 + sizeof s.nv49));
    EXPECT_EQ(inspector_nv(board, "50"), std::vector<u8>(s.nv50, s.nv50 + sizeof s.nv50));

    // The next boot calibrates against the stored slopes and keeps working.
    *seen() = Seen{};
    const sim::Boot again = board.boot(after_start);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED) << again.code;
    EXPECT_EQ(seen()->fault, u32{PERS_FAULT_NONE});
    EXPECT_EQ(std::memcmp(seen()->nv50, s.nv50, sizeof s.nv50), 0);
}

// The tuning log's steps without keying: the millisecond of each.
int count_attempts() {
    kthread_delay(2'000);
    seen()->conversions = adc_model_conversions(FPGA_RF_MODEL_ADC_VCO);
    u32 n = 0;
    for (const std::string &line : fpga_rf_model_log()) {
        if (line.find("tx step to") != std::string::npos && n < 2 * RF_VCO_CAL_STEPS) {
            seen()->step_ms[n++] = static_cast<u32>(std::stoul(line));
        }
    }
    seen()->steps = n;
    snapshot_start();
    return 0;
}

TEST(RfVcoCalBoot, ASlopeOutOfToleranceIsTriedAgainOnceAfterASecondAndReportsTheFailure) {
    sim::BoardOptions options;
    options.models_ready = [] {
        // Past the fifth frequency the reading jumps: that one slope is far below 65 % of 3,125.
        fpga_rf_model_knobs().vco_bend_hz = 830'000'000;
        fpga_rf_model_knobs().vco_bend_codes = 200;
    };
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    *seen() = Seen{};
    const sim::Boot b = board.boot(count_attempts);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    const Seen s = *seen();
    // Two attempts of nine frequencies, twenty readings each; the second a second after the first.
    EXPECT_EQ(s.conversions, 2 * RF_VCO_CAL_STEPS * RF_VCO_CAL_READS);
    ASSERT_EQ(s.steps, 2 * RF_VCO_CAL_STEPS);
    EXPECT_GE(s.step_ms[RF_VCO_CAL_STEPS] - s.step_ms[RF_VCO_CAL_STEPS - 1], RF_VCO_CAL_RETRY_MS);
    EXPECT_LT(s.step_ms[RF_VCO_CAL_STEPS] - s.step_ms[RF_VCO_CAL_STEPS - 1], 1'200u);
    EXPECT_EQ(s.nv50_valid, 0u);  // nothing stored
    EXPECT_EQ(s.fault, u32{PERS_FAULT_DB0});  // the report carried the failure
}

// The first boot's line carries a bend of about a fifth of a step: its slope passes the 35 % of
// a fresh radio and is stored. Without the bend the next boot's slope lies outside 10 % of the
// stored one: tried again once, a second later, the stored table stays and the report carries
// the failure.
int settle_and_save() {
    kthread_delay(1'500);
    kthread_delay(3'000);  // the NV store's save reaches the flash
    snapshot_start();
    return 0;
}

TEST(RfVcoCalBoot, AgainstStoredSlopesTheTenPercentToleranceRetriesOnceAfterASecond) {
    sim::BoardOptions options;
    options.models_ready = [] {
        if (seen()->bend != 0) {
            fpga_rf_model_knobs().vco_bend_hz = 830'000'000;
            fpga_rf_model_knobs().vco_bend_codes = 60;  // a step is 265 codes
        }
    };
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    *seen() = Seen{};
    seen()->bend = 1;
    const sim::Boot first = board.boot(settle_and_save);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED) << first.code;
    const Seen bent = *seen();
    EXPECT_EQ(bent.fault, u32{PERS_FAULT_NONE});
    ASSERT_EQ(bent.nv50_valid, 1u);
    u32 outside_ten = 0;
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        const u16 stored = be16_get(bent.nv50 + 2 * i);
        EXPECT_TRUE(rf_vco_cal_within(stored, 3'125, RF_VCO_CAL_TOLERANCE_DEFAULT)) << i;
        outside_ten += rf_vco_cal_within(stored, 3'125, RF_VCO_CAL_TOLERANCE) ? 0 : 1;
    }
    EXPECT_EQ(outside_ten, 1u) << "one bent slope, stored";

    *seen() = Seen{};
    const sim::Boot second = board.boot(count_attempts);
    ASSERT_EQ(second.ended, sim::Ended::RETURNED) << second.code;
    const Seen s = *seen();
    EXPECT_EQ(s.conversions, 2 * RF_VCO_CAL_STEPS * RF_VCO_CAL_READS);
    ASSERT_EQ(s.steps, 2 * RF_VCO_CAL_STEPS);
    EXPECT_GE(s.step_ms[RF_VCO_CAL_STEPS] - s.step_ms[RF_VCO_CAL_STEPS - 1], RF_VCO_CAL_RETRY_MS);
    EXPECT_LT(s.step_ms[RF_VCO_CAL_STEPS] - s.step_ms[RF_VCO_CAL_STEPS - 1], 1'200u);
    ASSERT_EQ(s.nv50_valid, 1u);
    EXPECT_EQ(std::memcmp(s.nv50, bent.nv50, sizeof s.nv50), 0) << "the stored slopes stay";
    EXPECT_EQ(s.fault, u32{PERS_FAULT_DB0});
}

}  // namespace
