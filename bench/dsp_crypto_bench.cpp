// bench/dsp_crypto_bench.cpp: the DSP model's cipher jobs on the host: keystream bytes per second
// (requests of 40 bytes, AES-256 and DES) and the cost of one MAC exchange over a message of a
// given length (pieces of 32 bytes, the model recomputing the MAC of everything sent so far).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_crypto_model.h"
#include "platform/regs/dsp_crypto.h"

namespace {

void load(u16 kind, u16 algid, u32 key_len) {
    std::vector<u8> b(DSP_CRYPTO_KEY_LOAD_BYTES, 0);
    be16_put(&b[DSP_CRYPTO_KL_KIND], kind);
    be16_put(&b[DSP_CRYPTO_KL_ALGID], algid);
    for (u32 i = 0; i < key_len; ++i) {
        be16_put(&b[DSP_CRYPTO_KL_KEY_WORDS + 2 * i], static_cast<u16>(0x30 + i));
    }
    be16_put(&b[DSP_CRYPTO_KL_KEY_LENGTH], static_cast<u16>(key_len));
    DspCryptoAnswers a;
    dsp_crypto_command(DSP_CRYPTO_CMD_KEY_LOAD, b, a);
}

void BM_Keystream(benchmark::State &state) {
    dsp_crypto_reset();
    const bool aes = state.range(0) != 0;
    load(DSP_CRYPTO_KIND_KEYSTREAM, aes ? DSP_CRYPTO_ALG_AES256 : DSP_CRYPTO_ALG_DES, aes ? 32 : 8);
    std::vector<u8> rec(DSP_CRYPTO_KEYSTREAM_CMD_BYTES, 0);
    be16_put(rec.data(), DSP_CRYPTO_KEYSTREAM_SELECT);
    be16_put(rec.data() + 2, DSP_CRYPTO_PIECE);
    DspCryptoAnswers a;
    for (auto _ : state) {
        a.clear();
        dsp_crypto_command(DSP_CRYPTO_CMD_KEYSTREAM, rec, a);
        benchmark::DoNotOptimize(a);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DSP_CRYPTO_PIECE);
    state.SetLabel(aes ? "AES-256 OFB" : "DES OFB");
}
BENCHMARK(BM_Keystream)->Arg(1)->Arg(0);

void BM_MacMessage(benchmark::State &state) {
    const u32 length = static_cast<u32>(state.range(0));
    std::vector<u8> rec(DSP_CRYPTO_MAC_CMD_BYTES, 0x5A);
    DspCryptoAnswers a;
    for (auto _ : state) {
        dsp_crypto_reset();
        load(DSP_CRYPTO_KIND_MAC, DSP_CRYPTO_ALG_AES256, 32);
        for (u32 sent = 0; sent < length || sent == 0;) {
            const u16 n = static_cast<u16>(length - sent < 32 ? length - sent : 32);
            be16_put(rec.data(), n);
            a.clear();
            dsp_crypto_command(DSP_CRYPTO_CMD_MAC, rec, a);
            sent += n;
            if (n == 0) {
                break;
            }
        }
        benchmark::DoNotOptimize(a);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_MacMessage)->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
