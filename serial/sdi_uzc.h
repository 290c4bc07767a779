// serial/sdi_uzc.h: the unit report record the P25 receive path hands the serial data interface
// (shared by the sender, the interface and every stand-in).
//
// Layout (36 bytes, host order, never leaves the process): u8 kind at 0 (0 received, 1 sent),
// u32 time in ms at 4, u16 value 1 at 8 and u16 value 2 at 10 (the unit's NAC and DUID), u8 count
// of data octets at 12, up to 23 octets from 13.
#pragma once
#include <cstddef>
#include "platform/types.h"

constexpr u32 SDI_UZC_DATA_MAX = 23;
struct UzcReport {
    u8 kind;
    u32 time_ms;
    u16 value1;
    u16 value2;
    u8 count;
    u8 data[SDI_UZC_DATA_MAX];
};
static_assert(sizeof(UzcReport) == 36);
static_assert(offsetof(UzcReport, time_ms) == 4 && offsetof(UzcReport, value1) == 8 &&
              offsetof(UzcReport, value2) == 10 && offsetof(UzcReport, count) == 12 &&
              offsetof(UzcReport, data) == 13);
