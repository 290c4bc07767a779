// bench/p25rx_bench.cpp: the received-signalling path in the CP task: trunking blocks decoded and
// dispatched per second on a sustained stream (units of three TSBKs, each with a good CRC, each
// decoded, posted and handed to a subscriber of every key), and the cost of one LDU1 and one LDU2
// (the voice units of 180 ms) through the dispatcher and the link-control decoder. The DSP is
// played by the rig (tests/p25sig/p25rx_rig.h); rates are per wall second.
#include <benchmark/benchmark.h>

#include "BaseLibrary/crc.h"
#include "platform/regs/dsp_p25.h"
#include "tests/p25sig/p25rx_rig.h"

namespace {

constexpr u32 UNITS_PER_ROUND = 4;  // twelve messages wait in the CP mailbox at most
constexpr u32 TSBKS_PER_UNIT = 3;

struct Stream {
    u8 tsbk[TSBKS_PER_UNIT][18];
    u8 ldu1[18];
    u8 ldu2[18];
};

Stream make_stream() {
    Stream s{};
    // RFSS status, network status and adjacent status broadcasts; the last closes the unit.
    const u8 bodies[TSBKS_PER_UNIT][10] = {
        {0x3A, 0x00, 0x00, 0x2E, 0x94, 0x01, 0x4A, 0x20, 0xFC, 0x60},
        {0x3B, 0x00, 0x00, 0xBE, 0xE0, 0x0E, 0x94, 0x20, 0xFC, 0x60},
        {0xBC, 0x00, 0x00, 0x3E, 0x94, 0x01, 0x47, 0x20, 0x4E, 0x60},
    };
    for (u32 i = 0; i < TSBKS_PER_UNIT; ++i) {
        std::memcpy(s.tsbk[i], bodies[i], 10);
        const u16 crc = crc_crc16_ccitt(bodies[i], 10);
        s.tsbk[i][10] = static_cast<u8>(crc >> 8);
        s.tsbk[i][11] = static_cast<u8>(crc);
    }
    const u8 lc[11] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0xD2, 0xDE, 0xAD};
    std::memcpy(s.ldu1, lc, sizeof lc);
    const u8 sync[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0xDE, 0xAD};
    std::memcpy(s.ldu2, sync, sizeof sync);
    return s;
}

const Stream kStream = make_stream();

void tsbk_round(const void *) {
    for (u32 u = 0; u < UNITS_PER_ROUND; ++u) {
        p25rx_dispatch_unit(0x293, DSP_DUID_TSDU);
        for (u32 i = 0; i < TSBKS_PER_UNIT; ++i) {
            const RxBlockRecord b = p25rx_rig::block_of(kStream.tsbk[i]);
            p25rx_handle_block(&b);
        }
    }
}

void BM_TsbkDecodeAndDispatch(benchmark::State &state) {
    p25rx_rig::up_once();
    const u32 before = p25rx_rig::seen().dispatched;
    for (auto _ : state) {
        // A round's messages wait in the CP mailbox and are dispatched after it.
        p25rx_rig::in_cp(tsbk_round, nullptr);
    }
    const double tsbks = static_cast<double>(state.iterations()) * UNITS_PER_ROUND * TSBKS_PER_UNIT;
    state.counters["tsbk_per_s"] = benchmark::Counter(tsbks, benchmark::Counter::kIsRate);
    state.counters["dispatched"] = p25rx_rig::seen().dispatched - before;
}
BENCHMARK(BM_TsbkDecodeAndDispatch)->UseRealTime();

void ldu_pair(const void *) {
    p25rx_dispatch_unit(0x293, DSP_DUID_LDU1);
    RxBlockRecord b = p25rx_rig::block_of(kStream.ldu1);
    p25rx_handle_block(&b);
    p25rx_dispatch_unit(0x293, DSP_DUID_LDU2);
    b = p25rx_rig::block_of(kStream.ldu2);
    p25rx_handle_block(&b);
}

void BM_LduPairPer180ms(benchmark::State &state) {
    p25rx_rig::up_once();
    for (auto _ : state) {
        p25rx_rig::in_cp(ldu_pair, nullptr);
    }
}
BENCHMARK(BM_LduPairPer180ms)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
