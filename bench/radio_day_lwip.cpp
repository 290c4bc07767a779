// bench/radio_day_lwip.cpp: the IP stack's memory statistics for bench_radio_day, apart from the
// firmware's heap header (lwIP has a mem_free of its own).
#include <cstdio>

#include "lwip/memp.h"
#include "lwip/stats.h"
#include "platform/types.h"

namespace {

const char *const kPoolNames[] = {
#define LWIP_MEMPOOL(name, num, size, desc) #name,
#include "lwip/priv/memp_std.h"
};

}  // namespace

// The IP stack's heap: the highest use and its size, in bytes.
void radio_day_lwip_heap(u32 *max, u32 *avail) {
    *max = static_cast<u32>(lwip_stats.mem.max);
    *avail = static_cast<u32>(lwip_stats.mem.avail);
}

// Pool i of the stack: false past the last. name: its name in lwIP's pool list.
bool radio_day_lwip_pool(u32 i, char *name, u32 name_size, u32 *max, u32 *avail) {
    if (i >= MEMP_MAX || lwip_stats.memp[i] == nullptr) {
        return false;
    }
    std::snprintf(name, name_size, "%s", kPoolNames[i]);
    *max = lwip_stats.memp[i]->max;
    *avail = lwip_stats.memp[i]->avail;
    return true;
}
