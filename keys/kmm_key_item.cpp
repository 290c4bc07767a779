// keys/kmm_key_item.cpp: the key item job.
#include "keys/kmm_key_item.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

constexpr u8 kFormatKek = 0x80;
constexpr u8 kFormatExtra = 0x40;
constexpr u8 kFormatErase = 0x20;
constexpr u8 kFormatNameMask = 0x1F;
constexpr u8 kWrapIv[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};
constexpr u32 kCipherMax = 40;  // a key cipher job's whole length

struct Item {
    KmmKeyItemJob job;
    u8 format;
    u16 sln;
    u16 key_id;
    ByteBuffer *key;    // the key bytes; present while the item runs
    u16 key_offset;     // where the key starts in it (8 after an unwrap)
    u16 key_length;
};
Item g_item;

void wipe_and_free(ByteBuffer *b) {
    if (b == nullptr) {
        return;
    }
    for (BufferSegment *s = b->chain; s != nullptr; s = s->next) {
        if (s->data != nullptr && s->owner != BBUF_BORROWED && s->owner != BBUF_READ_ONLY) {
            volatile u8 *p = s->data;
            for (u16 i = 0; i < s->seg_len; ++i) {
                p[i] = 0;
            }
        }
    }
    bbuf_free(b);
}

void wipe(u8 *p, u32 n) {
    volatile u8 *v = p;
    for (u32 i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

void finish(u8 status) {
    wipe_and_free(g_item.key);
    g_item.key = nullptr;
    const KmmKeyItemResult r{status, g_item.key_id};
    const KmmKeyItemDone done = g_item.job.done;
    if (done == nullptr) {
        evlog_record(KMM_ITEM_EVLOG_NO_DONE, SYS_HERE(), 0, 0);
        return;
    }
    done(&r);
}

u8 store_checked(u8 kind, u8 keyset, u16 sln, const u8 *key, const u8 *name, u8 name_length) {
    const KeyRecord *out = nullptr;
    return keystore_store_key(&out, keyset, g_item.job.algid, sln, g_item.key_id, kind, key,
                              g_item.key_length, name, name_length)
               ? 0
               : 1;
}

// The store step: the rest of the item is read, then the key stored or erased.
void store_step(u8 status) {
    ByteBuffer *in = kmm_session_rx_body();
    if ((g_item.format & kFormatExtra) != 0) {
        u8 extra[4];
        if (in == nullptr || bbuf_read(in, extra, 4) != 4) {
            evlog_record_input(KMM_ITEM_EVLOG_SHORT, SYS_HERE(), 4, 0);
        }
    }
    u8 name[kFormatNameMask] = {};
    const u8 name_length = static_cast<u8>(g_item.format & kFormatNameMask);
    if (name_length != 0 && (in == nullptr || bbuf_read(in, name, name_length) != name_length)) {
        evlog_record_input(KMM_ITEM_EVLOG_SHORT, SYS_HERE(), 5, 0);
    }
    if (status != 0) {
        finish(status);
        return;
    }
    const bool erase = (g_item.format & kFormatErase) != 0;
    u8 key[KEYSTORE_KEY_BYTES] = {};
    if (!erase) {
        if (g_item.key_length > KEYSTORE_KEY_BYTES) {
            finish(1);
            return;
        }
        if (bbuf_peek(g_item.key, g_item.key_offset, key, g_item.key_length) != g_item.key_length) {
            finish(1);
            return;
        }
        const int check = keystore_check_key(g_item.job.algid, key, g_item.key_length);
        if (check != KEY_CHECK_OK) {
            wipe(key, sizeof key);
            evlog_record_input(KMM_ITEM_EVLOG_REFUSED, SYS_HERE(), static_cast<u32>(check), g_item.sln);
            finish(check == KEY_CHECK_ALGORITHM ? 9 : 1);
            return;
        }
    }
    const u8 kind = (g_item.format & kFormatKek) != 0 ? KEY_KIND_KEK : KEY_KIND_TRAFFIC;
    const u8 keyset = g_item.job.keyset;
    u8 s = 0;
    if (g_item.job.working_slot != 0) {
        s = kind == KEY_KIND_TRAFFIC && !erase
                ? store_checked(KEY_KIND_TRAFFIC, 1, KEYSTORE_SLN_TEMP_KEY, key, name, name_length)
                : u8{1};
    } else if (keyset == 0 || g_item.sln == 0 || (g_item.sln >> 12) != (keyset >> 4)) {
        s = 2;  // the location's top four bits name its keyset's class
    } else {
        const u8 class_kind = keystore_group_key_kind(static_cast<u8>(keyset & 0xF0));
        const KeyRecord *old = nullptr;
        const bool held = keystore_find_key(&old, g_item.sln, keyset, KEY_LOOKUP_ANY,
                                            KEYSET_STATE_ANY) &&
                          old != nullptr;
        if (class_kind != 0 && class_kind != kind) {
            s = 1;
        } else if (erase) {
            if (held) {
                keystore_erase_record(old);
            }
            s = held ? 0 : 2;
        } else if (keystore_get_keyset_state(keyset) == 0) {
            s = 2;
        } else {
            // The new record first: the old one goes only once the new one is in place.
            s = store_checked(kind, keyset, g_item.sln, key, name, name_length);
            if (s != 0 && held) {
                keystore_erase_record(old);  // a full table: the old record's place is taken
                s = store_checked(kind, keyset, g_item.sln, key, name, name_length);
            } else if (held) {
                keystore_erase_record(old);
            }
            s = s == 0 ? u8{0} : u8{5};
        }
    }
    wipe(key, sizeof key);
    wipe(name, sizeof name);
    if (s != 0) {
        evlog_record_input(KMM_ITEM_EVLOG_REFUSED, SYS_HERE(), s, g_item.sln);
    }
    finish(s);
}

// The key cipher job's outcome, in the PERS task.
void decrypted(const CryptoJobResult *result) {
    const CryptoJobResult &r = *result;
    if (r.buffer == nullptr || r.buffer != g_item.key) {
        evlog_record(KMM_ITEM_EVLOG_STALE, SYS_HERE(), r.status, 0);
        return;
    }
    if (g_item.job.kek == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_item.key_length = 0;
    if (r.status != CRYPTO_ST_OK) {
        store_step(1);
        return;
    }
    u8 keyset = 0, algid = KEY_ALG_CLEAR;
    u16 sln = 0, key_id = 0;
    keystore_get_key_ids(g_item.job.kek, &keyset, &algid, &sln, &key_id);
    u8 status = 1;
    if (algid == KEY_ALG_DES_OFB) {
        g_item.key_length = r.length;
        status = 0;
    } else if (algid == KEY_ALG_AES256 || algid == KEY_ALG_AES128) {
        u8 iv[8] = {};
        status = r.length < 8 || bbuf_peek(g_item.key, 0, iv, 8) != 8 ||
                         std::memcmp(iv, kWrapIv, 8) != 0
                     ? 4
                     : 0;
        if (status == 0) {
            g_item.key_offset = 8;
            g_item.key_length = static_cast<u16>(r.length - 8);
        }
    }
    store_step(status);
}

}  // namespace

void kmm_process_key_item(const KmmKeyItemJob *job) {
    if (job->done == nullptr) {
        evlog_record(KMM_ITEM_EVLOG_NO_DONE, SYS_HERE(), 0, 0);
    }
    if (g_item.key != nullptr) {
        fatal(1, 0, SYS_HERE());  // the procedures start an item only from the last one's end
    }
    g_item = {};
    g_item.job = *job;
    ByteBuffer *in = kmm_session_rx_body();
    u8 head[5] = {};
    const u16 got = in != nullptr ? bbuf_read(in, head, 5) : 0;
    if (got != 5) {
        evlog_record_input(KMM_ITEM_EVLOG_SHORT, SYS_HERE(), 1, got);
    }
    g_item.format = head[0];
    g_item.sln = static_cast<u16>(head[1] << 8 | head[2]);
    g_item.key_id = static_cast<u16>(head[3] << 8 | head[4]);
    g_item.key_length = job->key_length;
    g_item.key = bbuf_alloc(job->key_length != 0 ? job->key_length : u16{1});
    if (job->key_length != 0) {
        u8 key[255];
        const u16 n = in != nullptr ? bbuf_read(in, key, job->key_length) : 0;
        if (n != job->key_length) {
            evlog_record_input(KMM_ITEM_EVLOG_SHORT, SYS_HERE(), 2, n);
        }
        bbuf_write(g_item.key, key, n);
        wipe(key, n);
    }
    if ((g_item.format & kFormatErase) != 0) {
        store_step(0);
        return;
    }
    if (kmm_key_item_status() != 0) {
        store_step(kmm_key_item_status());
        return;
    }
    if (job->kek == nullptr) {
        // Without a key-encryption key only a local transport delivers a key (in clear).
        store_step(kmm_transport_is_local() != 0 ? 0 : 1);
        return;
    }
    if (job->key_length > kCipherMax) {
        store_step(1);
        return;
    }
    CryptoKeyCipherJob c{};
    c.key = job->kek;
    c.buffer = g_item.key;
    c.start = 0;
    c.length = job->key_length;
    c.direction = 1;
    c.done = crypto_done_in_task<TASK_PERS, CryptoJobResult, decrypted>;
    crypto_submit_key_cipher(&c);
}

bool kmm_key_item_running(void) { return g_item.key != nullptr; }

void kmm_key_item_reset_for_tests(void) {
    wipe_and_free(g_item.key);
    g_item = {};
}
