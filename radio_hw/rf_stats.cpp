// radio_hw/rf_stats.cpp: the RF statistics, a timing table of eight entries timed from the start
// of each receive channel request.
#include "radio_hw/rf_sup.h"

namespace {

TimingTable *g_table;

constexpr const char *kNames[RF_STATS_ENTRIES] = {
    "RX_ON", "RSSI", "SQUELCH", "SUB_SIG", "DIG_SYNC_INVALID", "DIG_SYNC_VALID", "DIG_PREAMBLE",
    "UNMUTE",
};

void stats_create(u32 entries) { tstat_create(&g_table, static_cast<u16>(entries)); }
void stats_destroy(void) {
    if (g_table != nullptr) {
        tstat_destroy(&g_table);
    }
}
u32 stats_entries(void) { return g_table != nullptr ? tstat_count(g_table) : 0; }
void stats_enable(void) {
    if (g_table != nullptr) {
        tstat_enable(g_table);
    }
}
void stats_clear(void) {
    if (g_table != nullptr) {
        const u8 enabled = g_table->enabled;
        tstat_reset(g_table);
        if (enabled != 0) {
            tstat_enable(g_table);
        }
    }
}
void stats_disable(void) {
    if (g_table != nullptr) {
        tstat_disable(g_table);
    }
}
u32 stats_mean(u32 entry) {
    const TimingEntry *e = g_table != nullptr ? tstat_entry(g_table, static_cast<u16>(entry)) : nullptr;
    return e != nullptr ? e->mean_ms : 0;
}
void stats_means(u32 *out, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        out[i] = stats_mean(i);
    }
}
const char *const *stats_names(void) { return kNames; }

constexpr RfStatsOps kOps = {stats_create, stats_destroy, stats_entries, stats_enable, stats_clear,
                             stats_disable, rf_stats_reset, stats_mean, stats_means, stats_names};

}  // namespace

void rf_stats_reset(u32 entry) {
    if (g_table == nullptr || entry >= RF_STATS_ENTRIES) {
        return;
    }
    tstat_mark(g_table, static_cast<u16>(entry));
}

const RfStatsOps &rf_stats_ops(void) { return kOps; }

TimingEntry rf_stats_entry(u32 entry) {
    if (g_table == nullptr || entry >= g_table->count) {
        return {};
    }
    TimingEntry e = g_table->entries[entry];
    e.mean_ms = e.samples != 0 ? static_cast<u32>(e.sum_ms / e.samples) : 0;
    return e;
}
