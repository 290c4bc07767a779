// bench/llc_bench.cpp: the CPU cost of the link control's sending side for one 1,500-octet
// datagram: its three fragments (512, 512 and 476 octets) laid out as unconfirmed and as
// confirmed PDUs, with every header, block and packet CRC, and the blocks copied out as call
// control's transmitter copies them. The counter air_ms is the datagram's modelled time on the
// air: the air model's time of a header or block for each header and block the three PDUs take
// (no preamble, no acknowledgements).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hooks/heap.h"
#include "net/llc_pdu.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "sim/air/air_encode.h"

namespace {

void start_once() {
    static bool started = false;
    if (!started) {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        started = true;
    }
}

void send_datagram(benchmark::State &state, u32 kind) {
    start_once();
    constexpr u32 kOctets = 1500;
    std::vector<u16> words(kOctets);
    for (u32 i = 0; i < kOctets; ++i) {
        words[i] = static_cast<u8>(i * 7);
    }
    const LlcPduContext ctx{0x2718, 0};
    const u32 size = kind == LLC_PDU_CONFIRMED ? LLC_CONFIRMED_OCTETS : LLC_UNCONFIRMED_OCTETS;
    u8 out[LLC_CONFIRMED_OCTETS];
    u64 air_ns = 0;
    for (auto _ : state) {
        air_ns = 0;
        for (u32 at = 0, index = 0; at < kOctets; at += 512, ++index) {
            LlcTxJob job{};
            job.kind = kind;
            job.sap = 4;
            job.length = static_cast<u16>(std::min<u32>(512, kOctets - at));
            job.data = words.data() + at;
            job.fsnf = static_cast<u16>(index + (at + 512 >= kOctets ? 8 : 0));
            LlcTxPdu pdu{};
            llc_pdu_layout(&job, &ctx, &pdu);
            air_ns += (1 + u64{pdu.blocks}) * sim::air::AIR_PDU_BLOCK_NS;
            for (u32 b = 0; b < pdu.blocks; ++b) {
                std::memcpy(out, pdu.block_buffer + b * LLC_BLOCK_BYTES + 1, size);
                benchmark::DoNotOptimize(out);
            }
            mem_free(pdu.block_buffer);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOctets);
    state.counters["air_ms"] = static_cast<double>(air_ns) / 1e6;
}

void BM_LlcDatagramUnconfirmed(benchmark::State &s) { send_datagram(s, LLC_PDU_UNCONFIRMED); }
void BM_LlcDatagramConfirmed(benchmark::State &s) { send_datagram(s, LLC_PDU_CONFIRMED); }

}  // namespace

BENCHMARK(BM_LlcDatagramUnconfirmed);
BENCHMARK(BM_LlcDatagramConfirmed);
BENCHMARK_MAIN();
