// bench/nv_bench.cpp: what an NV save costs in flash: pages written by the block manager and
// word programs of the flash model, per single-item change of a full store, and for a save that
// changes every item. Each measurement is one boot of the firmware under the supervisor; the
// figures come from the booted child as its result.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "platform/kernel/kernel.h"
#include "sim/supervisor.h"
#include "storage/lbm.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"

namespace {

constexpr u32 CHANGES_PER_BOOT = 10;
constexpr u32 SETTLE_TICKS = 60 * KCLOCK_TICKS_PER_S;

using nvsession::end_and_wait_for_flash;
using nvsession::session_when_loaded;

void write_every_item(u8 seed) {
    for (u32 item = 0; item < NV_ITEM_COUNT; ++item) {
        std::vector<u8> v(nv_item_length(item));
        for (u32 i = 0; i < v.size(); ++i) {
            v[i] = static_cast<u8>(item * 31 + i * 7 + seed);
        }
        nv_write(item, v.data(), static_cast<u32>(v.size()));
    }
}

// Every item valid: the full image of about 34 KB.
int fill_every_item() {
    session_when_loaded();
    write_every_item(1);
    end_and_wait_for_flash();
    kthread_delay(SETTLE_TICKS);
    return 0;
}

u32 pages_written() {
    LbmStats s{};
    lbm_stats(&s);
    return s.pages_written;
}

// The boot's result: pages written | word programs << 12.
int measure(void (*change)(u32 round), u32 rounds) {
    session_when_loaded();
    nv_end(nullptr);
    kthread_delay(SETTLE_TICKS);
    cfi_flash_model_clear_counts();
    const u32 pages_before = pages_written();
    for (u32 round = 0; round < rounds; ++round) {
        session_when_loaded();
        change(round);
        end_and_wait_for_flash();
    }
    return static_cast<int>((pages_written() - pages_before) | cfi_flash_model_programs() << 12);
}

// Set by the parent before each boot, so that every boot writes values the store does not hold.
u32 g_boot;

void change_item_44(u32 round) {
    const u8 v = static_cast<u8>(g_boot * CHANGES_PER_BOOT + round + 2);
    nv_write(44, &v, 1);
}
void change_every_item(u32) { write_every_item(static_cast<u8>(g_boot + 2)); }

int single_item_changes() { return measure(change_item_44, CHANGES_PER_BOOT); }
int whole_store_change() { return measure(change_every_item, 1); }

void report(benchmark::State &state, sim::Scenario scenario, u32 changes_per_boot) {
    sim::Board board;
    if (board.boot(fill_every_item).ended != sim::Ended::RETURNED) {
        state.SkipWithError("filling the store failed");
        return;
    }
    double pages = 0;
    double programs = 0;
    double saves = 0;
    for (auto _ : state) {
        ++g_boot;
        const sim::Boot b = board.boot(scenario);
        if (b.ended != sim::Ended::RETURNED) {
            state.SkipWithError("the measuring boot failed");
            return;
        }
        pages += b.code & 0xFFF;
        programs += b.code >> 12;
        saves += changes_per_boot;
    }
    state.counters["pages_per_save"] = pages / saves;
    state.counters["flash_programs_per_save"] = programs / saves;
}

// One item of a full store changed per save (item 44, in the middle of the image).
void BM_NvSingleItemChange(benchmark::State &state) {
    report(state, single_item_changes, CHANGES_PER_BOOT);
}
BENCHMARK(BM_NvSingleItemChange)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every item of a full store changed in one save: the whole image.
void BM_NvWholeStoreChange(benchmark::State &state) { report(state, whole_store_change, 1); }
BENCHMARK(BM_NvWholeStoreChange)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
