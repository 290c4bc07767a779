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

// A busy radio: fifteen threads wake every 50 ms (5 ticks) and make three message round trips
// each with a server of higher priority. A request goes into the server's queue (a ring under
// the scheduler lock, counted by a semaphore), the answer comes back on the caller's semaphore.
constexpr u32 BUSY_THREADS = 15;
constexpr u32 BUSY_PERIOD_TICKS = 5;
constexpr u32 BUSY_ROUND_TRIPS = 3;

struct Busy {
    KSem requests;
    std::array<KSem, BUSY_THREADS> replies;
    std::array<u32, BUSY_THREADS + 1> ring;
    u32 head;
    u32 tail;
    u64 round_trips;
};

struct BusyWorker {
    BenchThread t;
    Busy *busy;
    u32 index;
};

void busy_server(uintptr_t a) {
    auto *b = reinterpret_cast<Busy *>(a);
    for (;;) {
        ksem_wait(&b->requests);
        ksched_lock();
        const u32 from = b->ring[b->tail];
        b->tail = (b->tail + 1) % b->ring.size();
        ksched_unlock();
        ++b->round_trips;
        ksem_post(&b->replies[from]);
    }
}

void busy_worker(uintptr_t a) {
    auto *w = reinterpret_cast<BusyWorker *>(a);
    Busy *b = w->busy;
    for (;;) {
        kthread_delay(BUSY_PERIOD_TICKS);
        for (u32 k = 0; k < BUSY_ROUND_TRIPS; ++k) {
            ksched_lock();
            b->ring[b->head] = w->index;
            b->head = (b->head + 1) % b->ring.size();
            ksched_unlock();
            ksem_post(&b->requests);
            ksem_wait(&b->replies[w->index]);
        }
    }
}

void BM_BusyThreadsAt50ms(benchmark::State &state) {
    constexpr u64 SIM_MS = 10'000;
    kernel_init(KConfig{});
    Busy busy{};
    ksem_init(&busy.requests, 0);
    for (KSem &r : busy.replies) {
        ksem_init(&r, 0);
    }
    BenchThread server;
    start(server, 2, busy_server, reinterpret_cast<uintptr_t>(&busy), "server");
    std::array<BusyWorker, BUSY_THREADS> workers{};
    for (u32 i = 0; i < BUSY_THREADS; ++i) {
        workers[i].busy = &busy;
        workers[i].index = i;
        start(workers[i].t, 3 + i, busy_worker, reinterpret_cast<uintptr_t>(&workers[i]),
              "worker");
    }
    for (auto _ : state) {
        kernel_advance_ms(SIM_MS);
    }
    kernel_shutdown();
    const double sim_s = static_cast<double>(state.iterations() * SIM_MS) / 1000.0;
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(sim_s, benchmark::Counter::kIsRate);
    state.counters["round_trips_per_sim_s"] = static_cast<double>(busy.round_trips) / sim_s;
}
BENCHMARK(BM_BusyThreadsAt50ms)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
