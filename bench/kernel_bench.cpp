// bench/kernel_bench.cpp: the kernel stand-in's switch cost and how fast simulated time runs.
#include "platform/kernel/kernel.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

constexpr size_t BENCH_STACK_BYTES = KSTACK_BYTES(8 * 1024);

struct BenchThread {
    KThread thread{};
    std::vector<u8> stack = std::vector<u8>(BENCH_STACK_BYTES);
};

void start(BenchThread &t, u32 prio, KThreadEntry entry, uintptr_t arg, const char *name) {
    kthread_create(&t.thread, prio, entry, arg, name, t.stack.data(), t.stack.size());
    kthread_resume(&t.thread);
}

// Two threads bounce through two semaphores: one iteration is one round trip, two switches.
// The timed loop runs in the lower thread itself; the higher one answers at once.
struct PingPong {
    KSem ping;
    KSem pong;
    benchmark::State *state;
};

void BM_SemaphoreRoundTrip(benchmark::State &state) {
    kernel_init(KConfig{});
    PingPong pp{};
    pp.state = &state;
    ksem_init(&pp.ping, 0);
    ksem_init(&pp.pong, 0);
    BenchThread echo, driver;
    start(echo, 5, [](uintptr_t a) {
        auto *p = reinterpret_cast<PingPong *>(a);
        for (;;) {
            ksem_wait(&p->ping);
            ksem_post(&p->pong);
        }
    }, reinterpret_cast<uintptr_t>(&pp), "echo");
    start(driver, 10, [](uintptr_t a) {
        auto *p = reinterpret_cast<PingPong *>(a);
        for (auto _ : *p->state) {
            ksem_post(&p->ping);  // switches to echo and back
            ksem_wait(&p->pong);
        }
    }, reinterpret_cast<uintptr_t>(&pp), "driver");
    kernel_run_until_blocked();
    kernel_shutdown();
    state.counters["switches_per_round_trip"] = 2;
}
BENCHMARK(BM_SemaphoreRoundTrip)->UseRealTime();

// A quiet radio: 15 threads sleeping in delay loops of 1 to 15 ticks and a 10 ms periodic
// alarm, over one simulated hour.
struct Sleeper {
    BenchThread t;
    u32 period_ticks;
    u64 wakes;
};

void BM_SimulatedHour(benchmark::State &state) {
    constexpr u64 HOUR_MS = 3600 * 1000;
    u64 wakes = 0;
    u64 alarms = 0;
    for (auto _ : state) {
        kernel_init(KConfig{});
        std::array<Sleeper, 15> sleepers{};
        for (u32 i = 0; i < sleepers.size(); ++i) {
            sleepers[i].period_ticks = i + 1;
            start(sleepers[i].t, 3 + i, [](uintptr_t a) {
                auto *s = reinterpret_cast<Sleeper *>(a);
                for (;;) {
                    kthread_delay(s->period_ticks);
                    ++s->wakes;
                }
            }, reinterpret_cast<uintptr_t>(&sleepers[i]), "sleeper");
        }
        KAlarm alarm;
        kalarm_create(&alarm, [](KAlarm *, uintptr_t d) { ++*reinterpret_cast<u64 *>(d); },
                      reinterpret_cast<uintptr_t>(&alarms));
        kalarm_initialize(&alarm, kclock_ticks() + 1, 1);
        kernel_advance_ms(HOUR_MS);
        for (const Sleeper &s : sleepers) {
            wakes += s.wakes;
        }
        kernel_shutdown();
    }
    const double hours = static_cast<double>(state.iterations());
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(3600.0 * hours, benchmark::Counter::kIsRate);
    state.counters["thread_wakes_per_hour"] = static_cast<double>(wakes) / hours;
    state.counters["alarms_per_hour"] = static_cast<double>(alarms) / hours;
}
BENCHMARK(BM_SimulatedHour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
