// tests/keys/keystore_test.cpp: the key store over an NV store loaded from an erased image: the
// lookups' kind codes and slot rules, stores and their refusals, keysets, key checks, the first
// start, zeroize and what it leaves, the record format, and the authentication key table.
#include "keys/keystore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "storage/evlog.h"
#include "storage/nv_store.h"
#include "tests/support/evlog_seen.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

const u8 KEY32[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

std::vector<u8> item(u32 n) {
    std::vector<u8> v(nv_item_length(n));
    nv_read(n, v.data(), static_cast<u32>(v.size()));
    return v;
}

bool all_zero(const void *p, size_t n) {
    const u8 *b = static_cast<const u8 *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return true;
}

class KeystoreTest : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        keystore_reset_for_tests();
        keystore_init();
    }
    void TearDown() override {
        keystore_reset_for_tests();
        nv_test_unload();
        kernel_shutdown();
    }

    const KeyRecord *store(u16 sln, u8 kind, u8 keyset = 1, u8 algid = KEY_ALG_AES256,
                           u16 key_id = 7) {
        const KeyRecord *r = nullptr;
        EXPECT_TRUE(keystore_store_key(&r, keyset, algid, sln, key_id, kind, KEY32, 32, nullptr, 0));
        return r;
    }
    // A restart: RAM tables gone, the NV store kept.
    void restart() {
        keystore_reset_for_tests();
        keystore_init();
    }
};

TEST_F(KeystoreTest, FirstStartLeavesEmptyTablesAndWritesNothingUntilAChange) {
    for (u32 i = 0; i < KEYSTORE_TABLE_RECORDS; ++i) {
        const KeyRecord *r = reinterpret_cast<const KeyRecord *>(1);
        EXPECT_FALSE(keystore_get_entry(i, &r));
        EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(keystore_get_keyset_state(0x01), KEYSET_STATE_ACTIVE);
    EXPECT_EQ(keystore_get_keyset_state(0x02), KEYSET_STATE_INACTIVE);
    EXPECT_EQ(keystore_get_keyset_state(0xFF), KEYSET_STATE_ACTIVE);
    EXPECT_EQ(keystore_get_keyset_state(0xFE), KEYSET_STATE_INACTIVE);
    EXPECT_FALSE(keystore_changed());
    std::vector<u8> v(nv_item_length(NV_ITEM_KEYS_LOW));  // the largest of the four
    for (u32 n : {NV_ITEM_KEYSETS, NV_ITEM_AUTH_KEYS, NV_ITEM_KEYS_LOW, NV_ITEM_KEYS_HIGH}) {
        EXPECT_EQ(nv_read(n, v.data(), nv_item_length(n)), 0) << "item " << n << " untouched";
    }

    // The first change writes the whole store: items 5 and 6 then hold empty records
    // (algorithm 0x80 at offset 6 of each) around the one key.
    store(10, KEY_KIND_TRAFFIC);
    ASSERT_TRUE(keystore_save());
    for (u32 n : {NV_ITEM_KEYSETS, NV_ITEM_KEYS_LOW, NV_ITEM_KEYS_HIGH}) {
        EXPECT_EQ(nv_read(n, v.data(), nv_item_length(n)), 1) << "item " << n;
    }
    nv_read(NV_ITEM_KEYS_HIGH, v.data(), nv_item_length(NV_ITEM_KEYS_HIGH));
    for (size_t off = 0; off < nv_item_length(NV_ITEM_KEYS_HIGH); off += KEY_RECORD_BYTES) {
        EXPECT_EQ(v[off + 6], KEY_ALG_CLEAR);
        EXPECT_EQ(be16_get(&v[off]), 0);
    }
}

TEST_F(KeystoreTest, KindCodesAndSlotsDecideWhatALookupReaches) {
    const KeyRecord *prog = store(300, KEY_LOOKUP_PROGRAMMED);
    ASSERT_EQ(prog, keystore_programmed_record());
    EXPECT_EQ(prog->kind, KEY_KIND_TRAFFIC);
    const KeyRecord *hidden = store(KEYSTORE_SLN_DERIVED, KEY_KIND_TRAFFIC);
    ASSERT_EQ(hidden, keystore_working_slot(2));

    struct Case {
        u16 sln;
        u8 kind;
        const KeyRecord *want;
    };
    const Case cases[] = {
        {300, KEY_KIND_TRAFFIC, prog},       {300, KEY_LOOKUP_PROGRAMMED, prog},
        {300, KEY_LOOKUP_ANY_ALL, prog},     {300, KEY_LOOKUP_TRAFFIC, nullptr},
        {300, KEY_LOOKUP_ANY, nullptr},      {KEYSTORE_SLN_ANY, KEY_KIND_TRAFFIC, nullptr},
        {KEYSTORE_SLN_DERIVED, KEY_LOOKUP_ANY, nullptr},
    };
    for (const Case &c : cases) {
        const KeyRecord *r = nullptr;
        EXPECT_EQ(keystore_find_key(&r, c.sln, 0, c.kind, KEYSET_STATE_ANY), c.want != nullptr)
            << c.sln << " kind " + std::to_string(c.kind);
        EXPECT_EQ(r, c.want);
    }
    const KeyRecord *r = nullptr;
    EXPECT_FALSE(keystore_find_key_by_algid(&r, KEY_ALG_AES256, 7, KEY_LOOKUP_ANY, KEYSET_STATE_ANY))
        << "slot 5003 is private";

    // The wildcard finds slot 5001 before the table, and never the programmed record.
    const KeyRecord *table = store(10, KEY_LOOKUP_TRAFFIC);
    EXPECT_EQ(table->kind, KEY_KIND_TRAFFIC) << "kind 5 is written as 1";
    ASSERT_TRUE(keystore_find_key(&r, KEYSTORE_SLN_ANY, 0, KEY_KIND_TRAFFIC, KEYSET_STATE_ANY));
    EXPECT_EQ(r, table);
    const KeyRecord *temp = store(KEYSTORE_SLN_TEMP_KEY, KEY_KIND_TRAFFIC);
    ASSERT_TRUE(keystore_find_key(&r, KEYSTORE_SLN_ANY, 0, KEY_KIND_TRAFFIC, KEYSET_STATE_ANY));
    EXPECT_EQ(r, temp);
    EXPECT_FALSE(keystore_find_key(&r, KEYSTORE_SLN_ANY, 0, KEY_KIND_TRAFFIC, 0));
    EXPECT_FALSE(keystore_find_key_by_algid(&r, KEY_ALG_CLEAR, 7, KEY_LOOKUP_ANY_ALL,
                                            KEYSET_STATE_ANY));
}

TEST_F(KeystoreTest, KeysetStateFiltersAndActivationWithinAGroup) {
    const KeyRecord *k1 = store(10, KEY_KIND_TRAFFIC, 0x01, KEY_ALG_DES_OFB, 1);
    const KeyRecord *k2 = store(11, KEY_KIND_TRAFFIC, 0x02, KEY_ALG_DES_OFB, 1);
    const KeyRecord *r = nullptr;
    ASSERT_TRUE(keystore_find_key_by_algid(&r, KEY_ALG_DES_OFB, 1, KEY_KIND_TRAFFIC,
                                           KEYSET_STATE_ACTIVE));
    EXPECT_EQ(r, k1);
    EXPECT_EQ(keystore_find_traffic_sln(KEY_ALG_DES_OFB, 1, KEYSET_STATE_INACTIVE), 11);

    keystore_activate_keyset(0x02);
    EXPECT_EQ(keystore_get_keyset_state(0x02), KEYSET_STATE_ACTIVE);
    EXPECT_EQ(keystore_get_keyset_state(0x01), KEYSET_STATE_INACTIVE);
    EXPECT_EQ(keystore_get_keyset_state(0xFF), KEYSET_STATE_ACTIVE);
    EXPECT_EQ(keystore_get_keyset_state(0xFE), KEYSET_STATE_INACTIVE);
    ASSERT_TRUE(keystore_find_key_by_algid(&r, KEY_ALG_DES_OFB, 1, KEY_KIND_TRAFFIC,
                                           KEYSET_STATE_ACTIVE));
    EXPECT_EQ(r, k2);

    KeysetList sets{};
    u8 index = 9;
    keystore_active_keyset_of_group(&sets, &index, 0x00);
    ASSERT_EQ(sets.count, 2);
    EXPECT_EQ(sets.ids[index], 0x02);
    keystore_list_keysets(&sets, KEYSET_STATE_ANY, KEY_ALG_DES_OFB, 0xFF);
    ASSERT_EQ(sets.count, 2);
    EXPECT_EQ(sets.ids[0], 0x01);
    keystore_list_keysets(&sets, KEYSET_STATE_ACTIVE, KEY_ALG_ANY, 0xF0);
    ASSERT_EQ(sets.count, 1);
    EXPECT_EQ(sets.ids[0], 0xFF);
    KeyList keys{};
    keystore_list_keys(&keys, KEYSET_STATE_ACTIVE, 0, KEY_ALG_ANY);
    ASSERT_EQ(keys.count, 1);
    EXPECT_EQ(keys.records[0], k2);
    EXPECT_EQ(keystore_group_key_kind(0x00), KEY_KIND_TRAFFIC);
    EXPECT_EQ(keystore_group_key_kind(0xF0), KEY_KIND_KEK);
    EXPECT_EQ(keystore_group_key_kind(0x10), 0);

    evlog_test_clear();
    keystore_activate_keyset(0);
    EXPECT_TRUE(evlog_test_seen(KEYSTORE_EVLOG_KEYSET_ZERO));
}

TEST_F(KeystoreTest, StoresAreRefusedOnBadArgumentsAndAFullTableChangesNothing) {
    const KeyRecord *r = nullptr;
    u8 big[33] = {};
    evlog_test_clear();
    EXPECT_FALSE(keystore_store_key(&r, 1, KEY_ALG_AES256, 10, 1, 1, big, 33, nullptr, 0));
    EXPECT_TRUE(evlog_test_seen(KEYSTORE_EVLOG_STORE_ARGS));
    EXPECT_FALSE(keystore_store_key(&r, 1, KEY_ALG_AES256, 10, 1, 1, KEY32, 32, big, 33));
    EXPECT_FALSE(keystore_store_key(&r, 1, KEY_ALG_AES256, 10, 1, 1, KEY32, 32, nullptr, 4));
    EXPECT_FALSE(keystore_store_key(&r, 1, KEY_ALG_AES256, 0, 1, 1, KEY32, 32, nullptr, 0));
    EXPECT_FALSE(keystore_store_key(&r, 1, KEY_ALG_AES256, KEYSTORE_SLN_ANY, 1, 1, KEY32, 32,
                                    nullptr, 0));
    EXPECT_EQ(r, nullptr);
    EXPECT_FALSE(keystore_changed());

    const u8 aux[3] = {9, 8, 7};
    ASSERT_TRUE(keystore_store_key(&r, 1, KEY_ALG_AES256, 10, 1, 1, KEY32, 32, aux, 3));
    EXPECT_EQ(r->aux_length, 3);
    EXPECT_EQ(r->aux[2], 7);
    for (u16 sln = 11; sln < 10 + KEYSTORE_TABLE_RECORDS; ++sln) {
        ASSERT_TRUE(keystore_store_key(&r, 1, KEY_ALG_AES256, sln, sln, 1, KEY32, 32, nullptr, 0));
    }
    KeyList before{};
    keystore_list_keys(&before, KEYSET_STATE_ANY, 0, KEY_ALG_ANY);
    ASSERT_EQ(before.count, KEYSTORE_TABLE_RECORDS);
    evlog_test_clear();
    EXPECT_FALSE(keystore_store_key(&r, 1, KEY_ALG_AES256, 999, 1, 1, KEY32, 32, nullptr, 0));
    EXPECT_EQ(r, nullptr);
    EXPECT_FALSE(evlog_test_seen(KEYSTORE_EVLOG_STORE_ARGS)) << "a full table is no misuse";
    EXPECT_FALSE(keystore_find_key(&r, 999, 0, KEY_LOOKUP_ANY, KEYSET_STATE_ANY));
}

TEST_F(KeystoreTest, AShorterKeyLeavesNoTailOfTheOneBeforeIt) {
    const KeyRecord *r = store(KEYSTORE_SLN_TEMP_KEY, KEY_KIND_TRAFFIC);
    ASSERT_TRUE(keystore_store_key(&r, 1, KEY_ALG_DES_OFB, KEYSTORE_SLN_TEMP_KEY, 2, 1, KEY32, 8,
                                   nullptr, 0));
    EXPECT_TRUE(all_zero(r->key + 8, 24));
    u8 out[32];
    EXPECT_EQ(keystore_read_key_material(r, out), 8);
    EXPECT_EQ(std::memcmp(out, KEY32, 8), 0);
}

TEST_F(KeystoreTest, KeyChecks) {
    const u8 odd[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    u8 even[8];
    std::memcpy(even, odd, 8);
    even[5] = 0x03;
    struct Case {
        u8 algid;
        const u8 *key;
        u32 length;
        int want;
    };
    const Case cases[] = {
        {KEY_ALG_DES_OFB, odd, 8, KEY_CHECK_OK},     {KEY_ALG_DES_OFB, even, 8, KEY_CHECK_PARITY},
        {KEY_ALG_DES_OFB, even, 7, KEY_CHECK_LENGTH}, {KEY_ALG_AES256, KEY32, 32, KEY_CHECK_OK},
        {KEY_ALG_AES256, KEY32, 16, KEY_CHECK_LENGTH}, {KEY_ALG_AES128, KEY32, 16, KEY_CHECK_OK},
        {KEY_ALG_40BIT, KEY32, 5, KEY_CHECK_OK},     {KEY_ALG_40BIT, KEY32, 8, KEY_CHECK_LENGTH},
        {0x83, KEY32, 8, KEY_CHECK_ALGORITHM},       {KEY_ALG_AES256, nullptr, 32, KEY_CHECK_NO_KEY},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(keystore_check_key(c.algid, c.key, c.length), c.want)
            << std::hex << int{c.algid} << " length " << c.length;
    }
}

TEST_F(KeystoreTest, WorkingSlotCopiesAndErasure) {
    const KeyRecord *kek = store(20, KEY_KIND_KEK);
    const KeyRecord *copy = nullptr;
    keystore_copy_to_slot(&copy, kek, KEYSTORE_SLN_KEK_COPY);
    ASSERT_EQ(copy, keystore_working_slot(3));
    EXPECT_EQ(copy->sln, KEYSTORE_SLN_KEK_COPY);
    EXPECT_EQ(copy->key_id, kek->key_id);
    evlog_test_clear();
    const KeyRecord *bad = kek;
    keystore_copy_to_slot(&bad, kek, KEYSTORE_SLN_TEMP_KEY);
    EXPECT_EQ(bad, nullptr);
    EXPECT_TRUE(evlog_test_seen(KEYSTORE_EVLOG_COPY_ARGS));

    ASSERT_TRUE(keystore_save());
    keystore_erase_record(copy);
    EXPECT_FALSE(keystore_changed()) << "a working slot is not persistent";
    EXPECT_EQ(copy->sln, 0);
    EXPECT_EQ(copy->algid, KEY_ALG_CLEAR);
    keystore_erase_record(keystore_programmed_record());
    keystore_erase_record(nullptr);
    keystore_erase_record(kek);
    EXPECT_TRUE(keystore_changed());
    EXPECT_TRUE(all_zero(kek->key, 32));
}

TEST_F(KeystoreTest, ZeroizeHalvesKeepTheirOtherHalfAndTheSlots) {
    for (u16 sln = 1; sln <= 70; ++sln) {
        store(sln, KEY_KIND_TRAFFIC);
    }
    const KeyRecord *temp = store(KEYSTORE_SLN_TEMP_KEY, KEY_KIND_TRAFFIC);
    keystore_zeroize(KEYSTORE_ZEROIZE_HIGH);
    const KeyRecord *r = nullptr;
    EXPECT_TRUE(keystore_get_entry(67, &r));
    EXPECT_FALSE(keystore_get_entry(68, &r));
    EXPECT_EQ(temp->sln, KEYSTORE_SLN_TEMP_KEY);
    keystore_zeroize(KEYSTORE_ZEROIZE_LOW);
    EXPECT_FALSE(keystore_get_entry(0, &r));
    EXPECT_EQ(temp->sln, KEYSTORE_SLN_TEMP_KEY);
    EXPECT_FALSE(keystore_zeroize_pending());
}

TEST_F(KeystoreTest, FullZeroizeLeavesNoCopyOfAnyKeyInRamOrInTheItems) {
    store(10, KEY_KIND_TRAFFIC);
    store(200 + 68, KEY_KIND_KEK);
    for (u16 sln = KEYSTORE_SLN_TEMP_KEY; sln <= KEYSTORE_SLN_KEK_COPY; ++sln) {
        store(sln, KEY_KIND_TRAFFIC);
    }
    store(300, KEY_LOOKUP_PROGRAMMED);
    ASSERT_TRUE(keystore_save());

    keystore_zeroize(KEYSTORE_ZEROIZE_ALL);
    EXPECT_TRUE(keystore_zeroize_pending());
    ASSERT_TRUE(keystore_save());
    EXPECT_FALSE(keystore_zeroize_pending());

    for (u32 i = 0; i < KEYSTORE_WORKING_SLOTS; ++i) {
        EXPECT_TRUE(all_zero(keystore_working_slot(i)->key, 32)) << i;
        EXPECT_EQ(keystore_working_slot(i)->sln, 0) << i;
    }
    EXPECT_TRUE(all_zero(keystore_programmed_record()->key, 32));
    const KeyRecord *r = nullptr;
    EXPECT_FALSE(keystore_find_key(&r, 300, 0, KEY_LOOKUP_ANY_ALL, KEYSET_STATE_ANY));
    // No byte of the key survives in the live items.
    for (u32 n : {NV_ITEM_KEYS_LOW, NV_ITEM_KEYS_HIGH}) {
        const std::vector<u8> v = item(n);
        for (size_t off = 0; off < v.size(); off += KEY_RECORD_BYTES) {
            EXPECT_TRUE(all_zero(&v[off + 40], 33)) << "item " << n << " record " << off / 74;
        }
    }
}

TEST_F(KeystoreTest, AZeroizeThatCannotReachFlashIsReportedAndRetried) {
    store(10, KEY_KIND_TRAFFIC);
    ASSERT_TRUE(keystore_save());
    nv_test_unload();  // the NV store is not loaded now
    evlog_test_clear();
    keystore_zeroize(KEYSTORE_ZEROIZE_ALL);
    EXPECT_FALSE(keystore_save());
    EXPECT_TRUE(evlog_test_seen(KEYSTORE_EVLOG_SAVE_DEFERRED));
    EXPECT_TRUE(keystore_zeroize_pending());
    EXPECT_TRUE(keystore_changed()) << "the mark stays for the next save";

    nv_test_load_from(false, erased_image, nullptr);
    ASSERT_TRUE(nv_begin());
    EXPECT_TRUE(keystore_save());
    EXPECT_TRUE(evlog_test_seen(KEYSTORE_EVLOG_ZEROIZE_SAVED));
    EXPECT_FALSE(keystore_zeroize_pending());
}

TEST_F(KeystoreTest, RecordsAndKeysetsRoundTripThroughTheItems) {
    const u8 aux[2] = {0xA5, 0x5A};
    const KeyRecord *r = nullptr;
    ASSERT_TRUE(keystore_store_key(&r, 0x02, KEY_ALG_AES128, 0x1234, 0xBEEF, KEY_KIND_KEK, KEY32, 16,
                                   aux, 2));
    for (u16 sln = 1; sln <= 68; ++sln) {  // the 70th record lands in item 6
        store(static_cast<u16>(2000 + sln), KEY_KIND_TRAFFIC);
    }
    keystore_activate_keyset(0x02);
    ASSERT_TRUE(keystore_save());

    // The record's storage format: big-endian fields at their offsets.
    const std::vector<u8> low = item(NV_ITEM_KEYS_LOW);
    const u8 want[8] = {0x12, 0x34, 0xBE, 0xEF, 0x02, KEY_KIND_KEK, KEY_ALG_AES128, 0xA5};
    EXPECT_EQ(std::memcmp(low.data(), want, 8), 0);
    EXPECT_EQ(low[39], 2);
    EXPECT_EQ(low[40], 1);
    EXPECT_EQ(low[72], 16);
    const std::vector<u8> sets = item(NV_ITEM_KEYSETS);
    const u8 want_sets[16] = {0x01, 0, 0, 0, 0, 0, 0, 2, 0x02, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(sets.data(), want_sets, 16), 0);

    restart();
    ASSERT_TRUE(keystore_find_key(&r, 0x1234, 0x02, KEY_KIND_KEK, KEYSET_STATE_ACTIVE));
    EXPECT_EQ(r->key_id, 0xBEEF);
    EXPECT_EQ(r->key_length, 16);
    EXPECT_EQ(std::memcmp(r->key, KEY32, 16), 0);
    EXPECT_EQ(r->aux[1], 0x5A);
    EXPECT_TRUE(keystore_get_entry(68, &r));
    EXPECT_EQ(r->sln, 2068);
    EXPECT_EQ(keystore_get_keyset_state(0x01), KEYSET_STATE_INACTIVE);
}

TEST_F(KeystoreTest, NoCrashRecordDumpRangeReadsKeyMaterial) {
    u32 count = 0;
    const CrashDumpRange *const *table = crash_dump_table(&count);
    ASSERT_GT(count, 0u);
    for (u32 i = 0; i < count; ++i) {
        EXPECT_FALSE(keystore_overlaps(table[i]->address, table[i]->words * 4u)) << "range " << i;
    }
    EXPECT_TRUE(keystore_overlaps(keystore_working_slot(3)->key, 1));
    EXPECT_TRUE(keystore_overlaps(keystore_programmed_record(), 74));
}

TEST_F(KeystoreTest, ADamagedRecordsLengthsAreCutToTheirFields) {
    u8 image[KEY_RECORD_BYTES] = {};
    image[1] = 5;
    image[39] = 0xFF;
    image[72] = 0xFF;
    KeyRecord r{};
    keystore_decode_record(image, &r);
    EXPECT_EQ(r.key_length, 32);
    EXPECT_EQ(r.aux_length, 32);
}

TEST_F(KeystoreTest, AuthenticationKeys) {
    u8 suid[7];
    suid_pack(0xABCDE, 0x123, 0x456789, suid);
    const u8 packed[7] = {0xAB, 0xCD, 0xE1, 0x23, 0x45, 0x67, 0x89};
    EXPECT_EQ(std::memcmp(suid, packed, 7), 0);

    const u8 *key16 = KEY32;
    ASSERT_TRUE(authkey_set(key16, suid));
    authkey_save();
    EXPECT_FALSE(keystore_changed());
    EXPECT_TRUE(authkey_set(key16, suid));
    EXPECT_FALSE(keystore_changed()) << "the same key again stores nothing";

    const u8 *k = nullptr;
    u16 length = 0;
    ASSERT_TRUE(authkey_get(0x456789, 0xABCDE, 0x123, &k, &length));
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::memcmp(k, KEY32, 16), 0);
    EXPECT_FALSE(authkey_get(0, 0, 0, &k, &length)) << "a free entry is no key";
    EXPECT_EQ(k, nullptr);
    const u8 zero[7] = {};
    EXPECT_FALSE(authkey_set(key16, zero));

    for (u8 i = 1; i < AUTHKEY_ENTRIES; ++i) {
        u8 other[7] = {0, 0, 0, 0, 0, 0, i};
        ASSERT_TRUE(authkey_set(key16, other));
    }
    u8 ninth[7] = {1, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(authkey_set(key16, ninth));

    u16 index = 1;
    u8 next[7];
    ASSERT_TRUE(authkey_next(&index, next));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(next[6], 1);

    u16 count = 0;
    EXPECT_TRUE(authkey_delete(suid, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(authkey_find_index(suid), AUTHKEY_ENTRIES);
    EXPECT_TRUE(authkey_delete(nullptr, &count));
    EXPECT_EQ(count, 7);
    authkey_save();
    // Freed entries keep no key bytes, in RAM or in item 4.
    EXPECT_TRUE(all_zero(item(NV_ITEM_AUTH_KEYS).data(), 184));
}

}  // namespace

TEST_F(KeystoreTest, TheAuthenticationJobKeysAreForCipherJobsOnlyAndAreWipedOnDemand) {
    u8 key[16];
    for (u32 i = 0; i < sizeof key; ++i) key[i] = static_cast<u8>(0xA0 + i);
    EXPECT_EQ(keystore_set_auth_job_key(KEYSTORE_AUTH_JOB_KEYS, key), nullptr);
    const KeyRecord *a = keystore_set_auth_job_key(0, key);
    const KeyRecord *b = keystore_set_auth_job_key(1, key);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    u8 out[32] = {};
    EXPECT_EQ(keystore_read_key_material(a, out), 16u) << "the cipher job service takes it";
    EXPECT_EQ(std::memcmp(out, key, 16), 0);
    u8 keyset = 0, algid = 0;
    u16 sln = 0, key_id = 0;
    keystore_get_key_ids(b, &keyset, &algid, &sln, &key_id);
    EXPECT_EQ(algid, KEY_ALG_AES128);
    // No lookup reaches them, nor does a save write them.
    const KeyRecord *r = nullptr;
    EXPECT_FALSE(keystore_find_key(&r, KEYSTORE_SLN_ANY, 0, KEY_LOOKUP_ANY_ALL, KEYSET_STATE_ANY));
    EXPECT_TRUE(keystore_overlaps(a, sizeof *a)) << "never in a crash record's dump";

    keystore_clear_auth_job_keys();
    EXPECT_EQ(keystore_read_key_material(a, out), 0u);
    EXPECT_TRUE(all_zero(a->key, 32));
    keystore_set_auth_job_key(0, key);
    keystore_zeroize(KEYSTORE_ZEROIZE_ALL);
    EXPECT_TRUE(all_zero(a->key, 32)) << "a full zeroize takes them too";
}
