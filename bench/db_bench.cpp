// bench/db_bench.cpp: the configuration databases under the supervisor, each measurement one
// boot of the radio in a child process.
//
// - Open of database 1: db_open with the description checks, on an image that fills n of the
//   volume's 1,000 blocks (its checksum reads every present block). Counted: the virtual time
//   and the host time of one open.
// - Field reads: db_read_field over the fields of one record and instance after instance (the
//   getters' pattern), with the lookup cache's record and field hit rates.
#include <benchmark/benchmark.h>

#include <chrono>

#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/storage/db_fixture.h"

namespace {

using namespace lbmtest;
using Clock = std::chrono::steady_clock;

constexpr u32 OPENS = 20;

int timed_opens() {
    settle();
    const u64 v0 = sys_time_us();
    const Clock::time_point w0 = Clock::now();
    for (u32 i = 0; i < OPENS; ++i) {
        // A fresh reference each time: the slot's own handle would be returned unchecked.
        DbHandle *h = lbm_open_volume(1);
        const bool ok = db_check_image(h) != 0 && db_check_info_text(h) &&
                        db_check_schema_version(h) && db_check_schema_id(h);
        lbm_handle_release(&h);
        if (!ok) {
            return 1;
        }
    }
    shared()->words[0] = static_cast<u32>((sys_time_us() - v0) / OPENS);
    shared()->words[1] = static_cast<u32>(
        std::chrono::duration<double, std::micro>(Clock::now() - w0).count() / OPENS);
    return db_is_open(1) ? 0 : 2;
}

void BM_OpenDatabase1(benchmark::State &state) {
    const u32 blocks = static_cast<u32>(state.range(0));
    double virtual_us = 0, wall_us = 0;
    for (auto _ : state) {
        sim::Board board;
        dbtest::program(board, {dbtest::build_image(0), dbtest::build_image(1, {}, 0, blocks),
                                dbtest::build_image(2), dbtest::build_image(3)});
        const sim::Boot b = board.boot(timed_opens);
        if (b.ended != sim::Ended::RETURNED || b.code != 0) {
            state.SkipWithError("the boot did not return 0");
            return;
        }
        virtual_us += shared()->words[0];
        wall_us += shared()->words[1];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["open_virtual_us"] = virtual_us / n;
    state.counters["open_wall_us"] = wall_us / n;
}
BENCHMARK(BM_OpenDatabase1)->Arg(4)->Arg(500)->Arg(990)->Iterations(2)->Unit(benchmark::kMillisecond);

constexpr u32 READ_ROUNDS = 2000;

int timed_reads() {
    settle();
    DbCacheStats stats{};
    db_cache_stats(&stats, true);
    const Clock::time_point w0 = Clock::now();
    u32 sum = 0;
    for (u32 round = 0; round < READ_ROUNDS; ++round) {
        for (u16 k = 0; k < 3; ++k) {
            for (const dbtest::WidthCase &c : dbtest::width_cases()) {
                sum += db_read_field(nullptr, db_field_id(1, dbtest::WIDTHS_RECORD, c.field), k,
                                     c.element, 32, false, false);
            }
        }
    }
    const double wall = std::chrono::duration<double, std::nano>(Clock::now() - w0).count();
    db_cache_stats(&stats, false);
    shared()->words[0] = static_cast<u32>(wall / stats.lookups);
    shared()->words[1] = stats.lookups;
    shared()->words[2] = stats.record_hits;
    shared()->words[3] = stats.field_hits;
    return sum == 0xFFFFFFFF ? 1 : 0;
}

void BM_ReadFieldsOfOneRecord(benchmark::State &state) {
    double ns = 0, record_hits = 0, field_hits = 0;
    for (auto _ : state) {
        sim::Board board;
        dbtest::program(board, {dbtest::build_image(0), dbtest::build_image(1),
                                dbtest::build_image(2), dbtest::build_image(3)});
        const sim::Boot b = board.boot(timed_reads);
        if (b.ended != sim::Ended::RETURNED) {
            state.SkipWithError("the boot did not return");
            return;
        }
        const u32 *w = shared()->words;
        ns += w[0];
        record_hits += static_cast<double>(w[2]) / w[1];
        field_hits += static_cast<double>(w[3]) / w[1];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["read_wall_ns"] = ns / n;
    state.counters["record_hit_rate"] = record_hits / n;
    state.counters["field_hit_rate"] = field_hits / n;
}
BENCHMARK(BM_ReadFieldsOfOneRecord)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
