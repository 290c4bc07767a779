// radio_hw/rf_raw.h: raw readings of the RF section by kind, and their scaling to units. Kind 2
// is the receive level field (bits 16 to 23 of FPGA register 4). Kinds 0 to 4 scale by their
// multiplier and divisor; no kind of this radio carries a scale other than 1:1 yet, so a raw
// value is its own unit value. A kind above 4 reads and scales to 0.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

constexpr u32 RF_RAW_KINDS = 5;
constexpr u32 RF_RAW_LEVEL = 2;

u32 rf_read_raw(u32 kind);
u32 rf_raw_to_units(u32 kind, u32 raw);
