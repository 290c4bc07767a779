// tests/radio_hw/rf_sup_boot_test.cpp: the radio booted on the default configuration under the
// supervisor: the RF supervision runs on its 50 ms cycle with the configured temperature
// thresholds, finds a room-temperature radio on a charged battery without faults, and the
// squelch tables load from the configuration rather than the built-in defaults.
#include <gtest/gtest.h>

#include <cstring>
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

// A patched configuration: the radio runs on, supervised, without the short table, and says why
// in its event log. Bit n set: check n failed.
s32 g_expected_line;
int check_short_table(void) {
    task_sleep_ms(2000);
    int failed = 0;
    const u32 state = rf_sup_state();
    failed |= state == RF_SUP_STOPPED || state == RF_SUP_OVERRUN ? 1 : 0;
    failed |= evlog_test_seen(g_expected_line) ? 0 : 2;
    failed |= rf_sup_temperature_band_now() != 0 ? 4 : 0;
    failed |= rf_sup_faults() != 0 ? 8 : 0;
    return failed;
}

TEST(RfSupBoot, AShortTableIsLeftOutWithAnEvent) {
    struct Case {
        const char *what;
        const char *field, *field_short;
        const char *values, *values_short;
        s32 line;
    };
    const Case cases[] = {
        {"three temperature thresholds: the bands stay off", "field 7 bits 16 count 4",
         "field 7 bits 16 count 3", "7 = 75, 80, 85, 90", "7 = 75, 80, 85", RF_SUP_EVLOG_THRESHOLDS},
        {"four power-row values: the band limits end before the band", "field 6 bits 16 count 5",
         "field 6 bits 16 count 4", "6 = 1000, 2000, 4000, 8000, 12000", "6 = 1000, 2000, 4000, 8000",
         RF_SUP_EVLOG_LIMITS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string cfg = codeplug::default_text();
        ASSERT_NE(cfg.find(c.field), std::string::npos);
        ASSERT_NE(cfg.find(c.values), std::string::npos);
        cfg.replace(cfg.find(c.field), std::strlen(c.field), c.field_short);
        cfg.replace(cfg.find(c.values), std::strlen(c.values), c.values_short);
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
        g_expected_line = c.line;  // the boot is a child of this process: set before it
        const sim::Boot boot = board.boot(check_short_table);
        ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
        EXPECT_EQ(boot.code, 0u);
    }
}

}  // namespace
