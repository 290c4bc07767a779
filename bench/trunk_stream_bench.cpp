// bench/trunk_stream_bench.cpp: a control channel's sustained stream as the CP task meets it: the
// cycle a site broadcasts (network, identifier, RFSS, system service, adjacent and secondary
// channel broadcasts), three TSBKs to a unit, 39 TSBKs to a second of air (13 units of 75 ms),
// each decoded, posted and handed to eight subscribers of every key (the trunking listeners, the
// request queue's answers, the services and call machines of a busy radio). Counters:
//   s_per_tsbk            wall time per TSBK through decoding and dispatch;
//   heap_allocs_per_tsbk  checked-heap allocations per TSBK (frees counted by the quarantine,
//                         plus the change of live blocks);
//   cp_mailbox_peak_units the CP mailbox's most units ever in use, against its size.
// The blocks come from the air simulator's site encoder, so the bench reads what the air sends.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "hooks/heap.h"
#include "platform/regs/dsp_p25.h"
#include "runtime/mailbox.h"
#include "sim/air/site.h"
#include "tests/p25sig/p25rx_rig.h"

namespace {

constexpr u32 UNITS_PER_SECOND = 13;
constexpr u32 TSBKS_PER_UNIT = 3;
constexpr u32 FAN_OUT = 8;

struct Cycle {
    std::vector<std::array<u8, 18>> tsbks;
};

Cycle make_cycle() {
    using namespace sim::air;
    AirSite a;
    AirSite b = a;
    b.site = 2;
    b.channel = 40;
    AirSite c = a;
    c.site = 3;
    c.channel = 80;
    Cycle out;
    for (const AirTsbk &t : site_cycle({a, b, c}, 0)) {
        std::array<u8, 18> block{};
        std::memcpy(block.data(), t.data(), t.size());
        out.tsbks.push_back(block);
    }
    return out;
}

const Cycle kCycle = make_cycle();
u32 g_position = 0;

// One TSDU as the DSP hands it over: the unit, then its three blocks; the messages they post wait
// in the CP mailbox until the unit is done (the next unit comes 75 ms later on the air).
void one_unit(const void *) {
    p25rx_dispatch_unit(0x293, DSP_DUID_TSDU);
    for (u32 i = 0; i < TSBKS_PER_UNIT; ++i) {
        const RxBlockRecord b =
            p25rx_rig::block_of(kCycle.tsbks[g_position++ % kCycle.tsbks.size()].data());
        p25rx_handle_block(&b);
    }
}

void one_second(void) {
    for (u32 u = 0; u < UNITS_PER_SECOND; ++u) {
        p25rx_rig::in_cp(one_unit, nullptr);
    }
}

void fan_out_once() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    msg_post_call(TASK_CP, [](void *) {
        for (u32 i = 1; i < FAN_OUT; ++i) {  // the rig registers the first
            sig_register_handler(p25rx_rig::subscriber, SIG_KEY_ALL, sig_alloc_user());
        }
    });
    kernel_run_until_blocked();
}

u32 heap_events(void) {
    MemHeapStats s;
    mem_heap_stats(&s);
    return s.quarantine_blocks + s.live_blocks;
}

void BM_ControlChannelSecond(benchmark::State &state) {
    p25rx_rig::up_once();
    fan_out_once();
    // Allocations: a few seconds of stream while the quarantine still keeps every free.
    static double allocs_per_tsbk = -2.0;  // measured on the first run only
    if (allocs_per_tsbk == -2.0) {
        allocs_per_tsbk = -1.0;
        constexpr u32 WINDOW_S = 4;
        const u32 heap_before = heap_events();
        for (u32 i = 0; i < WINDOW_S; ++i) {
            one_second();
        }
        MemHeapStats s;
        mem_heap_stats(&s);
        if (!s.steady) {
            allocs_per_tsbk = static_cast<double>(heap_events() - heap_before) /
                              (WINDOW_S * UNITS_PER_SECOND * TSBKS_PER_UNIT);
        }
    }
    const u32 dispatched_before = p25rx_rig::seen().dispatched;
    u64 seconds = 0;
    for (auto _ : state) {
        one_second();
        ++seconds;
    }
    const double tsbks = static_cast<double>(seconds) * UNITS_PER_SECOND * TSBKS_PER_UNIT;
    state.counters["s_per_tsbk"] = benchmark::Counter(
        tsbks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_allocs_per_tsbk"] = allocs_per_tsbk;  // -1: the quarantine turned over
    const Mailbox *cp = task_mailbox(TASK_CP);
    state.counters["cp_mailbox_peak_units"] = cp->high_water;
    state.counters["cp_mailbox_units"] = cp->size;
    state.counters["dispatched_per_tsbk"] =
        static_cast<double>(p25rx_rig::seen().dispatched - dispatched_before) / tsbks;
}
BENCHMARK(BM_ControlChannelSecond)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
