// bench/fs_bench.cpp: the file system in virtual time. Write and read throughput of a 64 KB file
// (one write request, completed once on flash; one fs_read), beside the raw flash model's program
// rate over the same 64 KB (flash_program of an erased block, in the calling thread); and the
// start-up check of a full volume (every quota class at its limit: 3,168 blocks in files), with the mount before it. Each
// measurement is one boot of the firmware under the supervisor; the figures come from the booted
// child through shared memory.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "tests/storage/fs_fixture.h"

namespace {

using namespace fstest;

constexpr u32 FILE_BYTES = 64 * 1024;

struct Figures {
    u64 write_us;
    u64 read_us;
    u64 raw_program_us;
    u64 mount_us;
    u64 check_us;
    u64 wait_us;
    u32 write_programs;
    u32 raw_programs;
};
Figures *figures() {
    static Figures *f = static_cast<Figures *>(mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return f;
}
Figures *const g_figures_at_start = figures();

int file_throughput() {
    FS_REQUIRE(flush() == 0);
    task_sleep_ms(3000);
    const auto data = pattern(FILE_BYTES, 1);
    FileHandle *h = nullptr;
    FS_REQUIRE(create("bench", 0, &h) == FS_DONE);
    cfi_flash_model_clear_counts();
    u64 t = sys_time_us();
    FS_REQUIRE(write(h, 0, data.data(), FILE_BYTES) == FS_DONE);
    figures()->write_us = sys_time_us() - t;
    figures()->write_programs = cfi_flash_model_programs();
    std::vector<u8> back(FILE_BYTES);
    t = sys_time_us();
    fs_read(h, 0, FILE_BYTES, back.data());
    figures()->read_us = sys_time_us() - t;
    FS_REQUIRE(back == data);
    fs_close(&h);
    FS_REQUIRE(remove_file("bench") == FS_DONE);
    return 0;
}

// The OTAP region's block 0 (no user in these boots): erased, then 64 KB programmed.
int raw_program_rate() {
    FS_REQUIRE(flush() == 0);
    const auto data = pattern(FILE_BYTES - 4, 2);
    FS_REQUIRE(flash_erase_block(FLASH_REGION_OTAP, 0) == 1);
    cfi_flash_model_clear_counts();
    const u64 t = sys_time_us();
    FS_REQUIRE(flash_program(FLASH_REGION_OTAP, 0, 0, FILE_BYTES - 4, data.data()) == 1);
    figures()->raw_program_us = sys_time_us() - t;
    figures()->raw_programs = cfi_flash_model_programs();
    return 0;
}

// Each quota class filled to its limit: big files first, then one-block files until refused.
int fill_volume() {
    FS_REQUIRE(flush() == 0);
    const struct {
        const char *prefix;
        u32 big_files;
    } classes[] = {{"ru/", 19}, {"", 5}};
    for (const auto &c : classes) {
        for (u32 i = 0; i < c.big_files; ++i) {
            const std::string name = std::string(c.prefix) + "f" + std::to_string(i);
            FS_REQUIRE(create(name.c_str(), 128 * 512) == FS_DONE);
        }
        for (u32 i = 0; i < 1000; ++i) {
            const std::string name = std::string(c.prefix) + "s" + std::to_string(i);
            if (create(name.c_str(), 100) != FS_DONE) {
                break;
            }
        }
    }
    FsStats st{};
    fs_stats(&st);
    task_sleep_ms(3000);
    return static_cast<int>(st.free_blocks);
}

int mount_full() {
    FS_REQUIRE(flush() == 0);
    FsTaskStats s{};
    fs_task_stats(&s);
    figures()->mount_us = s.mount_us;
    figures()->check_us = s.start_work_us;
    figures()->wait_us = s.start_wait_us;
    return 0;
}

void BM_FsFile64K(benchmark::State &state) {
    for (auto _ : state) {
        sim::Board board;
        if (board.boot(file_throughput).code != 0 || board.boot(raw_program_rate).code != 0) {
            state.SkipWithError("a measuring boot failed");
            return;
        }
    }
    const Figures &f = *figures();
    const double kb = FILE_BYTES / 1024.0;
    state.counters["fs_write_KB_per_s"] = kb / (f.write_us / 1e6);
    state.counters["fs_read_KB_per_s"] = kb / (f.read_us / 1e6);
    state.counters["raw_program_KB_per_s"] = kb / (f.raw_program_us / 1e6);
    state.counters["fs_write_word_programs"] = f.write_programs;
    state.counters["raw_word_programs"] = f.raw_programs;
    // The flash model charges no time for reads: a read takes no virtual time unless a tick
    // passes meanwhile.
    std::printf("64 KB file: write %.1f ms (%.1f KB/s, %u word programs), read %.2f ms (%.1f KB/s); "
                "raw flash program of 64 KB %.1f ms (%.1f KB/s, %u word programs)\n",
                f.write_us / 1e3, kb / (f.write_us / 1e6), f.write_programs, f.read_us / 1e3,
                kb / (f.read_us / 1e6), f.raw_program_us / 1e3, kb / (f.raw_program_us / 1e6),
                f.raw_programs);
}
BENCHMARK(BM_FsFile64K)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FsMountFullVolume(benchmark::State &state) {
    for (auto _ : state) {
        sim::Board board;
        const sim::Boot fill = board.boot(fill_volume);
        if (fill.ended != sim::Ended::RETURNED || board.boot(mount_full).code != 0) {
            state.SkipWithError("a measuring boot failed");
            return;
        }
        state.counters["free_blocks"] = fill.code;
    }
    const Figures &f = *figures();
    state.counters["mount_us"] = static_cast<double>(f.mount_us);
    state.counters["check_ms"] = f.check_us / 1e3;
    std::printf("full volume: mount %.3f ms, start-up check %.1f ms after a wait of %.1f ms for "
                "volume 6\n", f.mount_us / 1e3, f.check_us / 1e3, f.wait_us / 1e3);
}
BENCHMARK(BM_FsMountFullVolume)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same check on an empty volume: what the check costs beyond its fixed part.
int formatted_only() { return flush() == 0 ? 0 : 1; }
void BM_FsMountEmptyVolume(benchmark::State &state) {
    for (auto _ : state) {
        sim::Board board;
        if (board.boot(formatted_only).code != 0 || board.boot(mount_full).code != 0) {
            state.SkipWithError("a measuring boot failed");
            return;
        }
    }
    const Figures &f = *figures();
    state.counters["check_ms"] = f.check_us / 1e3;
    std::printf("empty volume: mount %.3f ms, start-up check %.1f ms after a wait of %.1f ms for "
                "volume 6\n", f.mount_us / 1e3, f.check_us / 1e3, f.wait_us / 1e3);
}
BENCHMARK(BM_FsMountEmptyVolume)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
