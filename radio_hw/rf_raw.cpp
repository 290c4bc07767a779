// radio_hw/rf_raw.cpp
#include "radio_hw/rf_raw.h"

#include "radio_hw/fpga.h"

namespace {
constexpr u32 LEVEL_REG = 4, LEVEL_WIDTH = 8, LEVEL_SHIFT = 16;
struct Scale {
    u32 multiplier;
    u32 divisor;
};
constexpr Scale kScale[RF_RAW_KINDS] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
}  // namespace

u32 rf_read_raw(u32 kind) {
    if (kind == RF_RAW_LEVEL) {
        return fpga_read_field(LEVEL_REG, LEVEL_WIDTH, LEVEL_SHIFT);
    }
    return 0;  // the other kinds are not read on this radio
}

u32 rf_raw_to_units(u32 kind, u32 raw) {
    if (kind >= RF_RAW_KINDS) {
        return 0;
    }
    return raw * kScale[kind].multiplier / kScale[kind].divisor;
}
