// p25sig/trunking/trunk_counters.cpp
#include "p25sig/trunking/trunk_counters.h"

#include <initializer_list>

#include "platform/byteorder.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 kItemA = 29, kItemB = 28, kItemC = 27, kItemD = 26;

u32 counter(u32 item) {
    u8 b[4] = {};
    (void)nv_read(item, b, sizeof b);
    return be32_get(b);
}

void set_enabled(u8 value) {
    if (nv_begin()) {
        nv_write(TRUNK_COUNTERS_ENABLED_NV_ITEM, &value, 1);
        nv_end(nullptr);
    }
}

}  // namespace

u8 trunk_counters_enabled(void) {
    u8 v = 0;
    (void)nv_read(TRUNK_COUNTERS_ENABLED_NV_ITEM, &v, 1);
    return v;
}
void trunk_counters_enable(void) { set_enabled(1); }
void trunk_counters_disable(void) { set_enabled(0); }

void trunk_counters_clear(void) {
    if (!nv_begin()) {
        return;
    }
    const u8 zero[4] = {};
    for (u32 item : {kItemA, kItemC, kItemD, kItemB}) {
        nv_write(item, zero, sizeof zero);
    }
    nv_end(nullptr);
}

u32 trunk_counter_a(void) { return counter(kItemA); }
u32 trunk_counter_b(void) { return counter(kItemB); }
u32 trunk_counter_c(void) { return counter(kItemC); }
u32 trunk_counter_d(void) { return counter(kItemD); }
