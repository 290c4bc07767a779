// keys/crypto_test.cpp
#include "keys/crypto_test.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_crypto_test.h"
#include "radio_hw/dsp_cmd.h"

namespace {

struct HashChunk {
    u16 length;
    u16 total;
    u16 index;
    u16 count;
    u8 data[DSP_CT_BLOCK];
};

struct Engine {
    volatile u32 state;
    bool cause_fail_pending;  // opcode 40 is expected
    bool hashing;             // state 4 waits for opcode 42, not 38
    CryptoTestJob job;
    HashChunk chunk;
} g{};

enum : u32 { MISSING_JOB = 1, MISSING_CALLBACK = 2, MISSING_KEY = 3, MISSING_MESSAGE = 4, MISSING_DATA = 5 };

void wipe(u8 *p, u32 n) {
    volatile u8 *v = p;
    for (u32 i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

void missing(u32 which) { evlog_record(CRYPTO_TEST_EVLOG_MISSING, SYS_HERE(), which, g.state); }

void complete(ByteBuffer *buffer, u16 status, u16 length) {
    const CryptoTestDone done = g.job.callback;
    if (done == nullptr) {
        missing(MISSING_CALLBACK);
        if (buffer != nullptr) {
            bbuf_free(buffer);
        }
        return;
    }
    const CryptoTestResult r{buffer, status, length};
    done(&r);
}

// A failure: idle again, the completion with the status.
void finish(u16 status) {
    g.state = CRYPTO_TEST_IDLE;
    complete(nullptr, status, 0);
}

// Copies up to n bytes of a buffer from offset into words (one byte each, big-endian words);
// the words past what the buffer holds stay 0.
void put_byte_words(u8 *out, ByteBuffer *b, u16 n, u32 max) {
    u8 bytes[DSP_CT_KEY_MAX] = {};
    const u16 take = static_cast<u16>(n < max ? n : max);
    if (b != nullptr) {
        bbuf_peek(b, 0, bytes, take);
    }
    for (u32 i = 0; i < max; ++i) {
        be16_put(out + 2 * i, bytes[i]);
    }
    wipe(bytes, sizeof bytes);
}

u16 key_length_of(const CryptoTestJob &j) {
    return static_cast<u16>(j.key_length < DSP_CT_KEY_MAX ? j.key_length : DSP_CT_KEY_MAX);
}

// Whether a start may go on; answers a busy engine itself.
bool admit(const CryptoTestJob *job) {
    if (job == nullptr) {
        missing(MISSING_JOB);
        return false;
    }
    if (job->callback == nullptr) {
        missing(MISSING_CALLBACK);
        return false;
    }
    if (g.state != CRYPTO_TEST_IDLE || g.cause_fail_pending) {
        crypto_test_fail(job->callback, CRYPTO_TEST_ST_BUSY);
        return false;
    }
    return true;
}

// The hash chunk at the index: bounded by the message, whatever the mode says.
void send_chunk(u16 length) {
    const u32 offset = DSP_CT_BLOCK * u32{g.chunk.index};
    const u32 held = g.job.message_length > offset ? g.job.message_length - offset : 0;
    u16 n = length > DSP_CT_BLOCK ? static_cast<u16>(DSP_CT_BLOCK) : length;
    if (n > held) {
        n = static_cast<u16>(held);
    }
    std::memset(g.chunk.data, 0, sizeof g.chunk.data);
    if (n > 0) {
        bbuf_peek(g.job.message, static_cast<u16>(offset), g.chunk.data, n);
    }
    g.chunk.length = n;
    u8 cmd[DSP_CT_CHUNK_BYTES] = {};
    be16_put(cmd, g.chunk.length);
    be16_put(cmd + 2, g.chunk.total);
    be16_put(cmd + 4, g.chunk.index);
    be16_put(cmd + 6, g.chunk.count);
    std::memcpy(cmd + 8, g.chunk.data, DSP_CT_BLOCK);
    g.state = CRYPTO_TEST_DATA;
    dsp_crypto_cmd118(cmd);
    ++g.chunk.index;
}

}  // namespace

void crypto_test_fail(CryptoTestDone callback, u16 status) {
    if (callback == nullptr) {
        missing(MISSING_CALLBACK);
        return;
    }
    const CryptoTestResult r{nullptr, status, 0};
    callback(&r);
}

void crypto_test_start_cipher(const CryptoTestJob *job) {
    if (!admit(job)) {
        return;
    }
    g.job = *job;
    g.hashing = false;
    if (g.job.key == nullptr) {
        missing(MISSING_KEY);
    }
    u8 cmd[DSP_CT_PARAMS_BYTES] = {};
    be16_put(cmd, g.job.direction);
    be16_put(cmd + 2, g.job.mode);
    be16_put(cmd + 4, g.job.monte_carlo);
    be16_put(cmd + 6, g.job.key_length_given);
    be16_put(cmd + 8, g.job.cause_fail);
    be16_put(cmd + 10, g.job.test_kind);
    put_byte_words(cmd + DSP_CT_PARAMS_KEY, g.job.key, key_length_of(g.job), DSP_CT_KEY_MAX);
    be16_put(cmd + DSP_CT_PARAMS_KEY_LENGTH, key_length_of(g.job));
    g.state = g.job.test_kind == DSP_CT_KIND_RNG ? CRYPTO_TEST_RNG_PARAMS : CRYPTO_TEST_CIPHER_PARAMS;
    dsp_send_cmd112(cmd);
    wipe(cmd, sizeof cmd);
}

void crypto_test_start_hash(const CryptoTestJob *job) {
    if (!admit(job)) {
        return;
    }
    g.job = *job;
    g.hashing = true;
    if (g.job.hash_mode == DSP_CT_HASH_KEYED) {
        u8 cmd[DSP_CT_KEYED_HASH_BYTES] = {};
        put_byte_words(cmd, g.job.key, key_length_of(g.job), DSP_CT_KEY_MAX);
        be16_put(cmd + 64, key_length_of(g.job));
        be16_put(cmd + 66, g.job.tlen);
        be16_put(cmd + 68, g.job.klen);
        be16_put(cmd + 70, g.job.len);
        be16_put(cmd + 72, g.job.hash_mode);
        g.state = CRYPTO_TEST_HASH_PARAMS;
        dsp_send_cmd126(cmd);
        wipe(cmd, sizeof cmd);
        return;
    }
    u8 cmd[DSP_CT_HASH_BYTES] = {};
    be16_put(cmd, static_cast<u16>(DSP_CT_DIGEST_MAX));
    be16_put(cmd + 2, g.job.len);
    be16_put(cmd + 4, g.job.hash_mode);
    g.state = CRYPTO_TEST_HASH_PARAMS;
    dsp_send_cmd125(cmd);
}

void crypto_test_cause_fail(const CryptoTestJob *job) {
    // Refused while a test or another selection runs: it would replace the kept job.
    if (!admit(job)) {
        return;
    }
    g.job = *job;
    g.cause_fail_pending = true;
    dsp_send_cmd117(g.job.cause_fail);
}

void crypto_test_on_key_loaded(const u8 *r, u32 size) {
    if (size < DSP_CT_KEY_LOADED_BYTES ||
        (g.state != CRYPTO_TEST_CIPHER_PARAMS && g.state != CRYPTO_TEST_RNG_PARAMS)) {
        return;
    }
    const u16 status = be16_get(r);
    if (status != 0) {
        finish(status);
        return;
    }
    if (g.state == CRYPTO_TEST_RNG_PARAMS) {
        u8 cmd[DSP_CT_RNG_BYTES] = {};
        const u16 v = static_cast<u16>(g.job.v_length < DSP_CT_SEED_MAX ? g.job.v_length : DSP_CT_SEED_MAX);
        const u16 dt = static_cast<u16>(g.job.dt_length < DSP_CT_SEED_MAX ? g.job.dt_length : DSP_CT_SEED_MAX);
        put_byte_words(cmd, g.job.v, v, DSP_CT_SEED_MAX);
        be16_put(cmd + 16, v);
        put_byte_words(cmd + 18, g.job.dt, dt, DSP_CT_SEED_MAX);
        be16_put(cmd + 34, dt);
        g.state = CRYPTO_TEST_RNG_VALUES;
        dsp_crypto_cmd116(cmd);
        return;
    }
    if (g.job.iv != nullptr) {
        u8 iv[DSP_CT_IV_BYTES] = {};
        bbuf_peek(g.job.iv, 0, iv, DSP_CT_IV_BYTES);
        u8 answer[4] = {};
        dsp_crypto_cmd114(answer, iv);
        if (be16_get(answer) != 0) {
            finish(be16_get(answer));
            return;
        }
    }
    if (g.job.data == nullptr || g.job.data_length == 0) {
        missing(MISSING_DATA);
        finish(CRYPTO_TEST_ST_NO_RESULT);
        return;
    }
    // The blocks go from the last to the first; the last holds the remainder.
    const u16 count = static_cast<u16>((u32{g.job.data_length} + 15) / 16);
    g.state = CRYPTO_TEST_DATA;
    for (u16 i = count; i-- > 0;) {
        u8 cmd[DSP_CT_BLOCK_BYTES] = {};
        const u32 offset = DSP_CT_BLOCK * u32{i};
        const u16 length = static_cast<u16>(i + 1u == count ? g.job.data_length - offset : DSP_CT_BLOCK);
        be16_put(cmd, length);
        be16_put(cmd + 2, i);
        bbuf_peek(g.job.data, static_cast<u16>(offset), cmd + 4, length);
        u8 answer[4] = {};
        dsp_crypto_cmd113(answer, cmd);
        if (be16_get(answer) != 0) {
            finish(be16_get(answer));
            return;
        }
    }
}

void crypto_test_on_cipher_done(const u8 *r, u32 size) {
    if (size < DSP_CT_CIPHER_DONE_BYTES || g.state != CRYPTO_TEST_DATA || g.hashing) {
        return;
    }
    g.state = CRYPTO_TEST_FETCHING;
    const u16 status = be16_get(r);
    if (status != 0) {
        finish(status);
        return;
    }
    const u32 count = be16_get(r + 2);
    const u32 capacity = DSP_CT_BLOCK * count + 1;
    ByteBuffer *out = capacity <= 0xFFFF ? bbuf_alloc(static_cast<u16>(capacity)) : nullptr;
    if (out == nullptr) {
        evlog_record(CRYPTO_TEST_EVLOG_ALLOC, SYS_HERE(), capacity, 0);
        finish(CRYPTO_TEST_ST_NO_RESULT);
        return;
    }
    u16 total = 0;
    for (u32 i = 0; i < count; ++i) {
        u16 st = 0, length = 0;
        u8 block[DSP_CT_BLOCK] = {};
        dsp_crypto_cmd115(static_cast<u16>(i), &st, &length, block);
        if (st != 0) {
            bbuf_free(out);
            finish(st);
            return;
        }
        if (length > DSP_CT_BLOCK) {
            length = DSP_CT_BLOCK;
        }
        bbuf_write(out, block, length);
        total = static_cast<u16>(total + length);
    }
    g.state = CRYPTO_TEST_IDLE;
    complete(out, 0, total);
}

void crypto_test_on_rng_done(const u8 *r, u32 size) {
    if (size < DSP_CT_RNG_DONE_BYTES || g.state != CRYPTO_TEST_RNG_VALUES) {
        return;
    }
    const u16 status = be16_get(r);
    if (status != 0) {
        finish(status);
        return;
    }
    u16 length = be16_get(r + 2);
    if (length > DSP_CT_BLOCK) {
        length = DSP_CT_BLOCK;
    }
    ByteBuffer *out = bbuf_alloc(static_cast<u16>(length + 1));
    if (out == nullptr) {
        evlog_record(CRYPTO_TEST_EVLOG_ALLOC, SYS_HERE(), length, 0);
        finish(CRYPTO_TEST_ST_NO_RESULT);
        return;
    }
    bbuf_write(out, r + 4, length);
    g.state = CRYPTO_TEST_IDLE;
    complete(out, 0, length);
}

void crypto_test_on_cause_fail_done(const u8 *r, u32 size) {
    if (size < DSP_CT_CAUSE_FAIL_DONE_BYTES || !g.cause_fail_pending) {
        return;  // only the answer to a selection that was sent
    }
    g.cause_fail_pending = false;
    complete(nullptr, be16_get(r), 0);
}

void crypto_test_on_hash_ready(const u8 *r, u32 size) {
    if (size < DSP_CT_HASH_READY_BYTES || g.state != CRYPTO_TEST_HASH_PARAMS) {
        return;
    }
    const u16 status = be16_get(r + 2);
    if (status != 0) {
        finish(status);
        return;
    }
    if (g.job.message == nullptr) {
        missing(MISSING_MESSAGE);
        finish(CRYPTO_TEST_ST_NO_RESULT);
        return;
    }
    g.chunk.index = 0;
    u16 first = DSP_CT_BLOCK;
    if (g.job.hash_mode == DSP_CT_HASH_BYTES_LENGTH) {
        g.chunk.total = g.job.message_length;
        g.chunk.count = static_cast<u16>((u32{g.job.message_length} + 15) / 16);
        first = g.chunk.count > 1 ? static_cast<u16>(DSP_CT_BLOCK)
                                  : (g.job.len == 0 ? u16{0} : g.job.message_length);
    } else {
        g.chunk.total = 0;
        g.chunk.count = static_cast<u16>(g.job.message_length / 16);
    }
    send_chunk(first);
}

void crypto_test_on_hash_step(const u8 *r, u32 size) {
    if (size < DSP_CT_HASH_STEP_BYTES || g.state != CRYPTO_TEST_DATA || !g.hashing ||
        g.job.message == nullptr) {
        return;
    }
    const u16 phase = be16_get(r);
    u16 length = be16_get(r + 2);
    const u16 status = be16_get(r + 4);
    if (status != 0) {
        finish(status);
        return;
    }
    if (length > DSP_CT_DIGEST_MAX) {
        length = DSP_CT_DIGEST_MAX;
    }
    if (phase == 1) {
        g.state = CRYPTO_TEST_IDLE;
        complete(nullptr, 0, length);
        return;
    }
    if (phase == 2) {
        ByteBuffer *out = bbuf_alloc(static_cast<u16>(length + 1));
        if (out == nullptr) {
            evlog_record(CRYPTO_TEST_EVLOG_ALLOC, SYS_HERE(), length, 0);
            finish(CRYPTO_TEST_ST_NO_RESULT);
            return;
        }
        bbuf_write(out, r + 6, length);
        g.state = CRYPTO_TEST_IDLE;
        complete(out, 0, length);
        return;
    }
    u16 next = DSP_CT_BLOCK;
    if (g.job.hash_mode == DSP_CT_HASH_BYTES_LENGTH && g.chunk.count - g.chunk.index == 1) {
        next = static_cast<u16>(g.job.message_length - DSP_CT_BLOCK * u32{g.chunk.index});
    }
    send_chunk(next);
}

u32 crypto_test_state(void) { return g.state; }

void crypto_test_reset_for_tests(void) {
    g.state = CRYPTO_TEST_IDLE;
    g.cause_fail_pending = false;
    g.hashing = false;
    g.job = {};
    g.chunk = {};
}
