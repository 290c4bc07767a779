// keys/keystore.h: the key store: every cipher key of the radio (traffic keys, key-encryption
// keys, the keysets that group them with their active or inactive state), four working slots for
// the key-management session, the record of the key programmed in the configuration database,
// and a small table of link authentication keys addressed by SUID. Kept across restarts in NV
// items 3 to 6.
//
// A passive module: plain tables with functions over them, no task and no messages. Lookups hand
// out pointers into the tables; the owner of a pointer is the PERS task, where the key-management
// session and the talkgroup selection run and where every change is made. Every operation runs
// under the scheduler lock (the scans are short: at most 4 + 132 + 1 records), so a reader in
// another task never sees half a record; such a reader (the cipher jobs in the CP task) copies
// key bytes out with keystore_read_key_material rather than keeping a pointer across a message.
//
// Key material never leaves the store by the event log, a crash record or a trace: events carry
// positions, storage location numbers, lengths and algorithm ids only.
//
// Calls: any task (see above); keystore_init once at start from the PERS task, before the first
// lookup; keystore_save and the authentication-key save where an NV session may be opened.
#pragma once
#include "platform/types.h"

// Storage location numbers.
constexpr u16 KEYSTORE_SLN_EMPTY = 0;
constexpr u16 KEYSTORE_SLN_ANY = 5000;        // the wildcard of lookups, never stored
constexpr u16 KEYSTORE_SLN_TEMP_KEY = 5001;   // working slot 0: a key kept for one exchange
constexpr u16 KEYSTORE_SLN_MAC_COPY = 5002;   // working slot 1: copy of the MAC key
constexpr u16 KEYSTORE_SLN_DERIVED = 5003;    // working slot 2: derived MAC key
constexpr u16 KEYSTORE_SLN_KEK_COPY = 5004;   // working slot 3: copy of the key-encryption key

constexpr u32 KEYSTORE_TABLE_RECORDS = 132;
constexpr u32 KEYSTORE_NV5_RECORDS = 68;  // positions 0..67 live in NV item 5, 68..131 in item 6
constexpr u32 KEYSTORE_WORKING_SLOTS = 4;
constexpr u32 KEYSTORE_KEYSETS = 4;
constexpr u32 KEYSTORE_KEY_BYTES = 32;
constexpr u32 KEYSTORE_AUX_BYTES = 32;
constexpr u32 AUTHKEY_ENTRIES = 8;
constexpr u32 AUTHKEY_KEY_BYTES = 16;
constexpr u32 SUID_BYTES = 7;

// NV items of the store.
constexpr u32 NV_ITEM_KEYSETS = 3;        // 4 x 8 bytes
constexpr u32 NV_ITEM_AUTH_KEYS = 4;      // 8 x 23 bytes
constexpr u32 NV_ITEM_KEYS_LOW = 5;       // records 0..67, 68 x 74 bytes
constexpr u32 NV_ITEM_KEYS_HIGH = 6;      // records 68..131, 64 x 74 bytes

// Record kinds as stored, and the kind codes lookups take.
enum : u8 {
    KEY_KIND_TRAFFIC = 1,
    KEY_KIND_KEK = 2,
    KEY_KIND_CODE_3 = 3,
    KEY_LOOKUP_PROGRAMMED = 4,  // stores into the programmed key record; finds traffic keys
    KEY_LOOKUP_TRAFFIC = 5,     // traffic keys outside the programmed key record (MAC keys too)
    KEY_LOOKUP_ANY = 6,         // any kind, outside the programmed key record
    KEY_LOOKUP_ANY_ALL = 7,     // any kind, the programmed key record included
};

// Algorithm ids.
enum : u8 {
    KEY_ALG_CLEAR = 0x80,
    KEY_ALG_DES_OFB = 0x81,
    KEY_ALG_AES256 = 0x84,
    KEY_ALG_AES128 = 0x85,
    KEY_ALG_40BIT = 0xAA,  // 5-byte keys
    KEY_ALG_ANY = 0xFF,    // list filter
};

// Keyset states; KEYSET_STATE_ANY is a lookup filter only.
enum : u32 {
    KEYSET_STATE_UNKNOWN = 0,
    KEYSET_STATE_ACTIVE = 1,
    KEYSET_STATE_INACTIVE = 2,
    KEYSET_STATE_ANY = 3,
};

// Results of keystore_check_key.
enum : int {
    KEY_CHECK_OK = 0,
    KEY_CHECK_NO_KEY = 1,
    KEY_CHECK_PARITY = 2,
    KEY_CHECK_LENGTH = 3,
    KEY_CHECK_ALGORITHM = 4,
};

// Zeroize selectors.
enum : u8 {
    KEYSTORE_ZEROIZE_ALL = 0xFF,
    KEYSTORE_ZEROIZE_LOW = 0xFD,   // positions 0..67
    KEYSTORE_ZEROIZE_HIGH = 0xFE,  // positions 68..131
};

// Event lines (aux words: what is named; never key bytes).
enum : s32 {
    KEYSTORE_EVLOG_FIND_ARGS = 5601,       // (sln, kind)
    KEYSTORE_EVLOG_STORE_ARGS = 5602,      // a refused store (key length, aux length)
    KEYSTORE_EVLOG_COPY_ARGS = 5603,       // copy to a working slot refused (sln, 0)
    KEYSTORE_EVLOG_KEYSET_ZERO = 5604,     // keyset id 0 given (0, 0)
    KEYSTORE_EVLOG_NULL = 5605,            // a null record or output (0, 0)
    KEYSTORE_EVLOG_CHECK_NULL = 5606,      // keystore_check_key without key bytes (algid, length)
    KEYSTORE_EVLOG_SAVE_DEFERRED = 5607,   // a zeroize could not reach flash yet: retried (0, 0)
    KEYSTORE_EVLOG_ZEROIZE_SAVED = 5608,   // a deferred zeroize reached flash (retries, 0)
    KEYSTORE_EVLOG_BAD_ZEROIZE = 5609,     // an unknown zeroize selector (selector, 0)
};

// A key record: 74 bytes, also the storage format of NV items 5 and 6 (multi-byte fields
// big-endian there; keystore_encode_record and keystore_decode_record convert).
struct KeyRecord {
    u16 sln;         // storage location number; 0 empty; 5001..5004 the working slots
    u16 key_id;
    u8 keyset;       // high nibble: keyset group
    u8 kind;
    u8 algid;
    u8 aux[KEYSTORE_AUX_BYTES];
    u8 aux_length;   // at most 32
    u8 key[KEYSTORE_KEY_BYTES];
    u8 key_length;   // at most 32
    u8 padding;
};
static_assert(sizeof(KeyRecord) == 74);
constexpr u32 KEY_RECORD_BYTES = 74;

// A keyset table entry: 8 bytes, stored raw (state big-endian) in NV item 3.
struct KeysetEntry {
    u8 id;
    u8 padding[3];
    u32 state;
};
static_assert(sizeof(KeysetEntry) == 8);

// An authentication key entry: 23 bytes (SUID, key), stored raw in NV item 4. An all-zero SUID
// marks a free entry.
struct AuthKeyEntry {
    u8 suid[SUID_BYTES];
    u8 key[AUTHKEY_KEY_BYTES];
};
static_assert(sizeof(AuthKeyEntry) == 23);

// Result lists.
struct KeyList {
    const KeyRecord *records[KEYSTORE_TABLE_RECORDS];
    u16 count;
};
struct KeysetList {
    u8 ids[KEYSTORE_KEYSETS];
    u8 count;
};

// True when both ids are nonzero and share their high nibble.
bool keyset_same_group(u8 a, u8 b);
// 1 when the byte has an odd number of set bits.
u8 key_byte_parity(u8 byte);

// --- Lookups (no side effects).
bool keystore_find_key(const KeyRecord **out, u16 sln, u8 keyset, u8 kind, u32 state_filter);
bool keystore_find_key_by_algid(const KeyRecord **out, u8 algid, u16 key_id, u8 kind,
                                u32 state_filter);
u16 keystore_find_traffic_sln(u8 algid, u16 key_id, u32 state_filter);
bool keystore_get_entry(u32 index, const KeyRecord **out);
void keystore_list_keys(KeyList *list, u32 state_filter, u8 keyset, u8 algid);
void keystore_list_keysets(KeysetList *out, u32 state_filter, u8 algid, u8 group);
void keystore_active_keyset_of_group(KeysetList *list, u8 *index_out, u8 group);
u8 keystore_group_key_kind(u8 group);
u32 keystore_get_keyset_state(u8 keyset);
// The address of the record's key bytes and its key length; for the owning task only.
void keystore_get_key_material(const KeyRecord *record, const u8 **key_out, u16 *length_out);
// Copies the record's key bytes into out (32 bytes) under the lock and gives the length; 0 and
// nothing copied for a null or empty record. For readers in other tasks.
u16 keystore_read_key_material(const KeyRecord *record, u8 *out);
void keystore_get_key_ids(const KeyRecord *record, u8 *keyset_out, u8 *algid_out, u16 *sln_out,
                          u16 *key_id_out);
int keystore_check_key(u8 algid, const u8 *key, u32 length);

// --- Changes.
bool keystore_store_key(const KeyRecord **out, u8 keyset, u8 algid, u16 sln, u16 key_id, u8 kind,
                        const u8 *key, u32 key_length, const u8 *aux, u32 aux_length);
void keystore_copy_to_slot(const KeyRecord **out, const KeyRecord *record, u16 sln);
void keystore_erase_record(const KeyRecord *record);
void keystore_activate_keyset(u8 keyset);
// 0xFF: every table record, the working slots and the programmed key record's key bytes;
// 0xFD / 0xFE: the table half of NV item 5 / 6 only. The caller saves afterwards; a full zeroize
// that cannot be saved yet is retried until it reaches flash.
void keystore_zeroize(u8 selector);
// Empties the four working slots (the key-management session's end).
void keystore_clear_working_slots(void);

// --- Persistence and start.
void keystore_init(void);
// Writes what changed when the NV store is loaded; true when nothing is left to write.
bool keystore_save(void);
void keystore_bind_to_database(void);
// The changed marks (for the session and tests).
bool keystore_changed(void);
// True while a full zeroize waits for the NV store.
bool keystore_zeroize_pending(void);

// Storage format of one record (74 bytes, big-endian fields).
void keystore_encode_record(const KeyRecord *record, u8 *out);
void keystore_decode_record(const u8 *in, KeyRecord *record);

// --- Authentication keys.
bool authkey_get(u32 unit_id, u32 wacn, u16 system_id, const u8 **key_out, u16 *length_out);
bool authkey_set(const u8 *key16, const u8 *suid7);
bool authkey_delete(const u8 *suid7, u16 *count_out);
bool authkey_next(u16 *index_inout, u8 *suid_out);
u16 authkey_find_index(const u8 *suid7);
void authkey_save(void);
// Packs WACN (20 bits), system id (12) and unit id (24) into 7 bytes, most significant first.
void suid_pack(u32 wacn, u16 system_id, u32 unit_id, u8 *suid_out);

// The authentication responder's two cipher job keys (0: the unit's authentication key, 1: the
// session key derived from it): AES-128 records the cipher job service accepts, never seen by
// lookups nor written to NV. Set answers the record (null for a bad index); clear wipes both and
// runs as soon as an exchange ends.
constexpr u32 KEYSTORE_AUTH_JOB_KEYS = 2;
constexpr u16 KEYSTORE_SLN_AUTH_JOB = 5010;  // 5010, 5011: never a lookup's storage location
const KeyRecord *keystore_set_auth_job_key(u32 which, const u8 *key16);
void keystore_clear_auth_job_keys(void);

// True when [address, address + bytes) touches memory that holds key material (the tables, the
// working slots, the programmed key record, the images written to the NV store): such memory is
// never named by a crash record's dump ranges.
bool keystore_overlaps(const void *address, u32 bytes);

// For tests: back to the state before keystore_init (tables zero, marks clear).
void keystore_reset_for_tests(void);
// For tests: the programmed key record, working slot n (0..3) and the authentication responder's
// job key n (0..1).
const KeyRecord *keystore_programmed_record(void);
const KeyRecord *keystore_working_slot(u32 n);
const KeyRecord *keystore_auth_job_record(u32 n);
