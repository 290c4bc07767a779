// bench/radio_hour_bench.cpp: the default radio (`radio --simulated` with the default
// configuration, idle on its conventional channel) through one simulated hour. The boot's
// child measures the hour itself, from 10 s after all tasks are released: the iteration's time
// is the hour's wall time. Counters:
//   wall_s               the idle hour's wall time;
//   radio_s_per_wall_s   simulated seconds per wall second over the hour;
//   cpu_s                the CPU time the boot's process (all its threads) spent in the hour;
//   boot_wall_s          the boot's wall time up to the release of all tasks;
//   display_pushes       whole pictures the firmware pushed to the display in the hour (the
//                        controller's command frames, such as its 5 s restart, are not pictures).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/radio_bench.h"
#include "platform/hw/lcd_model.h"
#include "runtime/message.h"

namespace {

constexpr u32 HOUR_MS = 3'600'000;

// RADIO_HOURS=N runs N idle hours (a profile of the idle radio without the boot's share); the
// figures are then per hour.
u32 hours() {
    const char *h = std::getenv("RADIO_HOURS");
    const int n = h != nullptr ? std::atoi(h) : 1;
    return n >= 1 && n <= 100 ? static_cast<u32>(n) : 1;
}

struct Figures {
    double boot_wall_s;
    double hour_wall_s;
    double hour_radio_s;
    double hour_cpu_s;
    u32 display_pushes;
};
Figures *const g_at_start = radio_bench::shared_page<Figures>();

int idle_hour() {
    using namespace radio_bench;
    Figures &f = *shared_page<Figures>();
    const double boot_start = wall_s();
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    f.boot_wall_s = wall_s() - boot_start;
    delay_ms(10'000);
    const u32 pushes = lcd_model_pictures();
    const double w0 = wall_s();
    const double r0 = radio_s();
    const double c0 = cpu_s();
    const u32 n = hours();
    for (u32 h = 0; h < n; ++h) {
        delay_ms(HOUR_MS);
    }
    f.hour_cpu_s = (cpu_s() - c0) / n;
    f.hour_wall_s = (wall_s() - w0) / n;
    f.hour_radio_s = (radio_s() - r0) / n;
    f.display_pushes = (lcd_model_pictures() - pushes) / n;
    return 0;
}

void BM_RadioIdleHour(benchmark::State &state) {
    sim::Board board(radio_bench::program_options());
    if (codeplug::program(board, codeplug::default_images()).ended != sim::Ended::RETURNED) {
        state.SkipWithError("programming the configuration failed");
        return;
    }
    Figures &f = *g_at_start;
    for (auto _ : state) {
        f = Figures{};
        const sim::Boot b = board.boot(idle_hour);
        if (b.ended != sim::Ended::RETURNED) {
            state.SkipWithError(("the boot ended " + std::string(boot_end_name(b.ended))).c_str());
            return;
        }
        state.SetIterationTime(f.hour_wall_s);
    }
    state.counters["wall_s"] = f.hour_wall_s;
    state.counters["radio_s_per_wall_s"] = f.hour_radio_s / f.hour_wall_s;
    state.counters["cpu_s"] = f.hour_cpu_s;
    state.counters["boot_wall_s"] = f.boot_wall_s;
    state.counters["display_pushes"] = f.display_pushes;
}
BENCHMARK(BM_RadioIdleHour)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
