// tests/radio_hw/rf_sup_test.cpp: the RF supervision's rules: temperature bands with their
// hysteresis, the power level the fault flags allow (and so the transmit row a rising temperature
// leaves), the per-band transmit limits at the band's edges and beyond them, the current
// estimate, and level output 0 from the measured signal strength.
#include <gtest/gtest.h>

#include "radio_hw/rf_sup.h"

namespace {

// Raw readings fall as the temperature rises: band 1 from 3000 down, band 2 from 2000, band 3
// from 1000; a band is left only at or above the threshold before it.
constexpr u16 kThresholds[4] = {3500, 3000, 2000, 1000};

TEST(RfSupRules, TemperatureBandsClimbAndFallBackWithHysteresis) {
    const struct {
        u32 from;
        u16 raw;
        u32 band;
    } rows[] = {
        {0, 4000, 0}, {0, 3001, 0}, {0, 3000, 1}, {0, 1500, 2}, {0, 900, 3},  // up, several at once
        {1, 3499, 1},  // between the two thresholds: stays
        {1, 3500, 0},  // exactly at threshold[0] returns to band 0
        {3, 1999, 3}, {3, 2000, 2}, {3, 3600, 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(rf_sup_temperature_band(r.from, r.raw, kThresholds, 3), r.band)
            << "from " << r.from << " raw " << r.raw;
    }
    EXPECT_EQ(rf_sup_temperature_band(0, 0, kThresholds, 0), 0u) << "no thresholds loaded";
}

TEST(RfSupRules, PowerLevelFromTheFaultFlags) {
    const struct {
        u32 flags, hold, power_level, level;
    } rows[] = {
        {0, 0, 6, 6},
        {RF_SUP_FAULT_TEMP1, 0, 6, 3},
        {RF_SUP_FAULT_SUPPLY, 0, 6, 3},
        {RF_SUP_FAULT_DETECTOR, 0, 6, 3},
        {RF_SUP_FAULT_TEMP2 | RF_SUP_FAULT_SUPPLY, 0, 6, 1},
        {RF_SUP_FAULT_TEMP3 | RF_SUP_FAULT_TEMP2 | RF_SUP_FAULT_SUPPLY, 0, 6, 0},
        {RF_SUP_FAULT_EXTERNAL, 0, 6, 3},
        {RF_SUP_FAULT_EXTERNAL, 1, 6, 6},  // the hold keeps full power
        {RF_SUP_FAULT_EXTERNAL, 0, 3, 6},  // a channel at 3 or below is not capped
    };
    for (const auto &r : rows) {
        EXPECT_EQ(rf_sup_power_level(r.flags, r.hold, r.power_level), r.level)
            << "flags 0x" << std::hex << r.flags;
    }
}

// A rising temperature: bands 1, 2 and 3 in turn cap the transmitter at rows 3, 1 and 0.
TEST(RfSupRules, RisingTemperatureCapsTheTransmitRowAtOneThenZero) {
    static constexpr u32 kBandFlag[4] = {0, RF_SUP_FAULT_TEMP1, RF_SUP_FAULT_TEMP2,
                                         RF_SUP_FAULT_TEMP3};
    u32 band = 0;
    std::vector<u32> rows;
    for (u16 raw : {u16{3600}, u16{2900}, u16{1900}, u16{950}}) {
        band = rf_sup_temperature_band(band, raw, kThresholds, 3);
        rows.push_back(rf_sup_power_level(kBandFlag[band], 0, 4));
    }
    EXPECT_EQ(rows, (std::vector<u32>{6, 3, 1, 0}));
}

TEST(RfSupRules, BandLimitsAtTheEdgesClampedAndNarrowBands) {
    const u16 p[5] = {100, 200, 300, 500, 600};
    const u16 a[4] = {900, 400, 1000, 500};
    const RfSupBandLimits l = rf_sup_band_limits(7, p, a);
    EXPECT_EQ(l.slope_low, 1250u);      // 500 x 1000 / 400
    EXPECT_EQ(l.intercept_low, 275u);   // 900 - 500 x 500 / 400
    EXPECT_EQ(l.slope_high, 1250u);
    EXPECT_EQ(l.intercept_high, 375u);
    EXPECT_EQ((std::vector<u16>(l.row, l.row + 7)), (std::vector<u16>{0, 100, 200, 300, 500, 600, 600}));

    const u16 flat[5] = {100, 200, 300, 100, 600};
    const RfSupBandLimits none = rf_sup_band_limits(7, flat, a);
    EXPECT_EQ(none.slope_low, RF_SUP_LIMIT_NONE);
    EXPECT_EQ(none.intercept_high, RF_SUP_LIMIT_NONE);

    constexpr u32 lower = 380'000'000, upper = 470'000'000;
    const struct {
        u32 f, lower, upper, intercept;
    } rows[] = {
        {lower, lower, upper, 275},                   // the lower edge's value
        {upper, lower, upper, 375},                   // the upper edge's
        {425'000'000, lower, upper, 325},             // half-way
        {100'000'000, lower, upper, 275},             // below the band: its lower edge, no wrap
        {900'000'000, lower, upper, 375},             // above it: its upper edge
        {lower + 500, lower, lower + 999, 325},       // narrower than 1000 Hz: the means
        {lower, lower, lower, 325},                   // an empty band likewise
    };
    for (const auto &r : rows) {
        EXPECT_EQ(rf_sup_line_at(l, r.f, r.lower, r.upper).intercept, r.intercept) << r.f;
    }
}

TEST(RfSupRules, CurrentEstimateSaturates) {
    EXPECT_EQ(rf_sup_current_estimate(0), 0);
    EXPECT_EQ(rf_sup_current_estimate(10'000), 100);
    EXPECT_EQ(rf_sup_current_estimate(15'968), 254);
    EXPECT_EQ(rf_sup_current_estimate(16'000), 255);  // 256 would wrap to 0 in 8 bits
    EXPECT_EQ(rf_sup_current_estimate(65'535), 255);
}

TEST(RfSupRules, LevelOutputZeroFromTheSignalStrength) {
    const struct {
        s16 value;
        u32 level;
    } rows[] = {{-1300, 120}, {1000, 1023}, {-1440, 1}, {-1441, 0}, {-2000, 0}, {-955, 413}};
    for (const auto &r : rows) {
        EXPECT_EQ(rf_meas_level_output(r.value), r.level) << r.value;
    }
}

}  // namespace
