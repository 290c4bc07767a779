// instrumentation/stat_avg.h: the averaging accumulator of the measurement commands (a 64-bit sum
// of 32-bit samples and their count; the mean rounded to the nearest whole value, halves up), and
// the sequential entry ids of the packet-data subsystem's stores of data-service entries.
//
// Calls: any task; an accumulator or a store belongs to its caller.
#pragma once
#include "platform/types.h"

struct AverageAccumulator {
    u32 sum_hi;
    u32 sum_lo;
    u16 count;
};

void stat_avg_reset(AverageAccumulator *acc);
void stat_avg_add(AverageAccumulator *acc, u32 sample);
u16 stat_avg_count(const AverageAccumulator *acc);
// (sum + count / 2) / count with 32-bit operations, exact while the mean fits 32 bits. A count of
// 0 is fatal (a caller's mistake).
u32 stat_avg_mean(const AverageAccumulator *acc);

constexpr u32 DSVC_ENTRY_BYTES = 180;
constexpr u16 DSVC_NO_INDEX = 0xFFFF;
struct DsvcEntryStore {
    u16 capacity;
    u8 *entries;  // capacity x DSVC_ENTRY_BYTES; byte 0 non-zero while in use
    u16 *ids;     // capacity
    u16 count;    // the leading entries in use
    u16 last_id;
};
// Ids for the leading entries in use, continuing from the last id given (0xFFFF is followed by 1).
void dsvc_store_assign_ids(DsvcEntryStore *store);
// 1 and the index of the id among the first count entries, else 0 and DSVC_NO_INDEX.
u32 dsvc_store_find_id(const DsvcEntryStore *store, u16 id, u16 *index);
void dsvc_store_clear(DsvcEntryStore *store);

// Event lines (aux1, aux2).
enum : s32 {
    STAT_AVG_EVLOG_SUM_WRAP = 18501,    // the sum's high word wrapped to 0 (sample, 0)
    STAT_AVG_EVLOG_COUNT_WRAP = 18502,  // the count wrapped to 0 (sample, 0)
};
