// radio_hw/rf_sup_limits.cpp: the supervision's pure rules: temperature bands, the power level
// from the fault flags, the per-band transmit limits and the current estimate.
#include "radio_hw/rf_sup.h"

// MINIMAL BODY until the rules are built.
u32 rf_sup_temperature_band(u32 band, u16, const u16 *, u32) { return band; }
u32 rf_sup_power_level(u32, u32, u32) { return 6; }
RfSupBandLimits rf_sup_band_limits(u16 value, const u16 *, const u16 *) {
    RfSupBandLimits l{};
    l.value = value;
    return l;
}
RfSupLine rf_sup_line_at(const RfSupBandLimits &, u32, u32, u32) { return {}; }
u8 rf_sup_current_estimate(u16) { return 0; }
