// bench/crc_bench.cpp: the CRCs in bytes per second, beside zlib's crc32 over the same buffer,
// and the UTF-8 copies.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "BaseLibrary/crc.h"
#include "BaseLibrary/text_codec.h"

namespace {

std::vector<u8> random_bytes(size_t n) {
    std::vector<u8> data(n);
    std::mt19937 rng(1);
    for (u8 &b : data) {
        b = static_cast<u8>(rng());
    }
    return data;
}

template <typename Fn>
void run_crc(benchmark::State &state, Fn fn) {
    const auto data = random_bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(data.data(), static_cast<u32>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc9(benchmark::State &s) { run_crc(s, [](const u8 *p, u32 n) { return crc_crc9(p, n, 0x1FF); }); }
void BM_Crc16(benchmark::State &s) { run_crc(s, [](const u8 *p, u32 n) { return crc_crc16_ccitt(p, n); }); }
void BM_Crc32Msb(benchmark::State &s) { run_crc(s, [](const u8 *p, u32 n) { return crc_crc32_msb(p, n); }); }
void BM_Crc32(benchmark::State &s) { run_crc(s, [](const u8 *p, u32 n) { return crc_crc32(p, n, 0); }); }
void BM_ZlibCrc32(benchmark::State &s) {
    run_crc(s, [](const u8 *p, u32 n) { return static_cast<u32>(crc32(0, p, n)); });
}

BENCHMARK(BM_Crc9)->Arg(64)->Arg(4096);
BENCHMARK(BM_Crc16)->Arg(64)->Arg(4096);
BENCHMARK(BM_Crc32Msb)->Arg(64)->Arg(4096);
BENCHMARK(BM_Crc32)->Arg(64)->Arg(4096);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096);

// A mixed text: ASCII with two-, three- and four-byte characters, 1 in 8 characters non-ASCII.
std::string mixed_text(size_t bytes) {
    static const char *const pieces[] = {"abcdefg", "\xC3\xA9", "hijklmn", "\xE2\x82\xAC",
                                         "opqrstu", "\xF0\x9F\x98\x80", "vwxyz01", "\xD0\x96"};
    std::string s;
    for (size_t i = 0; s.size() < bytes; ++i) {
        s += pieces[i % 8];
    }
    return s;
}

// The whole text fits: one copy and the zero fill.
void BM_Utf8CopyWhole(benchmark::State &state) {
    const std::string src = mixed_text(static_cast<size_t>(state.range(0)));
    std::vector<char> dst(src.size() + 16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(str_utf8_copy(dst.data(), src.data(), static_cast<u32>(src.size()),
                                               static_cast<u32>(dst.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The text does not fit: whole sequences are walked by their lead bytes up to the room.
void BM_Utf8CopyCut(benchmark::State &state) {
    const std::string src = mixed_text(static_cast<size_t>(state.range(0)) + 64);
    std::vector<char> dst(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(str_utf8_copy(dst.data(), src.data(), static_cast<u32>(src.size()),
                                               static_cast<u32>(dst.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Utf8Lcpy(benchmark::State &state) {
    const std::string src = mixed_text(static_cast<size_t>(state.range(0)) + 64);
    std::vector<char> dst(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(str_utf8_lcpy(dst.data(), src.c_str(), static_cast<u32>(dst.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Utf8CopyWhole)->Arg(64)->Arg(4096);
BENCHMARK(BM_Utf8CopyCut)->Arg(64)->Arg(4096);
BENCHMARK(BM_Utf8Lcpy)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
