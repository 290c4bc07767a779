// keys/keystore.cpp: the key store.
#include "keys/keystore.h"

#include <cstring>

// MINIMAL BODY until the key store is built: the store is empty and refuses every change.
bool keyset_same_group(u8 a, u8 b) { return a != 0 && b != 0 && (a & 0xF0) == (b & 0xF0); }
u8 key_byte_parity(u8 byte) { return static_cast<u8>(__builtin_popcount(byte) & 1); }
bool keystore_find_key(const KeyRecord **out, u16, u8, u8, u32) {
    if (out != nullptr) *out = nullptr;
    return false;
}
bool keystore_find_key_by_algid(const KeyRecord **out, u8, u16, u8, u32) {
    if (out != nullptr) *out = nullptr;
    return false;
}
u16 keystore_find_traffic_sln(u8, u16, u32) { return 0; }
bool keystore_get_entry(u32, const KeyRecord **out) {
    if (out != nullptr) *out = nullptr;
    return false;
}
void keystore_list_keys(KeyList *list, u32, u8, u8) {
    if (list != nullptr) list->count = 0;
}
void keystore_list_keysets(KeysetList *out, u32, u8, u8) {
    if (out != nullptr) out->count = 0;
}
void keystore_active_keyset_of_group(KeysetList *list, u8 *index_out, u8) {
    if (list != nullptr) list->count = 0;
    if (index_out != nullptr) *index_out = 0;
}
u8 keystore_group_key_kind(u8 group) { return group == 0xF0 ? KEY_KIND_KEK : 0; }
u32 keystore_get_keyset_state(u8) { return KEYSET_STATE_UNKNOWN; }
void keystore_get_key_material(const KeyRecord *, const u8 **key_out, u16 *length_out) {
    if (key_out != nullptr) *key_out = nullptr;
    if (length_out != nullptr) *length_out = 0;
}
u16 keystore_read_key_material(const KeyRecord *, u8 *) { return 0; }
void keystore_get_key_ids(const KeyRecord *, u8 *keyset_out, u8 *algid_out, u16 *sln_out,
                          u16 *key_id_out) {
    if (keyset_out != nullptr) *keyset_out = 0;
    if (algid_out != nullptr) *algid_out = KEY_ALG_CLEAR;
    if (sln_out != nullptr) *sln_out = 0;
    if (key_id_out != nullptr) *key_id_out = 0;
}
int keystore_check_key(u8, const u8 *, u32) { return KEY_CHECK_ALGORITHM; }
bool keystore_store_key(const KeyRecord **out, u8, u8, u16, u16, u8, const u8 *, u32, const u8 *,
                        u32) {
    if (out != nullptr) *out = nullptr;
    return false;
}
void keystore_copy_to_slot(const KeyRecord **out, const KeyRecord *, u16) {
    if (out != nullptr) *out = nullptr;
}
void keystore_erase_record(const KeyRecord *) {}
void keystore_activate_keyset(u8) {}
void keystore_zeroize(u8) {}
void keystore_clear_working_slots(void) {}
void keystore_init(void) {}
bool keystore_save(void) { return true; }
void keystore_bind_to_database(void) {}
bool keystore_changed(void) { return false; }
bool keystore_zeroize_pending(void) { return false; }
void keystore_encode_record(const KeyRecord *, u8 *out) { std::memset(out, 0, KEY_RECORD_BYTES); }
void keystore_decode_record(const u8 *, KeyRecord *record) { *record = KeyRecord{}; }
bool authkey_get(u32, u32, u16, const u8 **key_out, u16 *length_out) {
    if (key_out != nullptr) *key_out = nullptr;
    if (length_out != nullptr) *length_out = 0;
    return false;
}
bool authkey_set(const u8 *, const u8 *) { return false; }
bool authkey_delete(const u8 *, u16 *count_out) {
    if (count_out != nullptr) *count_out = 0;
    return false;
}
bool authkey_next(u16 *, u8 *) { return false; }
u16 authkey_find_index(const u8 *) { return AUTHKEY_ENTRIES; }
void authkey_save(void) {}
void suid_pack(u32, u16, u32, u8 *suid_out) { std::memset(suid_out, 0, SUID_BYTES); }
void keystore_reset_for_tests(void) {}
const KeyRecord *keystore_programmed_record(void) { return nullptr; }
const KeyRecord *keystore_working_slot(u32) { return nullptr; }
