// bench/geo_nv_bench.cpp: flash writes per hour of the geofence's zone state (NV item 57) while
// roaming: one simulated hour in which the radio's zone changes every 15 seconds (240 changes),
// then the power-down flush. The store's session and write calls are counted in place of the
// store (the firmware's calls are wrapped at link time); the figure is the writes of item 57
// per hour, against the 240 a write per change would make.
//
// The PERS task is built once per process, as on the board (its init hook runs once).
#include <benchmark/benchmark.h>

#include <cstring>

#include "features/feat_geo_state.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/support/boot_ladder.h"

namespace {

u8 g_item57[GEO_ZONE_RECORD_BYTES];
u32 g_writes57;

}  // namespace

// The store as the zone state sees it: always open, item 57 kept here, writes counted.
extern "C" bool __wrap__Z8nv_beginv(void) { return true; }
extern "C" void __wrap__Z6nv_endP12NvCompletion(NvCompletion *) {}
extern "C" void __wrap__Z8nv_writejPKvj(u32 item, const void *data, u32 length) {
    if (item == GEO_ZONE_NV_ITEM && length == sizeof g_item57) {
        std::memcpy(g_item57, data, length);
        ++g_writes57;
    }
}
extern "C" int __wrap__Z7nv_readjPvj(u32 item, void *dest, u32 length) {
    if (item == GEO_ZONE_NV_ITEM && length == sizeof g_item57) {
        std::memcpy(dest, g_item57, length);
        return 1;
    }
    std::memset(dest, 0, length);
    return 0;
}

namespace {

void ignore(TaskMessage *) {}

void up() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    boot_ladder_up(BootRung::BOARD);
    db_init(true);
    task_create(TASK_PERS, ignore);
    task_resume(TASK_PERS);
    kernel_run_until_blocked();
    task_release(TASK_PERS);
    kernel_run_until_blocked();
}

void BM_ZoneStateWritesPerHourWhileRoaming(benchmark::State &state) {
    up();
    u64 writes = 0;
    for (auto _ : state) {
        geo_state_reset_for_tests();
        g_writes57 = 0;
        for (u32 change = 0; change < 240; ++change) {
            const u16 value = static_cast<u16>(change);
            geo_zone_set(2 + change % 2, 1, &value);
            kernel_advance_ms(15000);
        }
        nvdefer_flush_all();  // the power-down
        writes += g_writes57;
    }
    state.counters["writes/hour"] =
        static_cast<double>(writes) / static_cast<double>(state.iterations());
    state.counters["changes/hour"] = 240;
}
BENCHMARK(BM_ZoneStateWritesPerHourWhileRoaming)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
