// p25sig/trunking/trunk_counters.h: the trunking receive counters the console reads: an enabled
// byte (NV item 30) and four counters A to D (NV items 29, 28, 27, 26; big-endian u32). They
// are read from NV at each use; enabling, disabling and clearing write back at once.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

constexpr u32 TRUNK_COUNTERS_ENABLED_NV_ITEM = 30;

u8 trunk_counters_enabled(void);
void trunk_counters_enable(void);
void trunk_counters_disable(void);
// Counters A, C, D and B to 0, each saved.
void trunk_counters_clear(void);
u32 trunk_counter_a(void);  // NV item 29
u32 trunk_counter_b(void);  // NV item 28
u32 trunk_counter_c(void);  // NV item 27
u32 trunk_counter_d(void);  // NV item 26
