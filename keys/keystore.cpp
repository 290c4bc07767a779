// keys/keystore.cpp: the key store.
#include "keys/keystore.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 NV_KEYSETS_BYTES = KEYSTORE_KEYSETS * sizeof(KeysetEntry);
constexpr u32 NV_AUTH_BYTES = AUTHKEY_ENTRIES * sizeof(AuthKeyEntry);
constexpr u32 NV_LOW_BYTES = KEYSTORE_NV5_RECORDS * KEY_RECORD_BYTES;
constexpr u32 NV_HIGH_BYTES = (KEYSTORE_TABLE_RECORDS - KEYSTORE_NV5_RECORDS) * KEY_RECORD_BYTES;
static_assert(NV_KEYSETS_BYTES == 32 && NV_AUTH_BYTES == 184);
static_assert(NV_LOW_BYTES == 5032 && NV_HIGH_BYTES == 4736);

constexpr u32 ZEROIZE_RETRY_MS = 1'000;

struct Store {
    KeyRecord table[KEYSTORE_TABLE_RECORDS];
    KeyRecord slots[KEYSTORE_WORKING_SLOTS];
    KeyRecord programmed;
    KeysetEntry keysets[KEYSTORE_KEYSETS];
    AuthKeyEntry auth[AUTHKEY_ENTRIES];
    KeyRecord auth_jobs[KEYSTORE_AUTH_JOB_KEYS];  // the authentication responder's job keys
    bool changed;
    bool auth_changed;
    bool zeroize_pending;  // a full zeroize not yet on flash
    u32 zeroize_retries;
    Timer *retry_timer;
};
Store g_store;

// The images written to the NV store; cleared again once written, so no second copy of key
// material stays in RAM.
u8 g_image_low[NV_LOW_BYTES];
u8 g_image_high[NV_HIGH_BYTES];
u8 g_image_keysets[NV_KEYSETS_BYTES];
u8 g_image_auth[NV_AUTH_BYTES];

constexpr KeyRecord empty_record() {
    KeyRecord r{};
    r.algid = KEY_ALG_CLEAR;
    return r;
}

void wipe(KeyRecord *r) {
    // volatile stores: the compiler may not drop the clearing of key bytes.
    volatile u8 *p = reinterpret_cast<volatile u8 *>(r);
    for (u32 i = 0; i < sizeof *r; ++i) {
        p[i] = 0;
    }
    r->algid = KEY_ALG_CLEAR;
}

void wipe_bytes(void *data, u32 n) {
    volatile u8 *p = static_cast<volatile u8 *>(data);
    for (u32 i = 0; i < n; ++i) {
        p[i] = 0;
    }
}

bool is_table(const KeyRecord *r) {
    return r >= g_store.table && r < g_store.table + KEYSTORE_TABLE_RECORDS;
}
bool is_slot(const KeyRecord *r) {
    return r >= g_store.slots && r < g_store.slots + KEYSTORE_WORKING_SLOTS;
}
bool is_auth_job(const KeyRecord *r) {
    return r >= g_store.auth_jobs && r < g_store.auth_jobs + KEYSTORE_AUTH_JOB_KEYS;
}
bool in_store(const KeyRecord *r) {
    return is_table(r) || is_slot(r) || r == &g_store.programmed || is_auth_job(r);
}

// The keyset state without the event for keyset 0 (lookups test every record).
u32 keyset_state(u8 keyset) {
    for (const KeysetEntry &e : g_store.keysets) {
        if (e.id == keyset) {
            return e.state;
        }
    }
    return KEYSET_STATE_UNKNOWN;
}

// What a kind code accepts.
struct KindRule {
    u8 kind;  // 0: any kind
    bool programmed;
};
bool kind_rule(u8 code, KindRule *rule) {
    switch (code) {
    case KEY_KIND_TRAFFIC:
    case KEY_KIND_KEK:
    case KEY_KIND_CODE_3: *rule = {code, true}; return true;
    case KEY_LOOKUP_PROGRAMMED: *rule = {KEY_KIND_TRAFFIC, true}; return true;
    case KEY_LOOKUP_TRAFFIC: *rule = {KEY_KIND_TRAFFIC, false}; return true;
    case KEY_LOOKUP_ANY: *rule = {0, false}; return true;
    case KEY_LOOKUP_ANY_ALL: *rule = {0, true}; return true;
    default: return false;
    }
}
bool kind_ok(const KindRule &rule, u8 kind) { return rule.kind == 0 || rule.kind == kind; }
bool state_ok(u32 filter, u8 keyset) {
    return filter == KEYSET_STATE_ANY || keyset_state(keyset) == filter;
}
// Working slots 5002..5004 are private to the session: lookups see only 5001.
bool slot_searchable(const KeyRecord &r) {
    return r.sln != KEYSTORE_SLN_EMPTY && r.sln != KEYSTORE_SLN_MAC_COPY &&
           r.sln != KEYSTORE_SLN_DERIVED && r.sln != KEYSTORE_SLN_KEK_COPY;
}

// Visits the working slots, then the table, then (when admitted) the programmed key record.
template <typename Match, typename MatchProgrammed>
const KeyRecord *search(const KindRule &rule, Match match, MatchProgrammed match_programmed) {
    for (const KeyRecord &r : g_store.slots) {
        if (slot_searchable(r) && kind_ok(rule, r.kind) && match(r)) {
            return &r;
        }
    }
    for (const KeyRecord &r : g_store.table) {
        if (r.sln != KEYSTORE_SLN_EMPTY && kind_ok(rule, r.kind) && match(r)) {
            return &r;
        }
    }
    const KeyRecord &p = g_store.programmed;
    if (rule.programmed && p.sln != KEYSTORE_SLN_EMPTY && kind_ok(rule, p.kind) &&
        match_programmed(p)) {
        return &p;
    }
    return nullptr;
}

KeyRecord *writable(const KeyRecord *r) { return const_cast<KeyRecord *>(r); }

void encode_keysets(u8 *out) {
    for (u32 i = 0; i < KEYSTORE_KEYSETS; ++i) {
        u8 *p = out + i * sizeof(KeysetEntry);
        std::memset(p, 0, sizeof(KeysetEntry));
        p[0] = g_store.keysets[i].id;
        be32_put(p + 4, g_store.keysets[i].state);
    }
}
void decode_keysets(const u8 *in) {
    for (u32 i = 0; i < KEYSTORE_KEYSETS; ++i) {
        const u8 *p = in + i * sizeof(KeysetEntry);
        g_store.keysets[i] = {};
        g_store.keysets[i].id = p[0];
        g_store.keysets[i].state = be32_get(p + 4);
    }
}

void retry_expired(void) { msg_post_call(TASK_PERS, [](void *) { keystore_save(); }); }

// A full zeroize that could not be written: retried from the PERS task until it is on flash.
void arm_zeroize_retry(void) {
    evlog_record(KEYSTORE_EVLOG_SAVE_DEFERRED, SYS_HERE(), g_store.zeroize_retries, 0);
    ++g_store.zeroize_retries;
    if (g_store.retry_timer == nullptr) {
        g_store.retry_timer = tmr_create_callback(retry_expired);
    }
    tmr_start(g_store.retry_timer, ZEROIZE_RETRY_MS);
}

}  // namespace

bool keyset_same_group(u8 a, u8 b) { return a != 0 && b != 0 && (a & 0xF0) == (b & 0xF0); }

u8 key_byte_parity(u8 byte) { return static_cast<u8>(__builtin_popcount(byte) & 1); }

// ---------------------------------------------------------------------------------------------
// Lookups.

bool keystore_find_key(const KeyRecord **out, u16 sln, u8 keyset, u8 kind, u32 state_filter) {
    if (out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return false;
    }
    *out = nullptr;
    KindRule rule{};
    if (state_filter == 0 || sln == 0 || kind == 0) {
        return false;
    }
    if (!kind_rule(kind, &rule)) {
        evlog_record(KEYSTORE_EVLOG_FIND_ARGS, SYS_HERE(), sln, kind);
        return false;
    }
    KSchedGuard lock;
    *out = search(
        rule,
        [&](const KeyRecord &r) {
            return (sln == KEYSTORE_SLN_ANY || r.sln == sln) && (keyset == 0 || r.keyset == keyset) &&
                   state_ok(state_filter, r.keyset);
        },
        [&](const KeyRecord &p) { return p.sln == sln; });
    return *out != nullptr;
}

bool keystore_find_key_by_algid(const KeyRecord **out, u8 algid, u16 key_id, u8 kind,
                                u32 state_filter) {
    if (out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return false;
    }
    *out = nullptr;
    KindRule rule{};
    if (kind == 0 || state_filter == 0 || algid == KEY_ALG_CLEAR) {
        return false;
    }
    if (!kind_rule(kind, &rule)) {
        evlog_record(KEYSTORE_EVLOG_FIND_ARGS, SYS_HERE(), algid, kind);
        return false;
    }
    KSchedGuard lock;
    *out = search(
        rule,
        [&](const KeyRecord &r) {
            return r.algid == algid && r.key_id == key_id && state_ok(state_filter, r.keyset);
        },
        [&](const KeyRecord &p) { return p.algid == algid && p.key_id == key_id; });
    return *out != nullptr;
}

u16 keystore_find_traffic_sln(u8 algid, u16 key_id, u32 state_filter) {
    const KeyRecord *r = nullptr;
    if (algid == KEY_ALG_CLEAR ||
        !keystore_find_key_by_algid(&r, algid, key_id, KEY_KIND_TRAFFIC, state_filter)) {
        return 0;
    }
    return r->sln;
}

bool keystore_get_entry(u32 index, const KeyRecord **out) {
    if (out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return false;
    }
    *out = nullptr;
    if (index >= KEYSTORE_TABLE_RECORDS) {
        return false;
    }
    KSchedGuard lock;
    if (g_store.table[index].sln == KEYSTORE_SLN_EMPTY) {
        return false;
    }
    *out = &g_store.table[index];
    return true;
}

void keystore_list_keys(KeyList *list, u32 state_filter, u8 keyset, u8 algid) {
    if (list == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return;
    }
    list->count = 0;
    if (state_filter == 0 || algid == KEY_ALG_CLEAR) {
        return;
    }
    KSchedGuard lock;
    for (const KeyRecord &r : g_store.table) {
        if (r.sln != KEYSTORE_SLN_EMPTY && (keyset == 0 || r.keyset == keyset) &&
            (algid == KEY_ALG_ANY || r.algid == algid) && state_ok(state_filter, r.keyset)) {
            list->records[list->count++] = &r;
        }
    }
}

void keystore_list_keysets(KeysetList *out, u32 state_filter, u8 algid, u8 group) {
    if (out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return;
    }
    out->count = 0;
    if (state_filter == 0 || algid == KEY_ALG_CLEAR) {
        return;
    }
    auto in_group = [group](u8 id) { return group == 0xFF || (id & 0xF0) == group; };
    auto add = [out](u8 id) {
        for (u8 i = 0; i < out->count; ++i) {
            if (out->ids[i] == id) {
                return;
            }
        }
        if (out->count < KEYSTORE_KEYSETS) {
            out->ids[out->count++] = id;
        }
    };
    KSchedGuard lock;
    if (algid == KEY_ALG_ANY) {
        for (const KeysetEntry &e : g_store.keysets) {
            if (e.state != KEYSET_STATE_UNKNOWN &&
                (state_filter == KEYSET_STATE_ANY || e.state == state_filter) && in_group(e.id)) {
                add(e.id);
            }
        }
        return;
    }
    for (const KeyRecord &r : g_store.table) {
        if (r.sln != KEYSTORE_SLN_EMPTY && r.algid == algid && state_ok(state_filter, r.keyset) &&
            in_group(r.keyset)) {
            add(r.keyset);
        }
    }
}

void keystore_active_keyset_of_group(KeysetList *list, u8 *index_out, u8 group) {
    if (list == nullptr || index_out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return;
    }
    list->count = 0;
    *index_out = 0;
    bool found = false;
    KSchedGuard lock;
    for (const KeysetEntry &e : g_store.keysets) {
        if (e.id != 0 && (e.id & 0xF0) == group) {
            if (!found && e.state == KEYSET_STATE_ACTIVE) {
                *index_out = list->count;
                found = true;
            }
            list->ids[list->count++] = e.id;
        }
    }
}

u8 keystore_group_key_kind(u8 group) {
    if (group == 0xF0) {
        return KEY_KIND_KEK;
    }
    KSchedGuard lock;
    for (const KeysetEntry &e : g_store.keysets) {
        if (e.id == 0 || (e.id & 0xF0) != group) {
            continue;
        }
        for (const KeyRecord &r : g_store.table) {
            if (r.sln != KEYSTORE_SLN_EMPTY && r.keyset == e.id) {
                return r.kind;
            }
        }
    }
    return 0;
}

u32 keystore_get_keyset_state(u8 keyset) {
    if (keyset == 0) {
        evlog_record(KEYSTORE_EVLOG_KEYSET_ZERO, SYS_HERE(), 0, 0);
    }
    KSchedGuard lock;
    return keyset_state(keyset);
}

void keystore_get_key_material(const KeyRecord *record, const u8 **key_out, u16 *length_out) {
    if (record == nullptr || key_out == nullptr || length_out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return;
    }
    *key_out = record->key;
    *length_out = record->key_length;
}

u16 keystore_read_key_material(const KeyRecord *record, u8 *out) {
    if (record == nullptr || out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return 0;
    }
    KSchedGuard lock;
    if (!in_store(record) || record->sln == KEYSTORE_SLN_EMPTY) {
        return 0;
    }
    const u16 n = record->key_length <= KEYSTORE_KEY_BYTES ? record->key_length : 0;
    std::memcpy(out, record->key, n);
    return n;
}

void keystore_get_key_ids(const KeyRecord *record, u8 *keyset_out, u8 *algid_out, u16 *sln_out,
                          u16 *key_id_out) {
    KeyRecord r = empty_record();
    if (record != nullptr) {
        KSchedGuard lock;
        r.keyset = record->keyset;
        r.algid = record->algid;
        r.sln = record->sln;
        r.key_id = record->key_id;
    }
    if (keyset_out != nullptr) *keyset_out = r.keyset;
    if (algid_out != nullptr) *algid_out = r.algid;
    if (sln_out != nullptr) *sln_out = r.sln;
    if (key_id_out != nullptr) *key_id_out = r.key_id;
}

int keystore_check_key(u8 algid, const u8 *key, u32 length) {
    if (key == nullptr) {
        evlog_record(KEYSTORE_EVLOG_CHECK_NULL, SYS_HERE(), algid, length);
        return KEY_CHECK_NO_KEY;
    }
    switch (algid) {
    case KEY_ALG_DES_OFB:
        if (length != 8) {
            return KEY_CHECK_LENGTH;
        }
        for (u32 i = 0; i < length; ++i) {
            if (key_byte_parity(key[i]) != 1) {
                return KEY_CHECK_PARITY;
            }
        }
        return KEY_CHECK_OK;
    case KEY_ALG_AES256: return length == 32 ? KEY_CHECK_OK : KEY_CHECK_LENGTH;
    case KEY_ALG_AES128: return length == 16 ? KEY_CHECK_OK : KEY_CHECK_LENGTH;
    case KEY_ALG_40BIT: return length == 5 ? KEY_CHECK_OK : KEY_CHECK_LENGTH;
    default: return KEY_CHECK_ALGORITHM;
    }
}

// ---------------------------------------------------------------------------------------------
// Changes.

bool keystore_store_key(const KeyRecord **out, u8 keyset, u8 algid, u16 sln, u16 key_id, u8 kind,
                        const u8 *key, u32 key_length, const u8 *aux, u32 aux_length) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (key == nullptr || key_length > KEYSTORE_KEY_BYTES || sln == KEYSTORE_SLN_EMPTY ||
        sln == KEYSTORE_SLN_ANY || (aux_length != 0 && aux == nullptr) ||
        aux_length > KEYSTORE_AUX_BYTES) {
        evlog_record(KEYSTORE_EVLOG_STORE_ARGS, SYS_HERE(), key_length, aux_length);
        return false;
    }
    KSchedGuard lock;
    KeyRecord *r = nullptr;
    u8 kind_written = kind;
    bool table = false;
    if (kind == KEY_LOOKUP_PROGRAMMED) {
        r = &g_store.programmed;
        kind_written = KEY_KIND_TRAFFIC;
    } else if (sln >= KEYSTORE_SLN_TEMP_KEY && sln <= KEYSTORE_SLN_KEK_COPY) {
        r = &g_store.slots[sln - KEYSTORE_SLN_TEMP_KEY];
    } else {
        for (KeyRecord &t : g_store.table) {
            if (t.sln == KEYSTORE_SLN_EMPTY) {
                r = &t;
                break;
            }
        }
        if (r == nullptr) {
            return false;  // full: the caller answers "no room"
        }
        table = true;
        if (kind == KEY_LOOKUP_TRAFFIC) {
            kind_written = KEY_KIND_TRAFFIC;
        }
    }
    r->sln = sln;
    r->key_id = key_id;
    r->keyset = keyset;
    r->kind = kind_written;
    r->algid = algid;
    r->key_length = static_cast<u8>(key_length);
    std::memcpy(r->key, key, key_length);
    // A shorter key never leaves the tail of an earlier one behind it.
    wipe_bytes(r->key + key_length, KEYSTORE_KEY_BYTES - key_length);
    r->aux_length = static_cast<u8>(aux_length);
    if (aux != nullptr && aux_length != 0) {
        std::memcpy(r->aux, aux, aux_length);
    }
    if (table) {
        g_store.changed = true;
    }
    if (out != nullptr) {
        *out = r;
    }
    return true;
}

void keystore_copy_to_slot(const KeyRecord **out, const KeyRecord *record, u16 sln) {
    if (out == nullptr || record == nullptr ||
        (sln != KEYSTORE_SLN_MAC_COPY && sln != KEYSTORE_SLN_KEK_COPY)) {
        evlog_record(KEYSTORE_EVLOG_COPY_ARGS, SYS_HERE(), sln, 0);
        if (out != nullptr) {
            *out = nullptr;
        }
        return;
    }
    KSchedGuard lock;
    KeyRecord *slot = &g_store.slots[sln - KEYSTORE_SLN_TEMP_KEY];
    if (slot != record) {
        std::memcpy(slot, record, sizeof *slot);
    }
    slot->sln = sln;
    *out = slot;
}

void keystore_erase_record(const KeyRecord *record) {
    KSchedGuard lock;
    if (is_table(record)) {
        wipe(writable(record));
        g_store.changed = true;
    } else if (is_slot(record)) {
        wipe(writable(record));
    }
}

void keystore_activate_keyset(u8 keyset) {
    if (keyset == 0) {
        evlog_record(KEYSTORE_EVLOG_KEYSET_ZERO, SYS_HERE(), 0, 0);
        return;
    }
    KSchedGuard lock;
    for (KeysetEntry &e : g_store.keysets) {
        if (e.id == keyset) {
            e.state = KEYSET_STATE_ACTIVE;
        } else if (keyset_same_group(e.id, keyset)) {
            e.state = KEYSET_STATE_INACTIVE;
        }
    }
    g_store.changed = true;
}

void keystore_zeroize(u8 selector) {
    u32 first = 0;
    u32 end = KEYSTORE_TABLE_RECORDS;
    switch (selector) {
    case KEYSTORE_ZEROIZE_ALL: break;
    case KEYSTORE_ZEROIZE_LOW: end = KEYSTORE_NV5_RECORDS; break;
    case KEYSTORE_ZEROIZE_HIGH: first = KEYSTORE_NV5_RECORDS; break;
    default: evlog_record(KEYSTORE_EVLOG_BAD_ZEROIZE, SYS_HERE(), selector, 0); return;
    }
    KSchedGuard lock;
    for (u32 i = first; i < end; ++i) {
        keystore_erase_record(&g_store.table[i]);
    }
    if (selector == KEYSTORE_ZEROIZE_ALL) {
        // No copy of a key survives: the session's working copies and the programmed key go too.
        keystore_clear_working_slots();
        wipe(&g_store.programmed);
        for (KeyRecord &r : g_store.auth_jobs) {
            wipe(&r);
        }
        g_store.zeroize_pending = true;
    }
}

void keystore_clear_working_slots(void) {
    KSchedGuard lock;
    for (KeyRecord &s : g_store.slots) {
        wipe(&s);
    }
}

// ---------------------------------------------------------------------------------------------
// Persistence.

void keystore_encode_record(const KeyRecord *r, u8 *out) {
    std::memset(out, 0, KEY_RECORD_BYTES);
    be16_put(out + 0, r->sln);
    be16_put(out + 2, r->key_id);
    out[4] = r->keyset;
    out[5] = r->kind;
    out[6] = r->algid;
    std::memcpy(out + 7, r->aux, KEYSTORE_AUX_BYTES);
    out[39] = r->aux_length;
    std::memcpy(out + 40, r->key, KEYSTORE_KEY_BYTES);
    out[72] = r->key_length;
}

void keystore_decode_record(const u8 *in, KeyRecord *r) {
    *r = KeyRecord{};
    r->sln = be16_get(in + 0);
    r->key_id = be16_get(in + 2);
    r->keyset = in[4];
    r->kind = in[5];
    r->algid = in[6];
    std::memcpy(r->aux, in + 7, KEYSTORE_AUX_BYTES);
    // Lengths beyond their fields (a damaged image) are cut to the field.
    r->aux_length = in[39] <= KEYSTORE_AUX_BYTES ? in[39] : KEYSTORE_AUX_BYTES;
    std::memcpy(r->key, in + 40, KEYSTORE_KEY_BYTES);
    r->key_length = in[72] <= KEYSTORE_KEY_BYTES ? in[72] : KEYSTORE_KEY_BYTES;
}

void keystore_init(void) {
    nv_read(NV_ITEM_KEYSETS, g_image_keysets, NV_KEYSETS_BYTES);
    const bool low = nv_read(NV_ITEM_KEYS_LOW, g_image_low, NV_LOW_BYTES) == 1;
    const bool high = nv_read(NV_ITEM_KEYS_HIGH, g_image_high, NV_HIGH_BYTES) == 1;
    const bool auth = nv_read(NV_ITEM_AUTH_KEYS, g_image_auth, NV_AUTH_BYTES) == 1;
    KSchedGuard lock;
    for (KeyRecord &s : g_store.slots) {
        wipe(&s);
    }
    decode_keysets(g_image_keysets);
    // An item never written holds no key: its half of the table starts empty. It is first
    // written with the first change, so a first start programs no flash for an empty store.
    for (u32 i = 0; i < KEYSTORE_TABLE_RECORDS; ++i) {
        const bool in_low = i < KEYSTORE_NV5_RECORDS;
        if (in_low ? low : high) {
            const u8 *at = in_low ? g_image_low + i * KEY_RECORD_BYTES
                                  : g_image_high + (i - KEYSTORE_NV5_RECORDS) * KEY_RECORD_BYTES;
            keystore_decode_record(at, &g_store.table[i]);
        } else {
            wipe(&g_store.table[i]);
        }
    }
    if (auth) {
        std::memcpy(g_store.auth, g_image_auth, NV_AUTH_BYTES);
    } else {
        wipe_bytes(g_store.auth, NV_AUTH_BYTES);
    }
    wipe_bytes(g_image_low, NV_LOW_BYTES);
    wipe_bytes(g_image_high, NV_HIGH_BYTES);
    wipe_bytes(g_image_auth, NV_AUTH_BYTES);
    g_store.changed = false;
    g_store.auth_changed = false;
}

bool keystore_save(void) {
    authkey_save();
    bool changed;
    {
        KSchedGuard lock;
        changed = g_store.changed;
    }
    if (changed && nv_begin()) {
        {
            KSchedGuard lock;
            for (u32 i = 0; i < KEYSTORE_NV5_RECORDS; ++i) {
                keystore_encode_record(&g_store.table[i], g_image_low + i * KEY_RECORD_BYTES);
            }
            for (u32 i = KEYSTORE_NV5_RECORDS; i < KEYSTORE_TABLE_RECORDS; ++i) {
                keystore_encode_record(&g_store.table[i],
                                       g_image_high + (i - KEYSTORE_NV5_RECORDS) * KEY_RECORD_BYTES);
            }
            encode_keysets(g_image_keysets);
            g_store.changed = false;
        }
        nv_write(NV_ITEM_KEYS_LOW, g_image_low, NV_LOW_BYTES);
        nv_write(NV_ITEM_KEYS_HIGH, g_image_high, NV_HIGH_BYTES);
        nv_write(NV_ITEM_KEYSETS, g_image_keysets, NV_KEYSETS_BYTES);
        nv_end(nullptr);
        wipe_bytes(g_image_low, NV_LOW_BYTES);
        wipe_bytes(g_image_high, NV_HIGH_BYTES);
        changed = false;
    }
    bool auth_changed;
    {
        KSchedGuard lock;
        auth_changed = g_store.auth_changed;
    }
    if (g_store.zeroize_pending) {
        if (!changed) {
            evlog_record(KEYSTORE_EVLOG_ZEROIZE_SAVED, SYS_HERE(), g_store.zeroize_retries, 0);
            g_store.zeroize_pending = false;
            g_store.zeroize_retries = 0;
            if (g_store.retry_timer != nullptr) {
                tmr_delete(&g_store.retry_timer);
            }
        } else {
            arm_zeroize_retry();
        }
    }
    return !changed && !auth_changed;
}

void keystore_bind_to_database(void) {
    nv_set_db_reset(NV_ITEM_KEYS_LOW, true);
    nv_set_db_reset(NV_ITEM_KEYS_HIGH, true);
    nv_set_db_reset(NV_ITEM_KEYSETS, true);
}

bool keystore_changed(void) {
    KSchedGuard lock;
    return g_store.changed || g_store.auth_changed;
}

bool keystore_zeroize_pending(void) { return g_store.zeroize_pending; }

// ---------------------------------------------------------------------------------------------
// Authentication keys.

void suid_pack(u32 wacn, u16 system_id, u32 unit_id, u8 *suid) {
    suid[0] = static_cast<u8>(wacn >> 12);
    suid[1] = static_cast<u8>(wacn >> 4);
    suid[2] = static_cast<u8>((wacn & 0xF) << 4 | ((system_id >> 8) & 0xF));
    suid[3] = static_cast<u8>(system_id);
    suid[4] = static_cast<u8>(unit_id >> 16);
    suid[5] = static_cast<u8>(unit_id >> 8);
    suid[6] = static_cast<u8>(unit_id);
}

namespace {
constexpr u8 kFreeSuid[SUID_BYTES] = {};
bool suid_free(const u8 *suid) { return std::memcmp(suid, kFreeSuid, SUID_BYTES) == 0; }
}  // namespace

u16 authkey_find_index(const u8 *suid) {
    // The all-zero SUID marks a free entry: it never names one.
    if (suid == nullptr || suid_free(suid)) {
        return AUTHKEY_ENTRIES;
    }
    KSchedGuard lock;
    for (u16 i = 0; i < AUTHKEY_ENTRIES; ++i) {
        if (std::memcmp(g_store.auth[i].suid, suid, SUID_BYTES) == 0) {
            return i;
        }
    }
    return AUTHKEY_ENTRIES;
}

bool authkey_get(u32 unit_id, u32 wacn, u16 system_id, const u8 **key_out, u16 *length_out) {
    if (key_out == nullptr || length_out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return false;
    }
    u8 suid[SUID_BYTES];
    suid_pack(wacn, system_id, unit_id, suid);
    const u16 i = authkey_find_index(suid);
    if (i >= AUTHKEY_ENTRIES) {
        *key_out = nullptr;
        *length_out = 0;
        return false;
    }
    *key_out = g_store.auth[i].key;
    *length_out = AUTHKEY_KEY_BYTES;
    return true;
}

bool authkey_set(const u8 *key, const u8 *suid) {
    if (key == nullptr || suid == nullptr || suid_free(suid)) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return false;
    }
    u16 i = authkey_find_index(suid);
    KSchedGuard lock;
    if (i < AUTHKEY_ENTRIES && std::memcmp(g_store.auth[i].key, key, AUTHKEY_KEY_BYTES) == 0) {
        return true;
    }
    if (i >= AUTHKEY_ENTRIES) {
        for (i = 0; i < AUTHKEY_ENTRIES && !suid_free(g_store.auth[i].suid); ++i) {
        }
        if (i >= AUTHKEY_ENTRIES) {
            return false;
        }
    }
    std::memcpy(g_store.auth[i].suid, suid, SUID_BYTES);
    std::memcpy(g_store.auth[i].key, key, AUTHKEY_KEY_BYTES);
    g_store.auth_changed = true;
    return true;
}

bool authkey_delete(const u8 *suid, u16 *count) {
    if (count == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return false;
    }
    *count = 0;
    const u16 only = suid != nullptr ? authkey_find_index(suid) : AUTHKEY_ENTRIES;
    if (suid != nullptr && only >= AUTHKEY_ENTRIES) {
        return false;
    }
    KSchedGuard lock;
    for (u16 i = 0; i < AUTHKEY_ENTRIES; ++i) {
        AuthKeyEntry &e = g_store.auth[i];
        if ((suid == nullptr && !suid_free(e.suid)) || (suid != nullptr && i == only)) {
            wipe_bytes(&e, sizeof e);  // the key bytes go with the SUID
            ++*count;
            g_store.auth_changed = true;
        }
    }
    return *count != 0;
}

bool authkey_next(u16 *index, u8 *suid_out) {
    if (index == nullptr || suid_out == nullptr) {
        evlog_record(KEYSTORE_EVLOG_NULL, SYS_HERE(), 0, 0);
        return false;
    }
    KSchedGuard lock;
    for (u16 i = *index; i < AUTHKEY_ENTRIES; ++i) {
        if (!suid_free(g_store.auth[i].suid)) {
            std::memcpy(suid_out, g_store.auth[i].suid, SUID_BYTES);
            *index = i;
            return true;
        }
    }
    return false;
}

void authkey_save(void) {
    bool changed;
    {
        KSchedGuard lock;
        changed = g_store.auth_changed;
    }
    if (!changed || !nv_begin()) {
        return;
    }
    {
        KSchedGuard lock;
        std::memcpy(g_image_auth, g_store.auth, NV_AUTH_BYTES);
        g_store.auth_changed = false;
    }
    nv_write(NV_ITEM_AUTH_KEYS, g_image_auth, NV_AUTH_BYTES);
    nv_end(nullptr);
    wipe_bytes(g_image_auth, NV_AUTH_BYTES);
}

bool keystore_overlaps(const void *address, u32 bytes) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    auto touches = [a, bytes](const void *p, size_t n) {
        const uintptr_t b = reinterpret_cast<uintptr_t>(p);
        return bytes != 0 && a < b + n && b < a + bytes;
    };
    return touches(&g_store, sizeof g_store) || touches(g_image_low, sizeof g_image_low) ||
           touches(g_image_high, sizeof g_image_high) ||
           touches(g_image_keysets, sizeof g_image_keysets) ||
           touches(g_image_auth, sizeof g_image_auth);
}

// ---------------------------------------------------------------------------------------------
// The authentication responder's job keys.

const KeyRecord *keystore_set_auth_job_key(u32 which, const u8 *key16) {
    if (which >= KEYSTORE_AUTH_JOB_KEYS || key16 == nullptr) {
        evlog_record(KEYSTORE_EVLOG_STORE_ARGS, SYS_HERE(), which, 0);
        return nullptr;
    }
    KSchedGuard lock;
    KeyRecord &r = g_store.auth_jobs[which];
    wipe(&r);
    r.sln = static_cast<u16>(KEYSTORE_SLN_AUTH_JOB + which);
    r.kind = KEY_KIND_TRAFFIC;
    r.algid = KEY_ALG_AES128;
    std::memcpy(r.key, key16, AUTHKEY_KEY_BYTES);
    r.key_length = AUTHKEY_KEY_BYTES;
    return &r;
}

void keystore_clear_auth_job_keys(void) {
    KSchedGuard lock;
    for (KeyRecord &r : g_store.auth_jobs) {
        wipe(&r);
    }
}

// ---------------------------------------------------------------------------------------------
// Tests.

void keystore_reset_for_tests(void) {
    if (g_store.retry_timer != nullptr) {
        tmr_delete(&g_store.retry_timer);
    }
    g_store = Store{};
    for (KeyRecord &r : g_store.table) r = empty_record();
    for (KeyRecord &r : g_store.slots) r = empty_record();
    for (KeyRecord &r : g_store.auth_jobs) r = empty_record();
    g_store.programmed = empty_record();
}

const KeyRecord *keystore_programmed_record(void) { return &g_store.programmed; }

const KeyRecord *keystore_working_slot(u32 n) {
    return n < KEYSTORE_WORKING_SLOTS ? &g_store.slots[n] : nullptr;
}

const KeyRecord *keystore_auth_job_record(u32 n) {
    return n < KEYSTORE_AUTH_JOB_KEYS ? &g_store.auth_jobs[n] : nullptr;
}
