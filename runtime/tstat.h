// runtime/tstat.h: timing tables. A table keeps, for numbered checkpoints of a repeating
// cycle, the time from the cycle's start mark (checkpoint 0) to the checkpoint: sum, sample
// count, mean, maximum, minimum and the interval of the current cycle, in milliseconds of the
// system clock. Entry 0 times the whole cycle, from one start mark to the next.
//
// A table is disabled after tstat_create and every reset; marks count only while it is enabled.
// Calls: the task that owns the table; tables are not guarded.
#pragma once
#include "platform/types.h"

struct TimingEntry {
    u64 sum_ms;
    u32 samples;
    u32 mean_ms;  // sum / samples, computed by tstat_entry and tstat_entries
    u32 max_ms;
    u32 min_ms;   // 0xFFFFFFFF until a first sample
    u32 last_ms;  // the interval recorded in the current cycle; 0: none yet
};

struct TimingTable {
    u64 start_ms;  // the current cycle's start mark; 0: none yet
    TimingEntry *entries;
    u16 count;
    u8 valid;        // set by a reset
    u8 first_cycle;  // set until the first start mark after a reset or an enable
    u8 enabled;
};

// When *table is null: a table of count entries from the checked heap, reset, stored in *table.
void tstat_create(TimingTable **table, u16 count);
constexpr s32 TSTAT_EVLOG_CREATE_NO_POINTER = 10;  // tstat_create without a table pointer (0, 0)
void tstat_reset(TimingTable *t);    // entries zeroed, minimums 0xFFFFFFFF, disabled
void tstat_enable(TimingTable *t);   // resets first when not valid
void tstat_restart(TimingTable *t);  // reset, then enable
void tstat_disable(TimingTable *t);
// Checkpoint index: 0 is the start mark, which first records entry 0 (the whole cycle) unless
// this is the first cycle, then starts a new cycle. Nothing happens when the table is disabled
// or index >= count.
void tstat_mark(TimingTable *t, u16 index);
// Records entry index's interval once per cycle, when a start mark exists.
void tstat_record(TimingTable *t, u16 index);
// The entry (null when out of range or no table), or the array, with means computed and the
// current cycle's intervals cleared.
TimingEntry *tstat_entry(TimingTable *t, u16 index);
TimingEntry *tstat_entries(TimingTable *t);
u8 tstat_count(const TimingTable *t);     // the entry count's low byte; 0 without entries
void tstat_destroy(TimingTable **table);  // frees entries and table and clears *table
