// platform/hw/dsp/dsp_crypto_test_model.cpp: the DSP's crypto self-test exchange
// (platform/regs/dsp_crypto_test.h) on nettle.
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/hmac.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_crypto_model.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/regs/dsp_crypto_test.h"

namespace {

struct Test {
    u16 direction = 0;
    u16 mode = 0;
    u16 monte_carlo = 0;
    u16 kind = 0;
    u16 cause_fail = 0;
    std::vector<u8> key;
    u8 iv[DSP_CT_IV_BYTES] = {};
    std::vector<std::vector<u8>> blocks;  // by index
    std::vector<u8> result;
    // Hash.
    u16 hash_mode = 0;
    u16 len = 0;
    u16 tlen = 0;
    std::vector<u8> message;
} g;

std::vector<u8> words(std::initializer_list<u16> w) {
    std::vector<u8> v(2 * w.size());
    size_t i = 0;
    for (u16 x : w) {
        be16_put(v.data() + 2 * i++, x);
    }
    return v;
}

std::vector<u8> byte_words(const u8 *p, u32 count, u32 length) {
    std::vector<u8> v;
    for (u32 i = 0; i < std::min(count, length); ++i) {
        v.push_back(static_cast<u8>(be16_get(p + 2 * i)));
    }
    return v;
}

// One block cipher over the key: AES (16 or 32 bytes) or triple DES (24 bytes; 8 as K1=K2=K3).
struct Cipher {
    bool aes = false;
    u32 block = 8;
    aes128_ctx a128;
    aes256_ctx a256;
    des3_ctx d3;
    bool wide = false;
    bool ok = false;
    Cipher(const std::vector<u8> &key, bool decrypt) {
        if (key.size() == 16 || key.size() == 32) {
            aes = true;
            block = 16;
            wide = key.size() == 32;
            if (wide) {
                decrypt ? aes256_set_decrypt_key(&a256, key.data()) : aes256_set_encrypt_key(&a256, key.data());
            } else {
                decrypt ? aes128_set_decrypt_key(&a128, key.data()) : aes128_set_encrypt_key(&a128, key.data());
            }
            ok = true;
        } else if (key.size() == 24 || key.size() == 8) {
            u8 k[24];
            for (u32 i = 0; i < 24; ++i) {
                k[i] = key[i % key.size()];
            }
            des_fix_parity(24, k, k);
            des3_set_key(&d3, k);  // weak keys are used as they are
            ok = true;
        }
    }
    static void enc(const void *c, size_t n, u8 *dst, const u8 *src) {
        const Cipher *self = static_cast<const Cipher *>(c);
        if (self->aes) {
            self->wide ? aes256_encrypt(&self->a256, n, dst, src) : aes128_encrypt(&self->a128, n, dst, src);
        } else {
            des3_encrypt(&self->d3, n, dst, src);
        }
    }
    static void dec(const void *c, size_t n, u8 *dst, const u8 *src) {
        const Cipher *self = static_cast<const Cipher *>(c);
        if (self->aes) {
            self->wide ? aes256_decrypt(&self->a256, n, dst, src) : aes128_decrypt(&self->a128, n, dst, src);
        } else {
            des3_decrypt(&self->d3, n, dst, src);
        }
    }
};

// A Monte Carlo run over one block: the inner loop of the known-answer suites, 1000 rounds of
// AES or 10000 of triple DES. Each round's input is the previous output (ECB) or, in CBC and OFB,
// the IV after the first round and the output before last after that; CBC chains and OFB runs its
// key stream through all rounds. The last round's output is the result.
u16 run_monte_carlo(const std::vector<u8> &data, const Cipher &c, bool decrypt) {
    if (data.size() != c.block) {
        return 20;
    }
    const u32 rounds = c.aes ? 1000 : 10000;
    const u32 n = c.block;
    u8 x[16], y[16] = {}, previous[16] = {}, chain[16], stream[16], t[16];
    std::memcpy(x, data.data(), n);
    std::memcpy(chain, g.iv, n);
    std::memcpy(stream, g.iv, n);
    for (u32 j = 0; j < rounds; ++j) {
        switch (g.mode) {
        case 0: decrypt ? Cipher::dec(&c, n, y, x) : Cipher::enc(&c, n, y, x); break;
        case 1:
            if (decrypt) {
                Cipher::dec(&c, n, y, x);
                for (u32 k = 0; k < n; ++k) {
                    y[k] ^= chain[k];
                }
                std::memcpy(chain, x, n);
            } else {
                for (u32 k = 0; k < n; ++k) {
                    t[k] = static_cast<u8>(x[k] ^ chain[k]);
                }
                Cipher::enc(&c, n, y, t);
                std::memcpy(chain, y, n);
            }
            break;
        default:
            Cipher::enc(&c, n, stream, stream);
            for (u32 k = 0; k < n; ++k) {
                y[k] = static_cast<u8>(x[k] ^ stream[k]);
            }
            break;
        }
        if (g.mode == 0) {
            std::memcpy(x, y, n);
        } else {
            std::memcpy(x, j == 0 ? g.iv : previous, n);
        }
        std::memcpy(previous, y, n);
    }
    g.result.assign(y, y + n);
    return 0;
}

// The cipher over the collected blocks: 0 ECB, 1 CBC, 2 OFB; the status.
u16 run_cipher(void) {
    std::vector<u8> data;
    for (const auto &b : g.blocks) {
        data.insert(data.end(), b.begin(), b.end());
    }
    const bool decrypt = g.direction == 1 && g.mode != 2;
    Cipher c(g.key, decrypt);
    if (!c.ok || g.mode > 2 || data.empty()) {
        return 20;
    }
    if (g.monte_carlo != 0) {
        return run_monte_carlo(data, c, decrypt);
    }
    if (g.mode != 2 && data.size() % c.block != 0) {
        return 20;
    }
    g.result.assign(data.size(), 0);
    u8 iv[16];
    std::memcpy(iv, g.iv, sizeof iv);
    switch (g.mode) {
    case 0:
        decrypt ? Cipher::dec(&c, data.size(), g.result.data(), data.data())
                : Cipher::enc(&c, data.size(), g.result.data(), data.data());
        break;
    case 1:
        if (decrypt) {
            cbc_decrypt(&c, Cipher::dec, c.block, iv, data.size(), g.result.data(), data.data());
        } else {
            cbc_encrypt(&c, Cipher::enc, c.block, iv, data.size(), g.result.data(), data.data());
        }
        break;
    default:
        for (size_t i = 0; i < data.size(); ++i) {
            if (i % c.block == 0) {
                Cipher::enc(&c, c.block, iv, iv);
            }
            g.result[i] = static_cast<u8>(data[i] ^ iv[i % c.block]);
        }
        break;
    }
    return 0;
}

// An X9.31-style generator: I = E(DT), R = E(I xor V).
std::vector<u8> run_rng(const std::vector<u8> &v, const std::vector<u8> &dt) {
    Cipher c(g.key, false);
    if (!c.ok) {
        return {};
    }
    u8 i_block[16] = {}, r[16] = {}, x[16] = {};
    std::memcpy(x, dt.data(), std::min<size_t>(dt.size(), c.block));
    Cipher::enc(&c, c.block, i_block, x);
    std::memset(x, 0, sizeof x);
    std::memcpy(x, v.data(), std::min<size_t>(v.size(), c.block));
    for (u32 k = 0; k < c.block; ++k) {
        x[k] ^= i_block[k];
    }
    Cipher::enc(&c, c.block, r, x);
    return std::vector<u8>(r, r + c.block);
}

std::vector<u8> digest(void) {
    u8 d[SHA1_DIGEST_SIZE];
    if (g.hash_mode == DSP_CT_HASH_KEYED) {
        hmac_sha1_ctx h;
        hmac_sha1_set_key(&h, g.key.size(), g.key.data());
        hmac_sha1_update(&h, g.message.size(), g.message.data());
        hmac_sha1_digest(&h, sizeof d, d);
    } else {
        sha1_ctx h;
        sha1_init(&h);
        sha1_update(&h, g.message.size(), g.message.data());
        sha1_digest(&h, sizeof d, d);
    }
    const u32 n = g.hash_mode == DSP_CT_HASH_KEYED && g.tlen > 0 && g.tlen < sizeof d ? g.tlen : sizeof d;
    return std::vector<u8>(d, d + n);
}

std::vector<u8> &arg(DspModelRequest &req, size_t i) {
    static std::vector<u8> none;
    none.clear();
    return i < req.args.size() ? req.args[i].data : none;
}

}  // namespace

bool dsp_crypto_test_command(DspModelRequest &req, DspCryptoAnswers &out) {
    std::vector<u8> a = arg(req, 0);
    a.resize(std::max<size_t>(a.size(), DSP_CT_PARAMS_BYTES), 0);
    switch (req.command) {
    case DSP_CT_CMD_PARAMS:
        g.direction = be16_get(&a[0]);
        g.mode = be16_get(&a[2]);
        g.monte_carlo = be16_get(&a[4]);
        g.cause_fail = be16_get(&a[8]);
        g.kind = be16_get(&a[10]);
        g.key = byte_words(&a[DSP_CT_PARAMS_KEY], DSP_CT_KEY_MAX, be16_get(&a[DSP_CT_PARAMS_KEY_LENGTH]));
        g.blocks.clear();
        g.result.clear();
        std::memset(g.iv, 0, sizeof g.iv);
        out.push_back({DSP_CT_OP_KEY_LOADED, words({0})});
        return true;
    case DSP_CT_CMD_IV: {
        const std::vector<u8> &in = arg(req, 1);
        std::memcpy(g.iv, in.data(), std::min<size_t>(in.size(), sizeof g.iv));
        if (!req.args.empty() && req.args[0].data.size() >= 2) {
            be16_put(req.args[0].data.data(), 0);
        }
        return true;
    }
    case DSP_CT_CMD_BLOCK: {
        std::vector<u8> in = arg(req, 1);
        in.resize(DSP_CT_BLOCK_BYTES, 0);
        const u16 length = std::min<u16>(be16_get(&in[0]), DSP_CT_BLOCK);
        const u16 index = be16_get(&in[2]);
        if (index >= 4096) {
            return true;
        }
        if (g.blocks.size() <= index) {
            g.blocks.resize(index + 1u);
        }
        g.blocks[index].assign(in.begin() + 4, in.begin() + 4 + length);
        if (!req.args.empty() && req.args[0].data.size() >= 2) {
            be16_put(req.args[0].data.data(), 0);
        }
        if (index == 0) {  // the blocks come from the last to the first
            const u16 status = run_cipher();
            const u16 count = static_cast<u16>((g.result.size() + DSP_CT_BLOCK - 1) / DSP_CT_BLOCK);
            out.push_back({DSP_CT_OP_CIPHER_DONE, words({status, status == 0 ? count : u16{0}})});
        }
        return true;
    }
    case DSP_CT_CMD_FETCH: {
        const u16 index = be16_get(&a[0]);
        const size_t from = DSP_CT_BLOCK * size_t{index};
        const size_t n = from < g.result.size() ? std::min<size_t>(DSP_CT_BLOCK, g.result.size() - from) : 0;
        if (req.args.size() >= 4) {
            be16_put(req.args[1].data.data(), n > 0 ? 0 : 20);
            be16_put(req.args[2].data.data(), static_cast<u16>(n));
            std::fill(req.args[3].data.begin(), req.args[3].data.end(), 0);
            std::copy_n(g.result.begin() + static_cast<long>(from), n, req.args[3].data.begin());
        }
        return true;
    }
    case DSP_CT_CMD_RNG: {
        const std::vector<u8> v = byte_words(&a[0], DSP_CT_SEED_MAX, be16_get(&a[16]));
        const std::vector<u8> dt = byte_words(&a[18], DSP_CT_SEED_MAX, be16_get(&a[34]));
        const std::vector<u8> r = run_rng(v, dt);
        std::vector<u8> answer = words({static_cast<u16>(r.empty() ? 20 : 0), static_cast<u16>(r.size())});
        answer.resize(DSP_CT_RNG_DONE_BYTES, 0);
        std::copy(r.begin(), r.end(), answer.begin() + 4);
        out.push_back({DSP_CT_OP_RNG_DONE, answer});
        return true;
    }
    case DSP_CT_CMD_CAUSE_FAIL:
        g.cause_fail = be16_get(&a[0]);
        out.push_back({DSP_CT_OP_CAUSE_FAIL_DONE, words({static_cast<u16>(g.cause_fail > 7 ? 20 : 0)})});
        return true;
    case DSP_CT_CMD_HASH:
        g.len = be16_get(&a[2]);
        g.hash_mode = be16_get(&a[4]);
        g.key.clear();
        g.message.clear();
        out.push_back({DSP_CT_OP_HASH_READY, words({0, 0})});
        return true;
    case DSP_CT_CMD_KEYED_HASH:
        g.key = byte_words(&a[0], DSP_CT_KEY_MAX, be16_get(&a[64]));
        g.tlen = be16_get(&a[66]);
        g.len = be16_get(&a[70]);
        g.hash_mode = be16_get(&a[72]);
        g.message.clear();
        out.push_back({DSP_CT_OP_HASH_READY, words({0, 0})});
        return true;
    case DSP_CT_CMD_HASH_CHUNK: {
        const u16 length = std::min<u16>(be16_get(&a[0]), DSP_CT_BLOCK);
        g.message.insert(g.message.end(), a.begin() + 8, a.begin() + 8 + length);
        std::vector<u8> answer(DSP_CT_HASH_STEP_BYTES, 0);
        if (g.message.size() >= g.len) {
            const std::vector<u8> d = digest();
            be16_put(answer.data(), 2);
            be16_put(answer.data() + 2, static_cast<u16>(d.size()));
            std::copy(d.begin(), d.end(), answer.begin() + 6);
        }
        out.push_back({DSP_CT_OP_HASH_STEP, answer});
        return true;
    }
    default:
        return false;
    }
}

void dsp_crypto_test_reset(void) { g = Test{}; }
