// keys/instr_crypto.cpp
#include "keys/instr_crypto.h"


#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/cmdarg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr.h"
#include "radio_hw/dsp_req.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kSlot = 8;
constexpr u32 kPrintChars = 340;
constexpr CryptoTestJob kInitialJob = [] {
    CryptoTestJob j{};
    j.key_length = 24;
    j.callback = instr_crypto_cipher_done;
    return j;
}();

CryptoTestJob g_job = kInitialJob;
u8 g_key_table[INSTR_CRYPTO_KEY_TABLE];
u8 g_busy;

void wipe(u8 *p, u32 n) {
    volatile u8 *v = p;
    for (u32 i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

// Frees a buffer; key material is overwritten first.
void release(ByteBuffer *&b, bool secret = false) {
    if (b == nullptr) {
        return;
    }
    if (secret) {
        u8 zero[32] = {};
        for (u16 at = 0; at < bbuf_size(b); at = static_cast<u16>(at + sizeof zero)) {
            bbuf_write_at_raw(b, zero, static_cast<u16>(sizeof zero), at);
        }
    }
    bbuf_free(b);
    b = nullptr;
}

// key := the first key_length bytes of the key table.
void key_from_table(void) {
    release(g_job.key, true);
    const u16 n = static_cast<u16>(g_job.key_length < INSTR_CRYPTO_KEY_TABLE ? g_job.key_length
                                                                              : INSTR_CRYPTO_KEY_TABLE);
    g_job.key = bbuf_alloc(static_cast<u16>(n + 1));
    if (g_job.key != nullptr) {
        bbuf_write(g_job.key, g_key_table, n);
    }
}

const char *value_of(const char *line) {
    const char *eq = std::strstr(line, " = ");
    return eq != nullptr ? eq + 3 : nullptr;
}

int nibble(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void final_reply(u16 code) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(INSTR_CRYPTO_COMMAND);
    reply->body.code = code;
    con_post_reply(reply);
}

void failure_line(u32 kind, u16 status) {
    evlog_record(INSTR_CRYPTO_EVLOG_FAILED, SYS_HERE(), kind, status);
    cmdarg_reply_text(INSTR_CRYPTO_COMMAND, "crypto selftest failure\r");
}

void print_result(const CryptoTestResult *r) {
    if (r->buffer != nullptr && r->length > 0) {
        instr_crypto_print_hex(r->buffer, r->length);
    }
}

void free_result(const CryptoTestResult *r) {
    ByteBuffer *b = r->buffer;
    release(b);
}

enum class Kw : u8 {
    VERSION, IV, KEY, Key, KEYs, PLAINTEXT, CIPHERTEXT, MODE, KEYLEN, Klen, MonteCarlo, DT, V,
    RNGTEST, HASHTEST, Tlen, Len, Msg, GetSeed, CAUSEFAIL, Key1, Key2, Key3, COUNT, NONE
};
struct Word {
    const char *text;
    Kw kw;
};
constexpr Word kWithCase[] = {
    {"VERSION", Kw::VERSION}, {"IV", Kw::IV}, {"KEY", Kw::KEY}, {"Key", Kw::Key}, {"KEYs", Kw::KEYs},
    {"PLAINTEXT", Kw::PLAINTEXT}, {"CIPHERTEXT", Kw::CIPHERTEXT}, {"MODE", Kw::MODE},
    {"KEYLEN", Kw::KEYLEN}, {"Klen", Kw::Klen}, {"MonteCarlo", Kw::MonteCarlo}, {"DT", Kw::DT},
    {"V", Kw::V}, {"RNGTEST", Kw::RNGTEST}, {"HASHTEST", Kw::HASHTEST}, {"Tlen", Kw::Tlen},
    {"Len", Kw::Len}, {"Msg", Kw::Msg}, {"GetSeed", Kw::GetSeed},
};
constexpr Word kWithoutCase[] = {
    {"CAUSEFAIL", Kw::CAUSEFAIL}, {"Key1", Kw::Key1}, {"Key2", Kw::Key2}, {"Key3", Kw::Key3},
    {"COUNT", Kw::COUNT},
};

// Whether the first n characters of a and b are the same letters, ignoring ASCII case.
bool same_ignoring_case(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

Kw keyword_of(const char *line) {
    size_t n = 0;
    while (line[n] != '\0' && line[n] != ' ') {
        ++n;
    }
    for (const Word &w : kWithCase) {
        if (std::strlen(w.text) == n && std::strncmp(line, w.text, n) == 0) {
            return w.kw;
        }
    }
    for (const Word &w : kWithoutCase) {
        if (std::strlen(w.text) == n && same_ignoring_case(line, w.text, n)) {
            return w.kw;
        }
    }
    return Kw::NONE;
}

// A number line in [low, high]; -1 otherwise.
s32 number_in(const char *line, s32 low, s32 high) {
    const s16 v = instr_crypto_parse_decimal(line);
    return v >= low && v <= high ? v : -1;
}

// One slot's 8 bytes from an 8-byte hex value; false when the value is not 8 bytes.
bool slot_line(const char *line, u32 first, u32 last) {
    u16 n = 0;
    ByteBuffer *b = instr_crypto_parse_hex(line, &n);
    if (b == nullptr || n != kSlot) {
        release(b, true);
        return false;
    }
    for (u32 s = first; s <= last; ++s) {
        instr_crypto_slot_copy(s, b);
    }
    release(b, true);
    return true;
}

u16 handle(const char *line, ConsoleCommandMessage *reply) {
    switch (keyword_of(line)) {
    case Kw::VERSION: {
        char text[INSTR_CRYPTO_VERSION_BYTES] = {};
        dsp_get_version_text(text);
        for (u32 i = 0; i < DSP_VERSION_TEXT_BYTES && text[i] != '\0'; ++i) {
            if (text[i] == ',') {
                text[i] = '\r';
            }
        }
        cmdarg_reply_text(INSTR_CRYPTO_COMMAND, text);
        return 0;
    }
    case Kw::GetSeed: {
        unsigned count = 1;
        if (std::sscanf(line, "%*s %*s %u", &count) != 1) {
            count = 1;
        }
        // Raw generator output leaves the radio: only on the console (the test personality's),
        // and recorded.
        evlog_record(INSTR_CRYPTO_EVLOG_SEEDS, SYS_HERE(), count, 0);
        instr_crypto_print_seeds(&reply->body, count);
        return 0;
    }
    case Kw::IV: {
        u16 n = 0;
        ByteBuffer *b = instr_crypto_parse_hex(line, &n);
        if (b == nullptr) {
            return 3;
        }
        release(g_job.iv);
        g_job.iv = b;
        return 0;
    }
    case Kw::KEY: {
        u16 n = 0;
        ByteBuffer *b = instr_crypto_parse_hex(line, &n);
        if (b == nullptr || (n != 8 && n != 16 && n != 24 && n != 32)) {
            release(b, true);
            return 3;
        }
        wipe(g_key_table, sizeof g_key_table);
        if (n == 8) {
            for (u32 s = 0; s < 3; ++s) {
                instr_crypto_slot_copy(s, b);
            }
            g_job.key_length = 24;
        } else {
            bbuf_peek(b, 0, g_key_table, n);
            g_job.key_length = n;
        }
        release(b, true);
        return 0;
    }
    case Kw::Key: {
        u16 n = 0;
        ByteBuffer *b = instr_crypto_parse_hex(line, &n);
        if (b == nullptr) {
            return 3;
        }
        release(g_job.key, true);
        g_job.key = b;
        g_job.key_length = n;
        return 0;
    }
    case Kw::KEYs:
        if (!slot_line(line, 0, 2)) {
            return 3;
        }
        g_job.key_length = 24;
        return 0;
    case Kw::Key1:
    case Kw::Key2:
    case Kw::Key3: {
        const u32 slot = keyword_of(line) == Kw::Key1 ? 0 : keyword_of(line) == Kw::Key2 ? 1 : 2;
        return slot_line(line, slot, slot) ? 0 : 3;
    }
    case Kw::PLAINTEXT:
    case Kw::CIPHERTEXT: {
        u16 n = 0;
        ByteBuffer *b = instr_crypto_parse_hex(line, &n);
        if (b == nullptr || n == 0) {
            release(b);
            return 3;
        }
        if (g_job.test_kind != 0) {
            release(b);
            return 4;
        }
        g_job.direction = keyword_of(line) == Kw::PLAINTEXT ? 0 : 1;
        release(g_job.data);
        g_job.data = b;
        g_job.data_length = n;
        key_from_table();
        g_busy = 1;
        g_job.callback = instr_crypto_cipher_done;
        reply->last_part = 0;
        crypto_test_start_cipher(&g_job);
        return 0;
    }
    case Kw::MODE: {
        const s32 v = number_in(line, 0, 2);
        if (v < 0) {
            return 3;
        }
        g_job.mode = static_cast<u16>(v == 0 ? 1 : v == 1 ? 2 : 0);
        return 0;
    }
    case Kw::KEYLEN: {
        const s32 v = number_in(line, 0, 1);
        if (v < 0) {
            return 3;
        }
        g_job.key_length = v == 0 ? 16 : 32;
        g_job.key_length_given = 1;
        return 0;
    }
    case Kw::Klen:
    case Kw::Tlen:
    case Kw::Len: {
        const s16 v = instr_crypto_parse_decimal(line);
        if (v < 0) {
            return 3;
        }
        const Kw k = keyword_of(line);
        if (k == Kw::Klen) {
            g_job.klen = static_cast<u16>(v);
        } else if (k == Kw::Tlen) {
            g_job.tlen = static_cast<u16>(v);
        } else {
            g_job.len = static_cast<u16>(static_cast<u16>(v) / 8);
        }
        return 0;
    }
    case Kw::MonteCarlo:
    case Kw::RNGTEST: {
        const s32 v = number_in(line, 0, 1);
        if (v < 0) {
            return 3;
        }
        (keyword_of(line) == Kw::MonteCarlo ? g_job.monte_carlo : g_job.test_kind) = static_cast<u16>(v);
        return 0;
    }
    case Kw::HASHTEST: {
        const s32 v = number_in(line, 0, 2);
        if (v < 0) {
            return 3;
        }
        g_job.hash_mode = static_cast<u16>(v);
        return 0;
    }
    case Kw::DT: {
        release(g_job.dt);  // the previous value goes first, whatever the new one is
        g_job.dt_length = 0;
        u16 n = 0;
        ByteBuffer *b = instr_crypto_parse_hex(line, &n);
        if (b == nullptr || n > 8) {
            release(b);
            return 3;
        }
        g_job.dt = b;
        g_job.dt_length = n;
        return 0;
    }
    case Kw::V: {
        u16 n = 0;
        ByteBuffer *b = instr_crypto_parse_hex(line, &n);
        if (b == nullptr || n > 8) {
            release(b);
            return 3;
        }
        if (g_job.test_kind != 1) {
            release(b);
            return 4;
        }
        release(g_job.v);
        g_job.v = b;
        g_job.v_length = n;
        key_from_table();
        g_busy = 1;
        g_job.callback = instr_crypto_rng_done;
        reply->last_part = 0;
        crypto_test_start_cipher(&g_job);
        return 0;
    }
    case Kw::Msg: {
        u16 n = 0;
        ByteBuffer *b = instr_crypto_parse_hex(line, &n);
        if (b == nullptr) {
            return 3;
        }
        if (g_job.key == nullptr && g_job.hash_mode == 2) {
            release(b);
            return 3;
        }
        release(g_job.message);
        g_job.message = b;
        g_job.message_length = n;
        g_busy = 1;
        g_job.callback = instr_crypto_hash_done;
        reply->last_part = 0;
        crypto_test_start_hash(&g_job);
        g_job.len = g_job.len > n ? static_cast<u16>(g_job.len - n) : n;
        return 0;
    }
    case Kw::CAUSEFAIL: {
        const s32 v = number_in(line, 0, 7);
        if (v < 0) {
            return 3;
        }
        g_job.cause_fail = static_cast<u16>(v);
        g_busy = 1;
        g_job.callback = instr_crypto_selftest_done;
        reply->last_part = 0;
        crypto_test_cause_fail(&g_job);
        return 0;
    }
    case Kw::COUNT: return 0;
    case Kw::NONE: break;
    }
    return 3;
}

}  // namespace

s16 instr_crypto_parse_decimal(const char *line) {
    const char *v = line != nullptr ? value_of(line) : nullptr;
    if (v == nullptr || *v == '\0') {
        return -1;
    }
    u32 n = 0;
    for (; *v != '\0'; ++v) {
        if (*v < '0' || *v > '9') {
            return -1;
        }
        n = (n * 10 + static_cast<u32>(*v - '0')) & 0xFFFFu;
    }
    return static_cast<s16>(n & 0x7FFFu);
}

ByteBuffer *instr_crypto_parse_hex(const char *line, u16 *length) {
    *length = 0;
    const char *v = line != nullptr ? value_of(line) : nullptr;
    if (v == nullptr) {
        return nullptr;
    }
    const size_t chars = std::strlen(v);
    if (chars % 2 != 0 || chars / 2 + 1 > 0xFFFF) {
        return nullptr;
    }
    ByteBuffer *b = bbuf_alloc(static_cast<u16>(chars / 2 + 1));
    if (b == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < chars; i += 2) {
        const int hi = nibble(v[i]);
        const int lo = nibble(v[i + 1]);
        if (hi < 0 || lo < 0) {
            release(b, true);
            return nullptr;
        }
        bbuf_write_byte(b, static_cast<u8>(hi << 4 | lo));
    }
    *length = static_cast<u16>(chars / 2);
    return b;
}

void instr_crypto_slot_copy(u32 slot, ByteBuffer *buffer) {
    if (slot > 2 || buffer == nullptr) {
        return;
    }
    bbuf_peek(buffer, 0, g_key_table + kSlot * slot, kSlot);
}

void instr_crypto_print_hex(ByteBuffer *buffer, u16 count) {
    char text[kPrintChars + 1];
    u32 used = 0;
    for (u16 i = 0; i < count; ++i) {
        u8 byte = 0;
        bbuf_peek(buffer, i, &byte, 1);
        std::snprintf(text + used, 3, "%02x", byte);
        used += 2;
        if (used + 2 > kPrintChars || i + 1 == count) {
            text[used] = '\0';
            cmdarg_reply_text(INSTR_CRYPTO_COMMAND, text);
            used = 0;
        }
    }
}

void instr_crypto_print_seeds(ConsoleCommandBody *answer, u32 count) {
    cmdarg_text_set(&answer->arg, "");
    const u32 now = count < INSTR_CRYPTO_SEEDS_PER_PART ? count : INSTR_CRYPTO_SEEDS_PER_PART;
    for (u32 i = 0; i < now; ++i) {
        u64 value = 0;
        dsp_get_random64(&value);
        if (cmdarg_text_appendf(&answer->arg, "%016llX\r", static_cast<unsigned long long>(value)) ==
            0) {
            fatal(0, i, SYS_HERE());  // ten values always fit one part
        }
        sys_delay_us(INSTR_CRYPTO_SEED_GAP_US);
    }
    if (count > INSTR_CRYPTO_SEEDS_PER_PART) {
        cmdarg_set_continuation(
            answer,
            [](ConsoleCommandBody *body, void *context) {
                instr_crypto_print_seeds(body, static_cast<u32>(reinterpret_cast<uintptr_t>(context)));
            },
            reinterpret_cast<void *>(static_cast<uintptr_t>(count - INSTR_CRYPTO_SEEDS_PER_PART)));
    }
}

void instr_crypto_cipher_done(const CryptoTestResult *r) {
    if (r->status != 0) {
        failure_line(0, r->status);
    } else {
        print_result(r);
    }
    final_reply(0);
    free_result(r);
    release(g_job.iv);
    release(g_job.data);
    g_job.data_length = 0;
    release(g_job.key, true);
    g_busy = 0;
}

void instr_crypto_rng_done(const CryptoTestResult *r) {
    if (r->status != 0) {
        failure_line(1, r->status);
    } else {
        print_result(r);
    }
    final_reply(0);
    free_result(r);
    release(g_job.data);
    g_job.data_length = 0;
    release(g_job.key, true);
    g_busy = 0;
}

// A failed hash or self-test answers as the cipher test does: the failure line, then result 0.
void instr_crypto_hash_done(const CryptoTestResult *r) {
    if (r->status != 0) {
        failure_line(2, r->status);
    } else {
        print_result(r);
    }
    g_busy = 0;
    final_reply(0);
    free_result(r);
    release(g_job.message);
    g_job.message_length = 0;
    release(g_job.key, true);
}

void instr_crypto_selftest_done(const CryptoTestResult *r) {
    if (r->status != 0) {
        failure_line(3, r->status);
    }
    free_result(r);
    g_busy = 0;
    final_reply(0);
}

void instr_crypto_command(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *arg = &command->body.arg;
    if (g_busy != 0) {
        evlog_record(INSTR_CRYPTO_EVLOG_BUSY, SYS_HERE(), 0, 0);
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    if (cmdarg_is_tag(arg, CMDARG_TAG_TEXT) == 0 || value_of(cmdarg_text_get(arg)) == nullptr) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    reply->body.code = handle(cmdarg_text_get(arg), reply);
    if (reply->body.code != CMDARG_STATUS_DONE) {
        reply->last_part = 1;
    }
}

void instr_crypto_status(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_TEXT) != 0 && cmdarg_text_get(arg)[0] != '\0') {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    ConsoleCommandMessage *zero = cmdarg_reply_create(INSTR_CRYPTO_STATUS);
    zero->last_part = 0;
    cmdarg_text_set(&zero->body.arg, "0");
    con_post_reply(zero);
    reply->body.code = CMDARG_STATUS_DONE;
}

bool instr_crypto_is_busy(void) { return g_busy != 0; }

void instr_crypto_register(void) {
    instr_register_handler(INSTR_CRYPTO_COMMAND, instr_crypto_command);
    instr_register_handler(INSTR_CRYPTO_STATUS, instr_crypto_status);
}

void instr_crypto_reset_for_tests(void) {
    release(g_job.key, true);
    release(g_job.data);
    release(g_job.iv);
    release(g_job.v);
    release(g_job.dt);
    release(g_job.message);
    g_job = kInitialJob;
    wipe(g_key_table, sizeof g_key_table);
    g_busy = 0;
}
