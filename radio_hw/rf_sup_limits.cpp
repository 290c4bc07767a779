// radio_hw/rf_sup_limits.cpp: the supervision's pure rules: temperature bands, the power level
// from the fault flags, the per-band transmit limits and the current estimate.
#include "radio_hw/rf_sup.h"

u32 rf_sup_temperature_band(u32 band, u16 raw, const u16 *threshold, u32 count) {
    // The raw reading falls as the temperature rises: a band is entered at or below the next
    // threshold and left at or above the one before it.
    u32 i = band;
    while (i < count && raw <= threshold[i + 1]) {
        ++i;
    }
    while (i > 0 && threshold[i - 1] <= raw) {
        --i;
    }
    return i;
}

u32 rf_sup_power_level(u32 flags, u32 hold, u32 power_level) {
    u32 level = 6;
    if ((flags & (RF_SUP_FAULT_TEMP1 | RF_SUP_FAULT_SUPPLY | RF_SUP_FAULT_DETECTOR)) != 0) {
        level = 3;
    }
    if ((flags & RF_SUP_FAULT_TEMP2) != 0) {
        level = 1;
    }
    if ((flags & RF_SUP_FAULT_TEMP3) != 0) {
        level = 0;
    }
    if (hold == 0 && (flags & RF_SUP_FAULT_EXTERNAL) != 0 && power_level > 3 && level > 3) {
        level = 3;
    }
    return level;
}

RfSupBandLimits rf_sup_band_limits(u16 value, const u16 *p5, const u16 *a4) {
    RfSupBandLimits l{};
    l.value = value;
    l.row[0] = 0;
    for (u32 i = 0; i < 5; ++i) {
        l.row[i + 1] = p5[i];
    }
    l.row[6] = p5[4];
    const u16 d = static_cast<u16>(p5[3] - p5[0]);
    if (d == 0) {
        l.slope_low = l.intercept_low = l.slope_high = l.intercept_high = RF_SUP_LIMIT_NONE;
        return l;
    }
    const u16 low = static_cast<u16>(a4[0] - a4[1]);
    const u16 high = static_cast<u16>(a4[2] - a4[3]);
    l.slope_low = u32{low} * 1000 / d;
    l.intercept_low = a4[0] - u32{low} * p5[3] / d;
    l.slope_high = u32{high} * 1000 / d;
    l.intercept_high = a4[2] - u32{high} * p5[3] / d;
    return l;
}

RfSupLine rf_sup_line_at(const RfSupBandLimits &l, u32 f, u32 lower, u32 upper) {
    // A frequency outside the band takes the nearer edge's values, and a band too narrow to be
    // cut into 1000 steps takes the means, where the plain formula would wrap or divide by 0.
    const u32 step = upper > lower ? (upper - lower) / 1000 : 0;
    if (upper == 0 || step == 0) {
        return {static_cast<u32>((u64{l.slope_low} + l.slope_high) / 2),
                static_cast<u32>((u64{l.intercept_low} + l.intercept_high) / 2)};
    }
    f = f < lower ? lower : f > upper ? upper : f;
    const u64 g = (f - lower) / step;
    const u64 h = (upper - f) / step;
    return {static_cast<u32>((h * l.slope_low + g * l.slope_high) / 1000),
            static_cast<u32>((h * l.intercept_low + g * l.intercept_high) / 1000)};
}

u8 rf_sup_current_estimate(u16 value) {
    const u64 e = u64{value} * value / 1'000'000;
    return static_cast<u8>(e > 255 ? 255 : e);
}
