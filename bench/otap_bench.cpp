// bench/otap_bench.cpp: over-the-air file reception in virtual time on a programmed radio, the
// server played on the far side of the host link (bearer MTU 1500, 1,465 data bytes a block):
// blocks received per second from the offer to the radio's Done, and flash programs per received
// block (the partial file's block writes and the progress records). And the install of a
// "BZDIFF40" patch into the staging application image: new-image bytes per second of the
// radio's time and of the host's, and the steps (one message each) it took. Each measurement is
// one boot under the supervisor; the figures come from the booted child through shared memory.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <zlib.h>

#include <chrono>

#include "otap/install/otap_update.h"
#include "otap/transfer/otap_files.h"
#include "platform/regs/bank_ctl.h"
#include "tests/storage/fs_client_helpers.h"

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

// ---- Patch install ------------------------------------------------------------------------------

constexpr u32 PATCH_SUFI = 0xBE1C0002;
constexpr u32 NEW_BYTES = 256 * 1024;

void offt(Bytes &out, u32 v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(i < 4 ? static_cast<u8>(v >> (8 * i)) : 0);
    }
}
Bytes deflated(const Bytes &data) {
    uLongf n = compressBound(data.size());
    Bytes out(n);
    compress2(out.data(), &n, data.data(), data.size(), 6);
    out.resize(n);
    return out;
}

// An update file of one patch: 64 triples, each adding 3 KB over the old image (a sparse diff,
// as for code that moved) and 1 KB of new bytes.
Bytes patch_update_file() {
    Bytes control, diff, extra;
    for (u32 t = 0; t < 64; ++t) {
        offt(control, 3072);
        offt(control, 1024);
        offt(control, 0);
        for (u32 i = 0; i < 3072; ++i) {
            diff.push_back(i % 97 == 0 ? static_cast<u8>(t + i) : 0);
        }
        for (u32 i = 0; i < 1024; ++i) {
            extra.push_back(static_cast<u8>(i * 31 + t));
        }
    }
    const Bytes c = deflated(control), d = deflated(diff), e = deflated(extra);
    Bytes patch = {'B', 'Z', 'D', 'I', 'F', 'F', '4', '0'};
    offt(patch, static_cast<u32>(c.size()));
    offt(patch, static_cast<u32>(d.size()));
    offt(patch, NEW_BYTES);
    for (const Bytes *b : {&c, &d, &e}) {
        patch.insert(patch.end(), b->begin(), b->end());
    }
    otaptest::FileSpec f;
    f.sufi = PATCH_SUFI;
    f.format = 0;
    f.data = {0, OTAP_METHOD_BZDIFF, 1, 0, 0, 0, 0};
    f.data.insert(f.data.end(), patch.begin(), patch.end());
    return otaptest::build_file(f);
}

struct PatchFigures {
    u64 virtual_ms;
    u64 host_us;
    u32 ok;
};
PatchFigures *patch_figures() {
    static PatchFigures *f = static_cast<PatchFigures *>(mmap(
        nullptr, sizeof(PatchFigures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return f;
}
PatchFigures *const g_patch_figures_at_start = patch_figures();

Bytes g_patch_file;
KSem g_patch_done;

int install_patch() {
    fsclient::wait_ready();
    char path[OTAP_PATH_BYTES];
    otap_transfer_path(PATCH_SUFI, path, sizeof path);
    if (fsclient::write_file(path, g_patch_file.data(), static_cast<u32>(g_patch_file.size())) !=
        FS_DONE) {
        return __LINE__;
    }
    ksem_init(&g_patch_done, 0);
    const u64 start = sys_time_ms();
    const auto host_start = std::chrono::steady_clock::now();
    otaptest::in_fs_client([] {
        char name[OTAP_PATH_BYTES];
        otap_transfer_path(PATCH_SUFI, name, sizeof name);
        if (otap_update_apply(name, [](u32 ok) {
                patch_figures()->ok = ok;
                ksem_post(&g_patch_done);
            }) == 0) {
            ksem_post(&g_patch_done);
        }
    });
    ksem_wait(&g_patch_done);
    patch_figures()->virtual_ms = sys_time_ms() - start;
    patch_figures()->host_us = static_cast<u64>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                    std::chrono::steady_clock::now() - host_start)
                                                    .count());
    return 0;
}

void BM_OtapPatchInstall(benchmark::State &state) {
    g_patch_file = patch_update_file();
    for (auto _ : state) {
        *patch_figures() = PatchFigures{};
        sim::Board board;
        const sim::Boot b = board.boot(install_patch);
        if (b.ended != sim::Ended::RETURNED || b.code != 0 || patch_figures()->ok == 0) {
            state.SkipWithError("the patch did not install");
            return;
        }
        state.SetIterationTime(static_cast<double>(patch_figures()->host_us) / 1e6);
    }
    const PatchFigures &f = *patch_figures();
    state.counters["new_bytes_per_s_radio_time"] =
        NEW_BYTES * 1000.0 / static_cast<double>(f.virtual_ms != 0 ? f.virtual_ms : 1);
    state.counters["new_bytes_per_s_host"] =
        NEW_BYTES * 1e6 / static_cast<double>(f.host_us != 0 ? f.host_us : 1);
    state.counters["steps"] = 64.0 * (1 + 3072 / 128 + 1024 / 128);
    state.counters["patch_bytes"] = static_cast<double>(g_patch_file.size());
}
BENCHMARK(BM_OtapPatchInstall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
