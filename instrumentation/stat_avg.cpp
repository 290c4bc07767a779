// instrumentation/stat_avg.cpp
#include "instrumentation/stat_avg.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"

void stat_avg_reset(AverageAccumulator *acc) { *acc = {}; }

void stat_avg_add(AverageAccumulator *acc, u32 sample) {
    const u32 before = acc->sum_lo;
    acc->sum_lo += sample;
    if (acc->sum_lo < before) {
        ++acc->sum_hi;
        if (acc->sum_hi == 0) {
            evlog_record(STAT_AVG_EVLOG_SUM_WRAP, SYS_HERE(), sample, 0);
        }
    }
    ++acc->count;
    if (acc->count == 0) {
        evlog_record(STAT_AVG_EVLOG_COUNT_WRAP, SYS_HERE(), sample, 0);
    }
}

u16 stat_avg_count(const AverageAccumulator *acc) { return acc->count; }

u32 stat_avg_mean(const AverageAccumulator *acc) {
    const u32 n = acc->count;
    if (n == 0) {
        fatal(0, 0, SYS_HERE());
    }
    // sum + n / 2 as two words, then a long division by n (below 2^16) in 16-bit digits, so that
    // every step fits 32 bits.
    const u32 half = n / 2;
    const u32 lo = acc->sum_lo + half;
    const u32 hi = acc->sum_hi + (lo < half ? 1u : 0u);
    const u32 digits[4] = {hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF};
    u32 rest = 0;
    u32 mean = 0;
    for (u32 d : digits) {
        const u32 current = rest << 16 | d;
        mean = mean << 16 | current / n;
        rest = current % n;
    }
    return mean;
}

void dsvc_store_assign_ids(DsvcEntryStore *store) {
    u16 k = 0;
    while (k < store->capacity && store->entries[static_cast<u32>(k) * DSVC_ENTRY_BYTES] != 0) {
        store->last_id = store->last_id == 0xFFFF ? 1 : static_cast<u16>(store->last_id + 1);
        store->ids[k] = store->last_id;
        ++k;
    }
    store->count = k;
}

u32 dsvc_store_find_id(const DsvcEntryStore *store, u16 id, u16 *index) {
    for (u16 k = 0; k < store->count; ++k) {
        if (store->ids[k] == id) {
            *index = k;
            return 1;
        }
    }
    *index = DSVC_NO_INDEX;
    return 0;
}

void dsvc_store_clear(DsvcEntryStore *store) {
    std::memset(store->entries, 0, static_cast<size_t>(store->capacity) * DSVC_ENTRY_BYTES);
    std::memset(store->ids, 0, static_cast<size_t>(store->capacity) * sizeof(u16));
    store->count = 0;
}
