// bench/task_bench.cpp: deferred calls between two tasks. CP (6) and PERS (11) pass a call back
// and forth, each call posting the next to the other task, with the payload inline (16 bytes or
// fewer, in the mailbox slot) or on the checked heap (more than 16 bytes). Each iteration runs a
// round of ROUND calls; the rate counted is calls per wall second.
//
// The two tasks are built once per process, as on the board: an init hook runs once (PERS's
// creates the network-device registry, which would outlive a second kernel's heap).
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/kernel/kernel.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 ROUND = 1000;
u32 g_payload_bytes;

void ignore(TaskMessage *) {}

// Passes the call on to the other task until the count in the payload's first word runs out.
void pass_on(void *payload) {
    u32 left = 0;
    std::memcpy(&left, payload, sizeof left);
    if (left == 0) {
        return;
    }
    --left;
    const u32 to = task_current() == TASK_CP ? TASK_PERS : TASK_CP;
    void *next = msg_alloc_call(to, pass_on, g_payload_bytes);
    std::memcpy(next, &left, sizeof left);
    msg_post(to);
}

// The kernel with the timer-1 tick, the clock, the heap and the two tasks running: built at the
// first use and kept until the process ends.
void bench_tasks_up() {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    boot_ladder_up(BootRung::TASKS);
    for (u32 task : {TASK_CP, TASK_PERS}) {
        task_create(task, ignore);
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
}

void BM_DeferredCallPingPong(benchmark::State &state) {
    bench_tasks_up();
    g_payload_bytes = static_cast<u32>(state.range(0));
    for (auto _ : state) {
        void *p = msg_alloc_call(TASK_CP, pass_on, g_payload_bytes);
        const u32 left = ROUND - 1;
        std::memcpy(p, &left, sizeof left);
        msg_post(TASK_CP);
        kernel_run_until_blocked();
    }
    MemHeapStats heap{};
    mem_heap_stats(&heap);
    state.counters["calls_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * ROUND), benchmark::Counter::kIsRate);
    state.counters["heap_payload"] = g_payload_bytes > MSG_INLINE_MAX ? 1 : 0;
    state.counters["live_blocks_after"] = heap.live_blocks;
}
// The rate is per wall second.
BENCHMARK(BM_DeferredCallPingPong)
    ->ArgName("payload_bytes")
    ->Arg(8)
    ->Arg(16)
    ->Arg(17)
    ->Arg(64)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
