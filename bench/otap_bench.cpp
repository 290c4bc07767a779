// bench/otap_bench.cpp: over-the-air file reception in virtual time on a programmed radio, the
// server played on the far side of the host link (bearer MTU 1500, 1,465 data bytes a block):
// blocks received per second from the offer to the radio's Done, and flash programs per received
// block (the partial file's block writes and the progress records). Each measurement is one boot
// under the supervisor; the figures come from the booted child through shared memory.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include "platform/hw/cfi_flash_model.h"
#include "tests/otap/otap_far_side.h"

namespace {

using namespace otapfar;

constexpr u32 BLOCKS = 64;
constexpr u32 BLOCK_BYTES = 1465;
constexpr u32 SUFI = 0xBE1C0001;

struct Figures {
    u64 elapsed_ms;
    u32 programs;
    u32 done;
};
Figures *figures() {
    static Figures *f = static_cast<Figures *>(mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return f;
}
Figures *const g_figures_at_start = figures();

int receive_file() {
    if (int line = registered()) {
        return line;
    }
    const Bytes file = manifest_file(SUFI, BLOCKS * BLOCK_BYTES - 24);
    cfi_flash_model_clear_counts();
    const u64 start = sys_time_ms();
    send(put_file(SUFI, true, BLOCK_BYTES, BLOCKS, 1, 1));
    wait_ms(20);
    for (u32 b = 0; b < BLOCKS; ++b) {
        send(data_pdu(SUFI, b, &file[b * BLOCK_BYTES], BLOCK_BYTES));
        wait_ms(10);
    }
    u32 ns = 2;
    // Polls with a window of 0 s every 100 ms until the radio answers Done.
    while (count_of([](const Bytes &d) { return is_control(d, 2, SUFI); }) == 0 && ns < 200) {
        send(put_file(SUFI, true, BLOCK_BYTES, BLOCKS, static_cast<u8>(ns++ & 0x3F), 0));
        wait_ms(100);
    }
    for (const Datagram &g : captured()) {
        if (is_control(g.data, 2, SUFI)) {
            figures()->elapsed_ms = g.at_ms - start;
            figures()->done = 1;
        }
    }
    figures()->programs = cfi_flash_model_programs();
    return 0;
}

void BM_OtapReceive(benchmark::State &state) {
    for (auto _ : state) {
        *figures() = Figures{};
        sim::Board board;
        board_programmed(board);
        const sim::Boot b = board.boot(receive_file);
        if (b.ended != sim::Ended::RETURNED || b.code != 0 || figures()->done == 0) {
            state.SkipWithError("the transfer did not end with Done");
            return;
        }
        state.SetIterationTime(static_cast<double>(figures()->elapsed_ms) / 1000.0);
    }
    state.counters["blocks_per_s"] =
        BLOCKS * 1000.0 / static_cast<double>(figures()->elapsed_ms != 0 ? figures()->elapsed_ms : 1);
    state.counters["flash_programs_per_block"] = static_cast<double>(figures()->programs) / BLOCKS;
}
BENCHMARK(BM_OtapReceive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
