// bench/iohi_bench.cpp: the IO_HI task's message latency under the DSP's measurement reports. The
// DSP reports every 50 ms of simulated time (opcode 1, through the DSP link's handler, which
// posts it to IO_HI, where it reaches a status observer and a signal-level monitor); each period
// also posts a probe call to IO_HI. Figures: the probe's latency from its post to its run and the
// report's own, in simulated microseconds (mean and maximum), and periods per wall second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/cfi_flash_model.h"
#include "board/gpio.h"
#include "board/iohi.h"
#include "board/spi.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/dsp_opcodes.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_sup.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/dspimage.h"
#include "storage/config_db.h"
#include "storage/flash.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 REPORT_MS = 50;
u64 g_posted_raw;
u64 g_latency_sum;
u64 g_latency_max;
u64 g_runs;
u64 g_observed;

void probe(void *) {
    const u64 latency = sys_time_raw() - g_posted_raw;
    g_latency_sum += latency;
    g_latency_max = std::max(g_latency_max, latency);
    ++g_runs;
}

void observer(u16, u32, u32, u32) { ++g_observed; }
void monitor(s16, u8, u8) {}

void bench_iohi_up() {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    // The board with the parallel flash holding the DSP image: IO_HI's start loads it.
    boot_ladder_up(BootRung::BOARD);
    static std::vector<u8> backing(CFI_FLASH_BACKING_BYTES, 0);
    cfi_flash_model_format(backing.data(), backing.size(), 0x1234);
    dspimage::write({backing.data(), CFI_FLASH_BYTES}, dspimage::Variant::LARGE);
    cfi_flash_model_attach(backing.data(), backing.size());
    flash_init();
    board_supply_init();
    db_init(true);
    static KThread spi_thread;
    static u8 spi_stack[16 * 1024];
    kthread_create(&spi_thread, 10, [](uintptr_t) { spi_init(); }, 0, "spi init", spi_stack,
                   sizeof spi_stack);
    kthread_resume(&spi_thread);
    kernel_run_until_blocked();
    task_create(TASK_IO_HI, iohi_message_handler);
    task_resume(TASK_IO_HI);
    for (u32 ms = 0; ms < 5000; ++ms) {
        kernel_advance_ms(1);  // the DSP's download and start
    }
    task_release(TASK_IO_HI);
    kernel_run_until_blocked();
    rf_meas_register();
    rf_meas_set_frequency(851'012'500);
    rf_status_observer_set(observer, 0, 1, 1);
    rf_mon_add(-1000, -1100, 851'012'500, 1000, 1000, 0, monitor);
    kernel_run_until_blocked();
}

void BM_IoHiLatencyUnderReports(benchmark::State &state) {
    bench_iohi_up();
    g_latency_sum = g_latency_max = g_runs = g_observed = 0;
    u8 record[4];
    s16 level = -955;
    for (auto _ : state) {
        be16_put(record, 1);
        be16_put(record + 2, static_cast<u16>(level));
        level = static_cast<s16>(level == -955 ? -1120 : -955);
        dsp_opcode_handle(1, record, sizeof record);  // as the DSP link's DSR does
        g_posted_raw = sys_time_raw();
        msg_post_call(TASK_IO_HI, probe);
        kernel_run_until_blocked();
        kernel_advance_ms(REPORT_MS);
    }
    const double runs = static_cast<double>(std::max<u64>(g_runs, 1));
    state.counters["probe_latency_us_mean"] =
        static_cast<double>(g_latency_sum) * 1e6 / SYS_RAW_PER_S / runs;
    state.counters["probe_latency_us_max"] = static_cast<double>(g_latency_max) * 1e6 / SYS_RAW_PER_S;
    state.counters["reports_observed"] = static_cast<double>(g_observed);
    state.counters["periods_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IoHiLatencyUnderReports)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
