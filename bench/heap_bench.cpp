// bench/heap_bench.cpp: the checked heap's allocate and free with the quarantine in its steady
// state, where every free also returns (and checks) at least one old block.
#include <benchmark/benchmark.h>

#include <array>

#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "hooks/heap.h"

namespace {

// A kernel, an empty heap, and a quarantine past its mark.
struct BenchHeap {
    BenchHeap() {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        MemHeapStats s{};
        while (!s.steady) {
            mem_free(mem_alloc(640));
            mem_heap_stats(&s);
        }
    }
    ~BenchHeap() { kernel_shutdown(); }
};

// One size per run: allocate, free.
void BM_HeapAllocFree(benchmark::State &state) {
    BenchHeap heap;
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = mem_alloc(size);
        benchmark::DoNotOptimize(p);
        mem_free(p);
    }
    MemHeapStats s{};
    mem_heap_stats(&s);
    state.counters["quarantine_blocks"] = s.quarantine_blocks;
    state.counters["quarantine_bytes"] = s.quarantine_bytes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_HeapAllocFree)->Arg(24)->Arg(64)->Arg(160)->Arg(640);

// Sizes from 24 to 640 bytes with 64 blocks live at a time: each step frees the oldest of them
// and allocates a new one.
void BM_HeapMixedLive64(benchmark::State &state) {
    BenchHeap heap;
    std::array<void *, 64> live{};
    u32 next_size = 0;
    auto size_of = [&next_size]() {
        next_size = (next_size + 157) % 617;
        return size_t{24} + next_size;
    };
    for (void *&p : live) {
        p = mem_alloc(size_of());
    }
    size_t slot = 0;
    for (auto _ : state) {
        mem_free(live[slot]);
        live[slot] = mem_alloc(size_of());
        benchmark::DoNotOptimize(live[slot]);
        slot = (slot + 1) % live.size();
    }
    for (void *p : live) {
        mem_free(p);
    }
    LibcHeapStats ls{};
    libc_heap_stats(&ls);
    state.counters["libc_free_blocks"] = static_cast<double>(ls.free_blocks);
}
BENCHMARK(BM_HeapMixedLive64);

}  // namespace
