// platform/hw/dsp/dsp_crypto_model.cpp
#include "platform/hw/dsp/dsp_crypto_model.h"

#include <nettle/aes.h>
#include <nettle/cmac.h>
#include <nettle/des.h>

#include <algorithm>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/regs/dsp_crypto.h"

namespace {

struct Job {
    bool loaded = false;
    u16 algid = 0;
    u16 direction = 0;
    u8 key[DSP_CRYPTO_KEY_MAX] = {};
    u16 key_len = 0;
    u8 iv[DSP_CRYPTO_IV_BYTES] = {};
    // Keystream: the OFB register and how much of it is used.
    u8 ofb[16] = {};
    u32 ofb_used = 16;
    // MAC: everything sent since the key load.
    std::vector<u8> mac_data;
};

// The transmit traffic key (kind 1): its algorithm and the message indicator of the next
// superframe.
struct TxTraffic {
    bool loaded = false;
    u16 algid = 0;
    u64 indicator = 0;
};

struct CryptoModel {
    Job jobs[4];  // kinds 2 to 5
    TxTraffic tx;
    DspCryptoKnobs knobs;
} g;

// The message indicator's generator: 64 steps of the LFSR 1 + x^15 + x^27 + x^38 + x^46 +
// x^62 + x^64 give the next superframe's indicator.
u64 next_indicator(u64 mi) {
    for (u32 i = 0; i < 64; ++i) {
        const u64 bit = ((mi >> 63) ^ (mi >> 61) ^ (mi >> 45) ^ (mi >> 37) ^ (mi >> 26) ^ (mi >> 14)) & 1u;
        mi = (mi << 1) | bit;
    }
    return mi;
}

Job *job_of(u16 kind) { return kind >= 2 && kind <= 5 ? &g.jobs[kind - 2] : nullptr; }

bool is_aes(u16 algid) { return algid == DSP_CRYPTO_ALG_AES256 || algid == DSP_CRYPTO_ALG_AES128; }
bool aes_key_fits(u16 algid, u32 len) {
    return (algid == DSP_CRYPTO_ALG_AES256 && len == 32) || (algid == DSP_CRYPTO_ALG_AES128 && len == 16);
}

// nettle's AES with either key size.
struct Aes {
    bool wide;
    aes256_ctx c256;
    aes128_ctx c128;
    Aes(const u8 *key, u32 len, bool decrypt) : wide(len == 32) {
        if (wide) {
            decrypt ? aes256_set_decrypt_key(&c256, key) : aes256_set_encrypt_key(&c256, key);
        } else {
            decrypt ? aes128_set_decrypt_key(&c128, key) : aes128_set_encrypt_key(&c128, key);
        }
    }
    void encrypt(u8 *dst, const u8 *src) {
        wide ? aes256_encrypt(&c256, 16, dst, src) : aes128_encrypt(&c128, 16, dst, src);
    }
    void decrypt(u8 *dst, const u8 *src) {
        wide ? aes256_decrypt(&c256, 16, dst, src) : aes128_decrypt(&c128, 16, dst, src);
    }
};

void des_key(des_ctx *ctx, const u8 *key) {
    u8 k[DES_KEY_SIZE];
    std::memcpy(k, key, DES_KEY_SIZE);
    des_fix_parity(DES_KEY_SIZE, k, k);
    des_set_key(ctx, k);  // weak keys are used as they are
}

std::vector<u8> answer_words(std::initializer_list<u16> w, u32 total) {
    std::vector<u8> out(total, 0);
    size_t i = 0;
    for (u16 v : w) {
        be16_put(&out[i], v);
        i += 2;
    }
    return out;
}

// The status an injected fault puts in place of the next answer of the opcode, or 0.
u16 injected(u16 opcode) {
    u16 &slot = g.knobs.next_status[opcode - DSP_CRYPTO_OP_KEY_LOADED];
    const u16 s = slot;
    slot = 0;
    return s;
}

void key_load(const std::vector<u8> &arg, DspCryptoAnswers &out) {
    const u16 kind = be16_get(arg.data() + DSP_CRYPTO_KL_KIND);
    u16 status = injected(DSP_CRYPTO_OP_KEY_LOADED);
    if (kind == DSP_CRYPTO_KIND_TX_TRAFFIC && status == 0) {
        g.tx.loaded = true;
        g.tx.algid = be16_get(arg.data() + DSP_CRYPTO_KL_ALGID);
        g.tx.indicator = be64_get(arg.data() + DSP_CRYPTO_KL_IV);
    }
    if (Job *j = job_of(kind); j != nullptr && status == 0) {
        *j = Job{};
        j->loaded = true;
        j->algid = be16_get(arg.data() + DSP_CRYPTO_KL_ALGID);
        j->direction = be16_get(arg.data() + DSP_CRYPTO_KL_DIRECTION);
        j->key_len = std::min<u16>(be16_get(arg.data() + DSP_CRYPTO_KL_KEY_LENGTH), DSP_CRYPTO_KEY_MAX);
        for (u32 i = 0; i < DSP_CRYPTO_KEY_MAX; ++i) {
            j->key[i] = arg[DSP_CRYPTO_KL_KEY_WORDS + 2 * i + 1];
        }
        std::memcpy(j->iv, arg.data() + DSP_CRYPTO_KL_IV, DSP_CRYPTO_IV_BYTES);
        if (is_aes(j->algid)) {
            std::memcpy(j->ofb, j->iv, 8);
            std::memcpy(j->ofb + 8, j->iv, 8);
        } else {
            std::memcpy(j->ofb, j->iv, 8);
        }
        j->ofb_used = 16;
    }
    out.push_back({DSP_CRYPTO_OP_KEY_LOADED, answer_words({kind, status}, DSP_CRYPTO_KEY_LOADED_BYTES)});
}

// Encrypt (107, one block) and key cipher (108): status and the result over data in place.
u16 block_job(const Job &j, bool key_cipher, u8 *data, u32 count) {
    if (j.algid == DSP_CRYPTO_ALG_DES && j.key_len == 8) {
        if (count == 0 || count % 8 != 0 || (!key_cipher && count != 8)) {
            return DSP_CRYPTO_ST_DATA;
        }
        des_ctx c;
        des_key(&c, j.key);
        if (key_cipher && j.direction == 1) {
            des_decrypt(&c, count, data, data);
        } else {
            des_encrypt(&c, count, data, data);
        }
        return DSP_CRYPTO_OK;
    }
    if (!aes_key_fits(j.algid, j.key_len)) {
        return DSP_CRYPTO_ST_UNSUPPORTED;
    }
    if (!key_cipher) {
        if (count != 16) {
            return DSP_CRYPTO_ST_DATA;
        }
        Aes(j.key, j.key_len, false).encrypt(data, data);
        return DSP_CRYPTO_OK;
    }
    const bool ok = j.direction == 1 ? dsp_crypto_unwrap(j.key, j.key_len, data, count, data)
                                     : dsp_crypto_wrap(j.key, j.key_len, data, count, data);
    return ok ? DSP_CRYPTO_OK : DSP_CRYPTO_ST_DATA;
}

void cipher_piece(u16 command, const std::vector<u8> &arg, DspCryptoAnswers &out) {
    const bool key_cipher = command == DSP_CRYPTO_CMD_KEY_CIPHER;
    const u16 op = key_cipher ? DSP_CRYPTO_OP_KEY_CIPHER : DSP_CRYPTO_OP_ENCRYPT;
    const Job *j = job_of(key_cipher ? DSP_CRYPTO_KIND_KEY_CIPHER : DSP_CRYPTO_KIND_ENCRYPT);
    const u16 count = be16_get(arg.data());
    u8 data[DSP_CRYPTO_PIECE] = {};
    std::memcpy(data, arg.data() + 2, DSP_CRYPTO_PIECE);
    u16 status = injected(op);
    if (status == 0) {
        if (!j->loaded) {
            status = DSP_CRYPTO_ST_BUSY;
        } else if (count > DSP_CRYPTO_PIECE) {
            status = DSP_CRYPTO_ST_DATA;
        } else {
            status = block_job(*j, key_cipher, data, count);
        }
    }
    std::vector<u8> a = answer_words({status, static_cast<u16>(status == 0 ? count : 0)},
                                     DSP_CRYPTO_CIPHER_ANSWER_BYTES);
    if (status == 0) {
        std::memcpy(a.data() + 4, data, count);
    }
    out.push_back({op, std::move(a)});
}

void keystream(const std::vector<u8> &arg, DspCryptoAnswers &out) {
    Job *j = job_of(DSP_CRYPTO_KIND_KEYSTREAM);
    const u16 count = be16_get(arg.data() + 2);
    u16 status = injected(DSP_CRYPTO_OP_KEYSTREAM);
    std::vector<u8> a(DSP_CRYPTO_KEYSTREAM_ANSWER_BYTES, 0);
    if (status == 0) {
        if (!j->loaded) {
            status = DSP_CRYPTO_ST_BUSY;
        } else if (count > DSP_CRYPTO_PIECE) {
            status = DSP_CRYPTO_ST_DATA;
        } else if (j->algid == DSP_CRYPTO_ALG_DES && j->key_len == 8) {
            des_ctx c;
            des_key(&c, j->key);
            for (u32 i = 0; i < count; ++i) {
                if (j->ofb_used >= 8) {
                    des_encrypt(&c, 8, j->ofb, j->ofb);
                    j->ofb_used = 0;
                }
                a[DSP_CRYPTO_KEYSTREAM_ANSWER_DATA + i] = j->ofb[j->ofb_used++];
            }
        } else if (aes_key_fits(j->algid, j->key_len)) {
            Aes aes(j->key, j->key_len, false);
            for (u32 i = 0; i < count; ++i) {
                if (j->ofb_used >= 16) {
                    aes.encrypt(j->ofb, j->ofb);
                    j->ofb_used = 0;
                }
                a[DSP_CRYPTO_KEYSTREAM_ANSWER_DATA + i] = j->ofb[j->ofb_used++];
            }
        } else {
            status = DSP_CRYPTO_ST_UNSUPPORTED;
        }
    }
    if (status != 0) {
        std::fill(a.begin() + DSP_CRYPTO_KEYSTREAM_ANSWER_DATA, a.end(), 0);
    }
    be16_put(a.data() + 2, status);
    out.push_back({DSP_CRYPTO_OP_KEYSTREAM, std::move(a)});
}

void mac(const std::vector<u8> &arg, DspCryptoAnswers &out) {
    Job *j = job_of(DSP_CRYPTO_KIND_MAC);
    const u16 count = be16_get(arg.data());
    u16 status = injected(DSP_CRYPTO_OP_MAC);
    u16 length = 0;
    u8 result[16] = {};
    if (status == 0) {
        if (!j->loaded) {
            status = DSP_CRYPTO_ST_BUSY;
        } else if (count > DSP_CRYPTO_MAC_PIECE) {
            status = DSP_CRYPTO_ST_DATA;
        } else if (j->algid == DSP_CRYPTO_ALG_DES && j->key_len == 8) {
            j->mac_data.insert(j->mac_data.end(), arg.begin() + 2, arg.begin() + 2 + count);
            des_ctx c;
            des_key(&c, j->key);
            u8 chain[8] = {};
            const size_t n = j->mac_data.size();
            const size_t blocks = n == 0 ? 1 : (n + 7) / 8;  // the last block padded with zeros
            for (size_t b = 0; b < blocks; ++b) {
                for (size_t i = 0; i < 8; ++i) {
                    chain[i] ^= 8 * b + i < n ? j->mac_data[8 * b + i] : 0;
                }
                des_encrypt(&c, 8, chain, chain);
            }
            std::memcpy(result, chain, DSP_CRYPTO_MAC_DES_BYTES);
            length = DSP_CRYPTO_MAC_DES_BYTES;
        } else if (aes_key_fits(j->algid, j->key_len)) {
            j->mac_data.insert(j->mac_data.end(), arg.begin() + 2, arg.begin() + 2 + count);
            if (j->key_len == 32) {
                cmac_aes256_ctx c;
                cmac_aes256_set_key(&c, j->key);
                cmac_aes256_update(&c, j->mac_data.size(), j->mac_data.data());
                cmac_aes256_digest(&c, 16, result);
            } else {
                cmac_aes128_ctx c;
                cmac_aes128_set_key(&c, j->key);
                cmac_aes128_update(&c, j->mac_data.size(), j->mac_data.data());
                cmac_aes128_digest(&c, 16, result);
            }
            std::fill(result + DSP_CRYPTO_MAC_AES_BYTES, result + 16, 0);
            length = DSP_CRYPTO_MAC_AES_BYTES;
        } else {
            status = DSP_CRYPTO_ST_UNSUPPORTED;
        }
    }
    std::vector<u8> a = answer_words({status, status == 0 ? length : u16{0}}, DSP_CRYPTO_MAC_ANSWER_BYTES);
    if (status == 0) {
        std::memcpy(a.data() + 4, result, length);
    }
    out.push_back({DSP_CRYPTO_OP_MAC, std::move(a)});
}

}  // namespace

DspCryptoKnobs &dsp_crypto_knobs(void) { return g.knobs; }

void dsp_crypto_reset(void) { g = CryptoModel{}; }

void dsp_crypto_tx_indicator(u8 *out) {
    if (!g.tx.loaded || g.tx.algid == DSP_CRYPTO_ALG_CLEAR) {
        std::memset(out, 0, DSP_CRYPTO_IV_BYTES);
        return;
    }
    be64_put(out, g.tx.indicator);
    g.tx.indicator = next_indicator(g.tx.indicator);
}

bool dsp_crypto_loaded(u16 kind) {
    const Job *j = job_of(kind);
    return j != nullptr && j->loaded;
}

bool dsp_crypto_command(u16 command, const std::vector<u8> &arg_in, DspCryptoAnswers &out) {
    // Short arguments read as zeros (the link pads every argument to its declared size).
    std::vector<u8> arg = arg_in;
    arg.resize(std::max<size_t>(arg.size(), DSP_CRYPTO_KEY_LOAD_BYTES), 0);
    switch (command) {
    case DSP_CRYPTO_CMD_KEY_LOAD:
        key_load(arg, out);
        return true;
    case DSP_CRYPTO_CMD_END:
        if (Job *j = job_of(be16_get(arg.data())); j != nullptr) {
            *j = Job{};
        }
        return true;
    case DSP_CRYPTO_CMD_ENCRYPT:
    case DSP_CRYPTO_CMD_KEY_CIPHER:
        cipher_piece(command, arg, out);
        return true;
    case DSP_CRYPTO_CMD_KEYSTREAM:
        keystream(arg, out);
        return true;
    case DSP_CRYPTO_CMD_MAC:
        mac(arg, out);
        return true;
    default:
        return false;
    }
}

// RFC 3394 over nettle's AES block: A = IV; six rounds over R[1..n] with t = n*j + i.
bool dsp_crypto_wrap(const u8 *kek, u32 kek_len, const u8 *in, u32 len, u8 *out) {
    if ((kek_len != 16 && kek_len != 32) || len % 8 != 0 || len < 24) {
        return false;
    }
    const u32 n = len / 8 - 1;
    std::vector<u8> r(in, in + len);
    Aes aes(kek, kek_len, false);
    u8 b[16];
    for (u32 j = 0; j <= 5; ++j) {
        for (u32 i = 1; i <= n; ++i) {
            std::memcpy(b, r.data(), 8);
            std::memcpy(b + 8, &r[8 * i], 8);
            aes.encrypt(b, b);
            const u64 t = static_cast<u64>(n) * j + i;
            for (u32 k = 0; k < 8; ++k) {
                b[k] ^= static_cast<u8>(t >> (56 - 8 * k));
            }
            std::memcpy(r.data(), b, 8);
            std::memcpy(&r[8 * i], b + 8, 8);
        }
    }
    std::memcpy(out, r.data(), len);
    return true;
}

bool dsp_crypto_unwrap(const u8 *kek, u32 kek_len, const u8 *in, u32 len, u8 *out) {
    if ((kek_len != 16 && kek_len != 32) || len % 8 != 0 || len < 24) {
        return false;
    }
    const u32 n = len / 8 - 1;
    std::vector<u8> r(in, in + len);
    Aes aes(kek, kek_len, true);
    u8 b[16];
    for (u32 j = 6; j-- > 0;) {
        for (u32 i = n; i >= 1; --i) {
            std::memcpy(b, r.data(), 8);
            const u64 t = static_cast<u64>(n) * j + i;
            for (u32 k = 0; k < 8; ++k) {
                b[k] ^= static_cast<u8>(t >> (56 - 8 * k));
            }
            std::memcpy(b + 8, &r[8 * i], 8);
            aes.decrypt(b, b);
            std::memcpy(r.data(), b, 8);
            std::memcpy(&r[8 * i], b + 8, 8);
        }
    }
    std::memcpy(out, r.data(), len);
    return true;
}
