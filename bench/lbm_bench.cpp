// bench/lbm_bench.cpp: the block manager under the supervisor, each measurement one boot of the
// radio in a child process.
//
// - Mount of a full region: every erase block in use and full, every logical block of every
//   volume valid (4546 pages) and the rest retired. Counted: the mount's virtual time (the scan
//   of 48 block headers and 6096 page headers through the flash driver) and the wall time of a
//   boot with it, beside the wall time of a boot with an empty region (the difference is the
//   scan's cost on the host).
// - Garbage-collection pause: a commit of one block whose page allocation first has to collect
//   a full block holding n valid pages into a free one and erase it. Counted: the commit's
//   virtual time beside that of the same commit once the space is ready, and the pages copied.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/storage/lbm_fixture.h"

namespace {

using namespace lbmtest;
using Clock = std::chrono::steady_clock;

double wall_ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// ---- mount of a full region -------------------------------------------------------------------

void craft_full_region(LbmImage &img) {
    img.format_all(0);
    u32 block = 0, page = 0;
    for (u32 volume = 0; volume < LBM_VOLUME_COUNT; ++volume) {
        for (u32 lblock = 0; lblock < lbm_volume_blocks(volume); ++lblock) {
            if (page == 0) {
                img.header(block, LBM_BLOCK_IN_USE, 0);
            }
            img.page(block, page, volume, lblock, LBM_PAGE_VALID, 1);
            if (++page == LBM_PAGES) {
                page = 0;
                ++block;
            }
        }
    }
    // Retired pages fill the rest of every block but the last, which stays free.
    for (; block + 1 < LBM_ERASE_BLOCKS; ++block, page = 0) {
        if (page == 0) {
            img.header(block, LBM_BLOCK_IN_USE, 0);
        }
        img.obsolete_pages(block, page, LBM_PAGES);
    }
}

int report_mount() {
    wait_mounted();
    shared()->after = stats();
    return 0;
}

void BM_MountFullRegion(benchmark::State &state) {
    double full_ms = 0, empty_ms = 0, virtual_ms = 0;
    for (auto _ : state) {
        sim::Board empty;
        LbmImage(empty).format_all(0);
        Clock::time_point t = Clock::now();
        empty.boot(report_mount);
        empty_ms += wall_ms(t);

        sim::Board full;
        LbmImage img(full);
        craft_full_region(img);
        t = Clock::now();
        const sim::Boot b = full.boot(report_mount);
        full_ms += wall_ms(t);
        if (b.ended != sim::Ended::RETURNED) {
            state.SkipWithError("the boot did not return");
            return;
        }
        virtual_ms += static_cast<double>(shared()->after.mount_us) / 1000.0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["mount_virtual_ms"] = virtual_ms / n;
    state.counters["boot_wall_ms_full_region"] = full_ms / n;
    state.counters["boot_wall_ms_empty_region"] = empty_ms / n;
    state.counters["scan_wall_ms"] = (full_ms - empty_ms) / n;
}
BENCHMARK(BM_MountFullRegion)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- garbage-collection pause ---------------------------------------------------------------

u32 g_valid_pages;

// Block 0 (the reference, wear 0) is full with g_valid_pages valid pages of volume 1; every other
// block is free and worn just enough that collecting block 0 scores better than taking one.
void craft_collection(LbmImage &img, u32 valid) {
    const u16 wear = static_cast<u16>((valid + 7) / 7 + 1);
    img.format_all(wear);
    img.header(0, LBM_BLOCK_IN_USE, 0);
    for (u32 p = 0; p < valid; ++p) {
        img.page(0, p, 1, p, LBM_PAGE_VALID, 1);
    }
    img.obsolete_pages(0, valid, LBM_PAGES);
}

int timed_commits() {
    settle();
    TxnSpec t;
    t.writes = {{0, 2}};
    const LbmStats before = stats();
    u64 v0 = sys_time_us();
    Clock::time_point w0 = Clock::now();
    run_txn(t);
    shared()->words[0] = static_cast<u32>(sys_time_us() - v0);
    shared()->words[1] = static_cast<u32>(wall_ms(w0) * 1000.0);
    shared()->words[4] = stats().pages_copied - before.pages_copied;
    t.writes = {{0, 3}};
    v0 = sys_time_us();
    w0 = Clock::now();
    run_txn(t);
    shared()->words[2] = static_cast<u32>(sys_time_us() - v0);
    shared()->words[3] = static_cast<u32>(wall_ms(w0) * 1000.0);
    return 0;
}

void BM_GarbageCollectionPause(benchmark::State &state) {
    g_valid_pages = static_cast<u32>(state.range(0));
    double pause_ms = 0, plain_ms = 0, pause_wall_ms = 0, plain_wall_ms = 0, copied = 0;
    for (auto _ : state) {
        sim::Board board;
        LbmImage img(board);
        craft_collection(img, g_valid_pages);
        const sim::Boot b = board.boot(timed_commits);
        if (b.ended != sim::Ended::RETURNED) {
            state.SkipWithError("the boot did not return");
            return;
        }
        pause_ms += shared()->words[0] / 1000.0;
        pause_wall_ms += shared()->words[1] / 1000.0;
        plain_ms += shared()->words[2] / 1000.0;
        plain_wall_ms += shared()->words[3] / 1000.0;
        copied += shared()->words[4];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["commit_with_gc_virtual_ms"] = pause_ms / n;
    state.counters["commit_plain_virtual_ms"] = plain_ms / n;
    state.counters["commit_with_gc_wall_ms"] = pause_wall_ms / n;
    state.counters["commit_plain_wall_ms"] = plain_wall_ms / n;
    state.counters["pages_copied"] = copied / n;
}
BENCHMARK(BM_GarbageCollectionPause)->Arg(1)->Arg(32)->Arg(96)->Iterations(3)->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
