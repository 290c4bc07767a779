// runtime/tstat.cpp
#include "runtime/tstat.h"

#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "runtime/timer.h"

void tstat_create(TimingTable **table, u16 count) {
    if (table == nullptr) {
        evlog_record(TSTAT_EVLOG_CREATE_NO_POINTER, __builtin_return_address(0), 0, 0);
        return;
    }
    if (*table != nullptr) {
        return;
    }
    TimingTable *t = static_cast<TimingTable *>(mem_calloc(1, sizeof(TimingTable)));
    t->entries = count != 0 ? static_cast<TimingEntry *>(mem_calloc(count, sizeof(TimingEntry)))
                            : nullptr;
    t->count = count;
    tstat_reset(t);
    *table = t;
}

void tstat_reset(TimingTable *t) {
    if (t == nullptr) {
        return;
    }
    for (u32 i = 0; i < t->count; ++i) {
        t->entries[i] = {0, 0, 0, 0, 0xFFFFFFFF, 0};
    }
    t->start_ms = 0;
    t->valid = 1;
    t->first_cycle = 1;
    t->enabled = 0;
}

void tstat_enable(TimingTable *t) {
    if (t == nullptr) {
        return;
    }
    if (!t->valid) {
        tstat_reset(t);
    }
    t->first_cycle = 1;
    t->enabled = 1;
}

void tstat_restart(TimingTable *t) {
    tstat_reset(t);
    tstat_enable(t);
}

void tstat_disable(TimingTable *t) {
    if (t != nullptr) {
        t->enabled = 0;
    }
}

void tstat_record(TimingTable *t, u16 index) {
    if (t == nullptr || index >= t->count) {
        return;
    }
    TimingEntry &e = t->entries[index];
    if (e.last_ms != 0 || t->start_ms == 0) {
        return;
    }
    const u32 interval = static_cast<u32>(sys_time_ms() - t->start_ms);
    e.last_ms = interval;
    if (e.samples == 0xFFFFFFFF || e.sum_ms + interval < e.sum_ms) {
        e.sum_ms = 0;  // the totals start again, without this sample
        e.samples = 0;
    } else {
        e.sum_ms += interval;
        ++e.samples;
    }
    if (interval > e.max_ms) {
        e.max_ms = interval;
    }
    if (interval < e.min_ms) {
        e.min_ms = interval;
    }
}

void tstat_mark(TimingTable *t, u16 index) {
    if (t == nullptr || t->entries == nullptr || index >= t->count || !t->enabled) {
        return;
    }
    if (index != 0) {
        tstat_record(t, index);
        return;
    }
    if (!t->first_cycle) {
        tstat_record(t, 0);
    }
    for (u32 i = 0; i < t->count; ++i) {
        t->entries[i].last_ms = 0;
    }
    t->first_cycle = 0;
    t->start_ms = sys_time_ms();
}

static void tstat_finish(TimingEntry &e) {
    if (e.samples != 0) {
        e.mean_ms = static_cast<u32>(e.sum_ms / e.samples);
    }
    e.last_ms = 0;
}

TimingEntry *tstat_entry(TimingTable *t, u16 index) {
    if (t == nullptr || index >= t->count) {
        return nullptr;
    }
    tstat_finish(t->entries[index]);
    return &t->entries[index];
}

TimingEntry *tstat_entries(TimingTable *t) {
    if (t == nullptr || t->entries == nullptr) {
        return nullptr;
    }
    for (u32 i = 0; i < t->count; ++i) {
        tstat_finish(t->entries[i]);
    }
    return t->entries;
}

u8 tstat_count(const TimingTable *t) {
    return t != nullptr && t->entries != nullptr ? static_cast<u8>(t->count) : 0;
}

void tstat_destroy(TimingTable **table) {
    if (table == nullptr || *table == nullptr) {
        return;
    }
    TimingTable *t = *table;
    *table = nullptr;
    mem_free(t->entries);
    mem_free(t);
}
