// bench/dsp_bench.cpp: dsp_call round trips against the DSP's model in one process: host time per
// round trip (the model answering at once) and the virtual latency with its default 40 ms reply
// delay; the frames each message takes on the FIFO.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_link.h"
#include "sim/dspimage.h"
#include "storage/flash.h"
#include "tests/board/thread_runner.h"
#include "tests/support/boot_ladder.h"

namespace {

struct Rig {
    std::vector<u8> flash = std::vector<u8>(CFI_FLASH_BACKING_BYTES, 0);
    ThreadRunner threads;
    Rig() {
        boot_ladder_up(BootRung::BOARD);
        cfi_flash_model_format(flash.data(), flash.size(), 1);
        dspimage::write({flash.data(), CFI_FLASH_BYTES}, dspimage::Variant::LARGE);
        cfi_flash_model_attach(flash.data(), flash.size());
        flash_init();
        threads.run([] {
            dsp_load_image();
            dsp_mark_running();
        });
    }
    ~Rig() {
        dsp_mark_stopped();
        cfi_flash_model_detach();
        boot_ladder_down();
    }
};

void BM_DspCallRoundTrip(benchmark::State &state) {
    Rig rig;
    const u64 delay = static_cast<u64>(state.range(0)) * 1'000'000;
    dsp_model_knobs().reply_delay_ns = delay;
    const u32 calls = 50;
    u64 virtual_ns = 0;
    for (auto _ : state) {
        rig.threads.run([&] {
            const u64 t = khw_now_ns();
            for (u32 i = 0; i < calls; ++i) {
                benchmark::DoNotOptimize(dsp_send_cmd0());
            }
            virtual_ns += khw_now_ns() - t;
        }, 10, 100'000);
    }
    const double n = static_cast<double>(state.iterations()) * calls;
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["virtual_latency_us"] = static_cast<double>(virtual_ns) / n / 1e3;
}
BENCHMARK(BM_DspCallRoundTrip)->Arg(0)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_DspFramesPerMessage(benchmark::State &state) {
    Rig rig;
    u8 block[82] = {};
    const DspLinkStats before = dsp_link_stats();
    for (auto _ : state) {
        rig.threads.run([&] {
            dsp_send_cmd36(0);       // 14 bytes: one frame
            dsp_send_cmd105(block);  // 94 bytes: four frames
        });
    }
    const DspLinkStats after = dsp_link_stats();
    state.counters["frames_per_message"] =
        static_cast<double>(after.frames_sent - before.frames_sent) /
        static_cast<double>(after.messages_sent - before.messages_sent);
}
BENCHMARK(BM_DspFramesPerMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
