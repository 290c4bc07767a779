// bench/otap_backup_bench.cpp: the database backup engine in virtual time against the flash
// model's timings: the backup of volumes 3, 0, 1 and 2 into "ru/b/" and their restore, with
// every block of every volume in use (the largest backup there can be: 1,236 blocks) and with
// the default configuration's volumes. The activation engine's guard allows 240 s for a whole run.
// Each measurement is one boot of the firmware under the supervisor; the figures come from the
// booted child through shared memory.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "otap/activation/otap_backup.h"
#include "otap/activation/otap_switch.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/lbm.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

struct Figures {
    u64 backup_us;
    u64 restore_us;
    u32 blocks;
};
Figures *figures() {
    static Figures *f = static_cast<Figures *>(mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return f;
}
Figures *const g_figures_at_start = figures();

// Fills every block of volume n in one transaction (DATABASE task).
struct Fill {
    u32 volume;
    u32 next;
    LbmRequest request;
    LbmVersion *version;
    KSem done;
};
Fill g_fill;
void fill_next();
void fill_buffer(int, LbmBuffer *buffer, void *) {
    std::memset(lbm_buffer_data(buffer), static_cast<int>(g_fill.next & 0xFF), LBM_BLOCK_BYTES);
    lbm_buffer_release(&buffer);
    ++g_fill.next;
    fill_next();
}
void fill_next() {
    if (g_fill.next < lbm_volume_blocks(g_fill.volume)) {
        lbm_get_buffer(g_fill.version, g_fill.next, nullptr, fill_buffer);
        return;
    }
    lbm_commit(g_fill.version, [](void *) { ksem_post(&g_fill.done); }, nullptr);
    lbm_handle_release(&g_fill.version);
}
void fill_volume(u32 n) {
    g_fill.volume = n;
    g_fill.next = 0;
    g_fill.request = LbmRequest{nullptr, nullptr, n, [](LbmRequest *, int, LbmVersion *v) {
                                    g_fill.version = v;
                                    fill_next();
                                }};
    ksem_init(&g_fill.done, 0);
    msg_post_call(TASK_DATABASE, [](void *) { lbm_submit_request(&g_fill.request); });
    ksem_wait(&g_fill.done);
}

KSem g_done;
bool g_ok;
bool g_started;
u64 timed(bool (*start)(OtapBackupDone)) {
    ksem_init(&g_done, 0);
    static bool (*s_start)(OtapBackupDone);
    s_start = start;
    const u64 t = sys_time_us();
    otaptest::in_fs_client([] {
        g_started = s_start([](bool ok) {
            g_ok = ok;
            ksem_post(&g_done);
        });
    });
    if (!g_started) {
        return 0;
    }
    ksem_wait(&g_done);
    return g_ok ? sys_time_us() - t : 0;
}

int run(bool full) {
    fsclient::wait_ready();
    while (otap_start_inhibited()) {
        task_sleep_ms(50);
    }
    if (full) {
        for (u32 n = 0; n < OTAP_BACKUP_VOLUMES; ++n) {
            fill_volume(n);
        }
    }
    u32 blocks = 0;
    for (u32 n = 0; n < OTAP_BACKUP_VOLUMES; ++n) {
        LbmVersion *v = lbm_open_volume(n);
        for (u32 b = 0; b < lbm_volume_blocks(n); ++b) {
            blocks += lbm_block_present(v, b) != 0 ? 1 : 0;
        }
        lbm_handle_release(&v);
    }
    figures()->blocks = blocks;
    figures()->backup_us = timed(otap_backup_start);
    figures()->restore_us = timed(otap_restore_start);
    return figures()->backup_us != 0 && figures()->restore_us != 0 ? 0 : 1;
}
int run_full() { return run(true); }
int run_default() { return run(false); }

void bench(benchmark::State &state, sim::Scenario scenario) {
    for (auto _ : state) {
        sim::Board board;
        codeplug::program(board, codeplug::default_images());
        const sim::Boot b = board.boot(scenario);
        if (b.ended != sim::Ended::RETURNED || b.code != 0) {
            state.SkipWithError("the run failed");
            return;
        }
    }
    state.counters["blocks"] = figures()->blocks;
    state.counters["backup_s"] = static_cast<double>(figures()->backup_us) / 1e6;
    state.counters["restore_s"] = static_cast<double>(figures()->restore_us) / 1e6;
    state.counters["guard_s"] = 240;
}

void BM_BackupRestoreDefault(benchmark::State &state) { bench(state, run_default); }
void BM_BackupRestoreFullVolumes(benchmark::State &state) { bench(state, run_full); }
BENCHMARK(BM_BackupRestoreDefault)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupRestoreFullVolumes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
