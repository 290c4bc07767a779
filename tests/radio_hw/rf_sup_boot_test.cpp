// tests/radio_hw/rf_sup_boot_test.cpp: the radio booted on the default configuration under the
// supervisor: the RF supervision runs on its 50 ms cycle with the configured temperature
// thresholds, finds a room-temperature radio on a charged battery without faults, and the
// squelch tables load from the configuration rather than the built-in defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_thr.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/evlog_seen.h"

namespace {

// Bit n set: check n failed.
int check_supervision(void) {
    task_sleep_ms(2000);
    int failed = 0;
    const u32 state = rf_sup_state();
    failed |= state == RF_SUP_STOPPED || state == RF_SUP_OVERRUN ? 1 : 0;
    failed |= rf_sup_faults() != 0 ? 2 : 0;
    failed |= rf_sup_temperature_band_now() != 0 ? 4 : 0;
    failed |= evlog_test_seen(RF_SUP_EVLOG_THRESHOLDS) || evlog_test_seen(RF_SUP_EVLOG_LIMITS) ? 8 : 0;
    rf_thr_tables_load();
    failed |= rf_thr_defaults_used() != 0 ? 16 : 0;
    failed |= rf_sup_overruns() != 0 ? 32 : 0;
    return failed;
}

TEST(RfSupBoot, DefaultRadioIsSupervisedWithoutFaultsAndLoadsItsSquelchTables) {
    codeplug::Description d;
    codeplug::Images images;
    std::string error;
    ASSERT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error)) << error;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot boot = board.boot(check_supervision);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(boot.code, 0u);
}

// A patched configuration with three temperature thresholds instead of four: the radio runs on,
// supervised, with its temperature bands off, and says why in its event log.
int check_short_thresholds(void) {
    task_sleep_ms(2000);
    int failed = 0;
    const u32 state = rf_sup_state();
    failed |= state == RF_SUP_STOPPED || state == RF_SUP_OVERRUN ? 1 : 0;
    failed |= evlog_test_seen(RF_SUP_EVLOG_THRESHOLDS) ? 0 : 2;
    failed |= rf_sup_temperature_band_now() != 0 ? 4 : 0;
    return failed;
}

TEST(RfSupBoot, TooFewTemperatureThresholdsLeaveTheBandsOffWithAnEvent) {
    std::ifstream in(codeplug::default_path());
    std::stringstream text;
    text << in.rdbuf();
    std::string cfg = text.str();
    const std::string field = "field 7 bits 16 count 4";
    const std::string values = "7 = 75, 80, 85, 90";
    ASSERT_NE(cfg.find(field), std::string::npos);
    ASSERT_NE(cfg.find(values), std::string::npos);
    cfg.replace(cfg.find(field), field.size(), "field 7 bits 16 count 3");
    cfg.replace(cfg.find(values), values.size(), "7 = 75, 80, 85");
    codeplug::Description d;
    codeplug::Images images;
    std::string error;
    ASSERT_TRUE(codeplug::parse(cfg, &d, &error)) << error;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot boot = board.boot(check_short_thresholds);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(boot.code, 0u);
}

}  // namespace
