// keys/kmm_mac.cpp: the message authentication of key-management messages.
#include "keys/kmm_mac.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "platform/byteorder.h"
#include "runtime/task.h"

namespace {

enum : u32 { MODE_IDLE = 0, MODE_GENERATE = 1, MODE_VERIFY = 2 };
constexpr u8 kFormatDerived = 0x40;
constexpr u8 kFormatReserved = 0x1F;
constexpr u16 kDerivationBytes = 40;
constexpr u8 kAesMacBytes = 8;
constexpr u8 kDesMacBytes = 4;
constexpr u8 kTrailerBytes = 5;

void drop_received_trailer(void);

struct Context {
    void (*callback)(u8 result);
    ByteBuffer *message;
    ByteBuffer *derivation;
    ByteBuffer *job;
    u32 mode;
    u8 received_mac[KMM_MAC_MAX_BYTES];
    u16 auth_length;
    u8 mac_length;
    u8 mac_algorithm;
    u16 mac_key_id;
    u8 mac_format;
    u16 mac_key_ref;
    u8 mac_keyset;
    const KeyRecord *mac_key;
    const KeyRecord *derived_key;
};
constexpr Context kInitial = {nullptr, nullptr, nullptr, nullptr, MODE_IDLE, {}, 0, 0,
                              KEY_ALG_CLEAR, 0, 0, 0, 0, nullptr, nullptr};
Context g = kInitial;
constexpr KmmMacCipher kDspCipher = {crypto_submit_mac, crypto_submit_key_cipher};
const KmmMacCipher *g_cipher = &kDspCipher;

void wipe(u8 *p, u32 n) {
    volatile u8 *v = p;
    for (u32 i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

void wipe_and_free(ByteBuffer *b) {
    if (b == nullptr) {
        return;
    }
    for (BufferSegment *s = b->chain; s != nullptr; s = s->next) {
        if (s->data != nullptr && s->owner != BBUF_BORROWED && s->owner != BBUF_READ_ONLY) {
            wipe(s->data, s->seg_len);
        }
    }
    bbuf_free(b);
}

// The working copy of the MAC key, while the key store still holds it (the session's end
// empties the working slots).
const KeyRecord *working_copy(void) {
    return g.mac_key != nullptr && g.mac_key->sln == KEYSTORE_SLN_MAC_COPY ? g.mac_key : nullptr;
}

void finish(u8 result) {
    g.mode = MODE_IDLE;
    g.job = nullptr;
    g.derivation = nullptr;
    wipe(g.received_mac, sizeof g.received_mac);
    void (*cb)(u8) = g.callback;
    g.callback = nullptr;
    if (cb != nullptr) {
        cb(result);
    }
}

bool select_key(void) {
    const KeyRecord *found = nullptr;
    if (g.mode == MODE_GENERATE) {
        const KeyRecord *copy = working_copy();
        if (copy != nullptr) {
            if (!keystore_find_key(&found, g.mac_key_ref, g.mac_keyset, KEY_LOOKUP_TRAFFIC,
                                   KEYSET_STATE_ANY)) {
                found = copy;
            }
        } else if (!keystore_find_key(&found, KEYSTORE_SLN_ANY, 0, KEY_LOOKUP_TRAFFIC,
                                      KEYSET_STATE_ANY)) {
            found = nullptr;
        }
    } else if (g.mode == MODE_VERIFY) {
        keystore_erase_record(working_copy());
        g.mac_key = nullptr;
        if (!keystore_find_key_by_algid(&found, g.mac_algorithm, g.mac_key_id, KEY_LOOKUP_TRAFFIC,
                                        KEYSET_STATE_ANY)) {
            found = nullptr;
        }
    } else {
        evlog_record(KMM_MAC_EVLOG_STATE, SYS_HERE(), g.mode, 1);
        return false;
    }
    if (found == nullptr) {
        return false;
    }
    keystore_get_key_ids(found, &g.mac_keyset, &g.mac_algorithm, &g.mac_key_ref, &g.mac_key_id);
    if (found != working_copy()) {
        keystore_erase_record(working_copy());
        keystore_copy_to_slot(&g.mac_key, found, KEYSTORE_SLN_MAC_COPY);
    }
    return g.mac_key != nullptr;
}

void job_done(const CryptoMacResult *result);
void derive_done(const CryptoJobResult *result);
// The cipher jobs answer in the CP task: their results are handed on to this task.
constexpr auto on_job_complete = crypto_done_in_task<TASK_PERS, CryptoMacResult, job_done>;
constexpr auto on_derive_complete = crypto_done_in_task<TASK_PERS, CryptoJobResult, derive_done>;

void start_job(const KeyRecord *key, u16 length) {
    if (g.message == nullptr || length == 0) {
        evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 1, length);
        finish(4);
        return;
    }
    u8 *data = static_cast<u8 *>(mem_alloc(length));
    if (bbuf_peek(g.message, 0, data, length) != length) {
        mem_free(data);
        evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 2, length);
        finish(4);
        return;
    }
    g.job = bbuf_create_full(data, length, BBUF_OWNED);
    CryptoMacJob job{key, g.job, 0, length, on_job_complete};
    g_cipher->mac(&job);
}

// The MAC key wrapped under itself with the covered length in its integrity value.
void derive(void) {
    if (g.mac_algorithm != KEY_ALG_AES256) {
        evlog_record(KMM_MAC_EVLOG_FIELD, SYS_HERE(), KMM_MAC_AES, g.mac_algorithm);
    }
    const KeyRecord *key = working_copy();
    if (key == nullptr) {
        fatal(0, 0, SYS_HERE());  // the key was selected before the run
    }
    if (g.derivation != nullptr) {
        evlog_record(KMM_MAC_EVLOG_STATE, SYS_HERE(), g.mode, 2);
    }
    ByteBuffer *d = bbuf_alloc(kDerivationBytes);
    u8 head[8] = {};
    be16_put(&head[6], g.auth_length);
    const u8 *bytes = nullptr;
    u16 n = 0;
    keystore_get_key_material(key, &bytes, &n);
    const u16 want = n < KEYSTORE_KEY_BYTES ? n : u16{KEYSTORE_KEY_BYTES};
    if (bbuf_write(d, head, 8) != 8 || bytes == nullptr || bbuf_write(d, bytes, want) != want) {
        evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 3, n);
    }
    g.derivation = d;
    CryptoKeyCipherJob job{key, d, 0, kDerivationBytes, 0, on_derive_complete};
    g_cipher->key_cipher(&job);
}

void compute(u8 field) {
    switch (field) {
    case KMM_MAC_AES:
        if ((g.mac_format & kFormatDerived) != 0) {
            derive();
            return;
        }
        start_job(working_copy(), g.auth_length);
        return;
    case KMM_MAC_DES: start_job(working_copy(), g.auth_length); return;
    case KMM_MAC_4: finish(1); return;
    default: finish(0); return;
    }
}

void derive_done(const CryptoJobResult *result) {
    const CryptoJobResult &r = *result;
    if (r.buffer == nullptr || r.buffer != g.derivation) {
        evlog_record(KMM_MAC_EVLOG_JOB, SYS_HERE(), 1, r.status);
        wipe_and_free(r.buffer);  // a procedure abandoned since
        return;
    }
    const KeyRecord *key = working_copy();
    if (key == nullptr) {
        fatal(0, 1, SYS_HERE());
    }
    g.derivation = nullptr;
    if (r.status != CRYPTO_ST_OK) {
        wipe_and_free(r.buffer);
        evlog_record(KMM_MAC_EVLOG_JOB, SYS_HERE(), 2, r.status);
        finish(1);
        return;
    }
    u8 derived[KEYSTORE_KEY_BYTES] = {};
    const u16 n = r.length > 8 ? static_cast<u16>(r.length - 8) : u16{0};
    const u16 got = bbuf_peek(r.buffer, 8, derived, n < sizeof derived ? n : u16{sizeof derived});
    wipe_and_free(r.buffer);
    if (g.derived_key != nullptr && g.derived_key->sln == KEYSTORE_SLN_DERIVED) {
        keystore_erase_record(g.derived_key);
    }
    g.derived_key = nullptr;
    if (!keystore_store_key(&g.derived_key, g.mac_keyset, g.mac_algorithm, KEYSTORE_SLN_DERIVED,
                            g.mac_key_id, KEY_KIND_TRAFFIC, derived, got, nullptr, 0)) {
        evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 4, got);
    }
    wipe(derived, sizeof derived);
    if (g.derived_key == nullptr) {
        finish(1);  // no derived key to run the MAC with
        return;
    }
    start_job(g.derived_key, g.auth_length);
}

// Constant time over n bytes.
bool same(const u8 *a, const u8 *b, u32 n) {
    u8 d = 0;
    for (u32 i = 0; i < n; ++i) {
        d = static_cast<u8>(d | (a[i] ^ b[i]));
    }
    return d == 0;
}

// False when the trailer did not fit whole (recorded).
bool write_trailer(ByteBuffer *m, u8 field) {
    if (field == KMM_MAC_AES) {
        const u8 t[kTrailerBytes] = {g.mac_length, g.mac_algorithm, static_cast<u8>(g.mac_key_id >> 8),
                                     static_cast<u8>(g.mac_key_id), g.mac_format};
        if (m == nullptr || bbuf_write(m, t, kTrailerBytes) != kTrailerBytes) {
            evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 5, kTrailerBytes);
            return false;
        }
    } else if (field == KMM_MAC_DES) {
        const u8 t[3] = {g.mac_algorithm, static_cast<u8>(g.mac_key_id >> 8),
                         static_cast<u8>(g.mac_key_id)};
        if (m == nullptr || bbuf_write(m, t, 3) != 3) {
            evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 5, 3);
            return false;
        }
    }
    return true;
}

void job_done(const CryptoMacResult *result) {
    const CryptoMacResult &r = *result;
    if (r.buffer == nullptr || r.buffer != g.job) {
        evlog_record(KMM_MAC_EVLOG_JOB, SYS_HERE(), 3, r.status);
        bbuf_free(r.buffer);  // a procedure abandoned since
        return;
    }
    bbuf_free(r.buffer);
    g.job = nullptr;
    if (r.length < g.mac_length) {
        evlog_record(KMM_MAC_EVLOG_JOB, SYS_HERE(), 4, r.length);
    }
    if (r.status != CRYPTO_ST_OK) {
        evlog_record(KMM_MAC_EVLOG_JOB, SYS_HERE(), 5, r.status);
        finish(1);
        return;
    }
    const u8 n = g.mac_length <= KMM_MAC_MAX_BYTES ? g.mac_length : u8{KMM_MAC_MAX_BYTES};
    if (g.mode == MODE_VERIFY) {
        if (!same(r.result, g.received_mac, n)) {
            finish(4);
            return;
        }
        drop_received_trailer();
        finish(0);
        return;
    }
    if (g.mode != MODE_GENERATE) {
        finish(1);
        return;
    }
    ByteBuffer *m = g.message;
    const u8 field = kmm_tx_mac_bits();
    if (field == KMM_MAC_AES) {
        if ((g.mac_format & kFormatReserved) != 0 || m == nullptr || m->write_pos < kTrailerBytes) {
            finish(1);
            return;
        }
        // The trailer goes after the MAC: its place so far is written again, not sent twice.
        bbuf_set_write_pos(m, static_cast<u16>(m->write_pos - kTrailerBytes));
        bbuf_set_unread(m, bbuf_unread(m) >= kTrailerBytes
                               ? static_cast<u16>(bbuf_unread(m) - kTrailerBytes)
                               : u16{0});
        if (bbuf_write(m, r.result, n) != n) {
            evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 6, n);
            finish(1);  // a message without its whole MAC never goes
            return;
        }
        if (!write_trailer(m, field)) {
            finish(1);
            return;
        }
    } else if (field == KMM_MAC_DES) {
        if (m == nullptr || bbuf_write(m, r.result, n) != n) {
            evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 6, n);
            finish(1);
            return;
        }
    } else {
        evlog_record(KMM_MAC_EVLOG_FIELD, SYS_HERE(), field, 0);
    }
    finish(0);
}

bool listed(u8 id, const u8 *ids, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        if (ids[i] == id) {
            return true;
        }
    }
    return false;
}

// Takes n bytes at offset out of the received message into the received MAC.
// Once a received MAC has verified, the fields that stood beside it (the AES trailer, or the DES
// field's algorithm and key id) leave the message too, with what taking the MAC out left behind
// at its end: what the responders read ends with the body, so a body cut short reads short
// rather than taking the MAC's fields for its own.
void drop_received_trailer(void) {
    const u8 field = kmm_rx_mac_bits();
    const u16 bytes = field == KMM_MAC_AES ? kTrailerBytes : field == KMM_MAC_DES ? u16{3} : u16{0};
    if (bytes == 0 || g.message == nullptr) {
        return;
    }
    const u16 total = kmm_rx_total_length();
    const u16 size = bbuf_size(g.message);
    const u16 end = total >= g.mac_length + bytes ? static_cast<u16>(total - g.mac_length - bytes) : u16{0};
    if (size < end || bbuf_cut_end(g.message, static_cast<u16>(size - end)) == 0) {
        evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 12, bytes);
    }
}

void take_mac(ByteBuffer *m, u16 offset, u8 n) {
    if (m == nullptr || bbuf_peek(m, offset, g.received_mac, n) != n || bbuf_remove(m, offset, n) == 0) {
        evlog_record_input(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 7, n);
    }
}

}  // namespace

u8 kmm_mac_prepare_outgoing(u8 message_id) {
    g.mode = MODE_GENERATE;
    g.message = kmm_session_tx_body();
    if (kmm_transport_is_local() != 0) {
        return KMM_MAC_NONE;
    }
    static constexpr u8 kNever[] = {0x0C, 0x17, 0x28, 0x29, 0x2A, 0x2B, 0x31};
    if (listed(message_id, kNever, sizeof kNever)) {
        return KMM_MAC_NONE;
    }
    static constexpr u8 kWithKey[] = {0x23, 0x25, 0x27};
    const KeyRecord *any = nullptr;
    if (listed(message_id, kWithKey, sizeof kWithKey) &&
        !keystore_find_key(&any, KEYSTORE_SLN_ANY, 0, KEY_LOOKUP_TRAFFIC, KEYSET_STATE_ANY)) {
        return KMM_MAC_NONE;
    }
    if (!select_key()) {
        return KMM_MAC_NONE;
    }
    switch (g.mac_algorithm) {
    case KEY_ALG_DES_OFB:
        g.mac_format = 0;
        g.mac_length = kDesMacBytes;
        return KMM_MAC_DES;
    case KEY_ALG_AES256:
        g.mac_length = kAesMacBytes;
        g.mac_format = kFormatDerived;
        return KMM_MAC_AES;
    default:
        evlog_record(KMM_MAC_EVLOG_FIELD, SYS_HERE(), 0, g.mac_algorithm);
        return KMM_MAC_NONE;
    }
}

u16 kmm_mac_tx_field_bytes(void) {
    switch (kmm_tx_mac_bits()) {
    case KMM_MAC_AES: return kAesMacBytes + kTrailerBytes;
    case KMM_MAC_DES: return 3 + kDesMacBytes;
    case KMM_MAC_4: return kDesMacBytes;
    default: return 0;
    }
}

bool kmm_mac_strip_received(void) {
    if (g.mode != MODE_IDLE) {
        evlog_record(KMM_MAC_EVLOG_STATE, SYS_HERE(), g.mode, 3);
    }
    g.mode = MODE_VERIFY;
    g.message = kmm_session_rx_body();
    ByteBuffer *m = g.message;
    const u16 n = kmm_rx_total_length();
    u8 b[KMM_MAC_MAX_BYTES] = {};
    switch (kmm_rx_mac_bits()) {
    case KMM_MAC_4:
        g.mac_length = kDesMacBytes;
        if (n >= kDesMacBytes) {
            take_mac(m, static_cast<u16>(n - kDesMacBytes), kDesMacBytes);
        }
        break;
    case KMM_MAC_AES: {
        if (m == nullptr || n < kTrailerBytes + kAesMacBytes ||
            bbuf_peek(m, static_cast<u16>(n - kTrailerBytes), b, kTrailerBytes) != kTrailerBytes) {
            evlog_record_input(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 8, n);
            g.mode = MODE_IDLE;
            return false;
        }
        g.mac_length = b[0];
        g.mac_algorithm = b[1];
        g.mac_key_id = static_cast<u16>(b[2] << 8 | b[3]);
        g.mac_format = b[4];
        // Only the 8-byte MAC is taken: a shorter one would be easier to forge, a longer one
        // does not fit the record.
        if ((g.mac_format & kFormatReserved) != 0 || g.mac_length != kAesMacBytes) {
            evlog_record_input(KMM_MAC_EVLOG_FIELD, SYS_HERE(), KMM_MAC_AES,
                               static_cast<u32>(g.mac_format) << 8 | g.mac_length);
            g.mode = MODE_IDLE;
            return false;
        }
        take_mac(m, static_cast<u16>(n - kTrailerBytes - kAesMacBytes), kAesMacBytes);
        break;
    }
    case KMM_MAC_DES:
        g.mac_length = kDesMacBytes;
        if (m == nullptr || n < 7 || bbuf_peek(m, static_cast<u16>(n - 7), b, 3) != 3) {
            evlog_record_input(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 9, n);
            g.mode = MODE_IDLE;
            return false;
        }
        g.mac_algorithm = b[0];
        g.mac_key_id = static_cast<u16>(b[1] << 8 | b[2]);
        take_mac(m, static_cast<u16>(n - kDesMacBytes), kDesMacBytes);
        break;
    default:
        g.mac_length = 0;
        break;
    }
    return true;
}

void kmm_mac_run(void (*callback)(u8 result)) {
    g.callback = callback;
    if (g.mode == MODE_GENERATE) {
        ByteBuffer *m = kmm_session_tx_body();  // the message being answered or sent now
        g.message = m;
        const u8 field = kmm_tx_mac_bits();
        if (field == KMM_MAC_AES && (g.mac_format & kFormatReserved) != 0) {
            evlog_record(KMM_MAC_EVLOG_FIELD, SYS_HERE(), field, g.mac_format);
        } else if (!write_trailer(m, field)) {
            finish(1);  // no room for the MAC field: the message would go without it
            return;
        }
        if (m == nullptr || m->write_pos < 3) {
            evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 10, 0);
            finish(1);
            return;
        }
        u16 length = static_cast<u16>(m->write_pos - 3);
        if (field == KMM_MAC_AES && (g.mac_format & kFormatReserved) == 0) {
            length = static_cast<u16>(length + kAesMacBytes);
        } else if (field == KMM_MAC_DES || field == KMM_MAC_4) {
            length = static_cast<u16>(length + kDesMacBytes);
        }
        u8 lf[2];
        be16_put(lf, length);
        if (bbuf_write_at(m, 1, lf, 2) == 0) {
            evlog_record(KMM_MAC_EVLOG_BUFFER, SYS_HERE(), 11, 0);
        }
        g.auth_length = m->write_pos;
        compute(field);
        return;
    }
    if (g.mode == MODE_VERIFY) {
        const u8 field = kmm_rx_mac_bits();
        if ((field == KMM_MAC_AES || field == KMM_MAC_DES) && !select_key()) {
            finish(2);
            return;
        }
        const u16 total = kmm_rx_total_length();
        g.auth_length = total > g.mac_length ? static_cast<u16>(total - g.mac_length) : u16{0};
        compute(field);
        return;
    }
    evlog_record(KMM_MAC_EVLOG_STATE, SYS_HERE(), g.mode, 4);
    kmm_mac_abort();
}

void kmm_mac_abort(void) {
    g.callback = nullptr;
    if (g.mode != MODE_IDLE) {
        finish(1);  // no callback: the caller is gone
    }
}

void kmm_mac_set_cipher(const KmmMacCipher *cipher) {
    g_cipher = cipher != nullptr ? cipher : &kDspCipher;
}

void kmm_mac_reset_for_tests(void) {
    wipe_and_free(g.derivation);
    bbuf_free(g.job);
    g = kInitial;
}
