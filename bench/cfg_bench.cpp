// bench/cfg_bench.cpp: the typed configuration getters under the supervisor, over the small
// database 1 of tests/storage/config_test_plug.h, each measurement one boot of the radio.
//
// - Channel getter chain: cfg_entry_system_kind follows entry -> channel -> network -> network
//   settings (7.1, 5.24, 200.0, 21.39): four records, so every read changes the record that the
//   one-record lookup cache holds.
// - List-row getter: what a list view asks for each row (the entry's name and its list name and
//   number), over the rows in turn.
// - Settings of one network read in a row (21.84, 21.83, 21.85, 21.44-49): the cache's case.
// Counted: wall time per call inside the booted firmware, lookups per call and the share of
// lookups that found their record (and field) in the cache.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <chrono>

#include "platform/kernel/kernel.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "tests/storage/config_test_plug.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 CALLS = 20000;

struct Figures {
    double ns_per_call;
    DbCacheStats cache;
};
Figures *figures() {
    static Figures *f = static_cast<Figures *>(mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return f;
}
Figures *const g_figures_at_start = figures();

u32 g_sink;

template <typename F>
int measure(F call) {
    while (!db_initialised()) {
        kthread_delay(1);
    }
    if (!db_is_open(1)) {
        return 1;
    }
    db_mark_started();
    call(0);  // the cache filled once, outside the measurement
    DbCacheStats stats{};
    db_cache_stats(&stats, true);
    const Clock::time_point t = Clock::now();
    for (u32 i = 0; i < CALLS; ++i) {
        call(i);
    }
    figures()->ns_per_call =
        std::chrono::duration<double, std::nano>(Clock::now() - t).count() / CALLS;
    db_cache_stats(&figures()->cache, false);
    return 0;
}

int channel_chain() {
    return measure([](u32 i) { g_sink += cfg_entry_system_kind(static_cast<u16>(i % 3)); });
}

int list_rows() {
    return measure([](u32 i) {
        char name[33];
        u32 length = 0;
        u16 number = 0;
        const u16 row = static_cast<u16>(i % 3);
        cfg_entry_name(row, name, sizeof name, &length);
        cfg_entry_list_name(row, name, sizeof name, &length, &number);
        g_sink += length + number;
    });
}

// Several settings of one network in a row, as a channel change reads them: one record (21).
int network_settings() {
    return measure([](u32 i) {
        g_sink += cfg_network_option_85(0) + cfg_network_value_by_type(0, 3 + i % 3);
    });
}

void run(benchmark::State &state, sim::Scenario scenario) {
    double ns = 0, lookups = 0, record_hits = 0, field_hits = 0;
    for (auto _ : state) {
        sim::Board board;
        plugtest::program_plug(board);
        const sim::Boot b = board.boot(scenario);
        if (b.ended != sim::Ended::RETURNED || b.code != 0) {
            state.SkipWithError("the boot did not return");
            return;
        }
        ns += figures()->ns_per_call;
        lookups += figures()->cache.lookups;
        record_hits += figures()->cache.record_hits;
        field_hits += figures()->cache.field_hits;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ns_per_call"] = ns / n;
    state.counters["lookups_per_call"] = lookups / n / CALLS;
    state.counters["record_hit_rate"] = lookups > 0 ? record_hits / lookups : 0;
    state.counters["field_hit_rate"] = lookups > 0 ? field_hits / lookups : 0;
}

void BM_ChannelGetterChain(benchmark::State &state) { run(state, channel_chain); }
void BM_ListRowGetter(benchmark::State &state) { run(state, list_rows); }
void BM_NetworkSettingsOfOneRecord(benchmark::State &state) { run(state, network_settings); }
BENCHMARK(BM_ChannelGetterChain)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRowGetter)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkSettingsOfOneRecord)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
