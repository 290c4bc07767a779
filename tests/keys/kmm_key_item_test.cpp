// tests/keys/kmm_key_item_test.cpp: the key item job against the DSP's model of the key cipher
// jobs: AES key-encryption keys unwrap (the published key wrap vector and keys wrapped by
// python3-cryptography), DES key-encryption keys decrypt by ECB (python3-cryptography), and the
// store step's rules by table.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "keys/kfd_link.h"
#include "keys/kmm_key_item.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "storage/nv_store.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/host_text.h"
#include "tests/keys/kmm_sap_stub.h"

namespace {

using Bytes = std::vector<u8>;

Bytes unhex(const std::string &h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        b.push_back(static_cast<u8>(std::stoul(h.substr(i, 2), nullptr, 16)));
    }
    return b;
}
std::string to_hex(const Bytes &b) {
    std::string s;
    char t[3];
    for (u8 v : b) {
        std::snprintf(t, sizeof t, "%02x", v);
        s += t;
    }
    return s;
}
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}
// python3-cryptography's answer over the given statements (hex out).
std::string oracle(const std::string &body) {
    return trimmed(python3_output(
        "-W ignore -c \"from cryptography.hazmat.primitives import keywrap\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, modes\n"
        "try:\n from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES\n"
        "except ImportError:\n from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES\n" +
        body + "\""));
}

Bytes random_bytes(size_t n) {
    static std::mt19937 rng(std::random_device{}());
    Bytes b(n);
    for (u8 &v : b) {
        v = static_cast<u8>(rng());
    }
    return b;
}
// A DES key with odd parity in every byte.
Bytes des_key_with_parity(bool odd) {
    Bytes k = random_bytes(8);
    for (u8 &v : k) {
        v = static_cast<u8>(v & 0xFE);
        v = static_cast<u8>(v | (key_byte_parity(v) != 0 ? 0 : 1));
    }
    if (!odd) {
        k[3] ^= 1;
    }
    return k;
}

// A key item: format, storage location, key id, key, (extra), name.
Bytes item(u8 format, u16 sln, u16 key_id, const Bytes &key, const Bytes &tail = {}) {
    Bytes b = {format, static_cast<u8>(sln >> 8), static_cast<u8>(sln), static_cast<u8>(key_id >> 8),
               static_cast<u8>(key_id)};
    b.insert(b.end(), key.begin(), key.end());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

KmmKeyItemResult g_result;
u32 g_calls;
void on_done(const KmmKeyItemResult *r) {
    g_result = *r;
    ++g_calls;
}

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class KmmKeyItemTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        keystore_reset_for_tests();
        keystore_init();  // keysets 0x01 and 0xFF active, 0x02 and 0xFE inactive
        crypto_reset();
        enter_p25();
        in_cp([] {
            kmm_key_item_reset_for_tests();
            kmm_transport_close();
            kmm_test_open_sap();  // a remote transport unless a test opens another
            const u8 clear[] = {0x00, KEY_ALG_CLEAR, 0, 0};  // no instruction status left over
            ByteBuffer *b = bbuf_alloc(sizeof clear);
            bbuf_write(b, clear, sizeof clear);
            const KeyRecord *k = nullptr;
            kmm_read_key_item_header(b, 0, &k);
            bbuf_free(b);
        });
        g_calls = 0;
    }
    void TearDown() override {
        in_cp([] { kmm_key_item_reset_for_tests(); });
        keystore_reset_for_tests();
        nv_test_unload();
        CpTest::TearDown();
    }

    // Runs the item over body with the job's fields; the PERS task's deferred calls (the cipher
    // completion) run in the CP task's thread as they arrive. The result, or status 0xEE when the
    // completion never came.
    KmmKeyItemResult run(const Bytes &body, KmmKeyItemJob job) {
        job.done = on_done;
        g_calls = 0;
        ByteBuffer *rx = nullptr;
        const size_t mark = pers().size();
        in_cp([&] {
            rx = bbuf_alloc(static_cast<u16>(body.size() + 1));
            bbuf_write(rx, body.data(), static_cast<u16>(body.size()));
            kmm_session()->rx = rx;
            kmm_process_key_item(&job);
        }, 500);
        for (size_t i = mark; i < pers().size(); ++i) {
            std::vector<u8> m = pers()[i];
            CallMessage c;
            std::memcpy(&c, m.data(), MSG_CALL_HEAD_BYTES);
            if (c.head.id == MSG_ID_CALL) {
                in_cp([&] { c.function(m.data() + MSG_CALL_HEAD_BYTES); }, 10);
            }
        }
        in_cp([&] {
            kmm_session()->rx = nullptr;
            bbuf_free(rx);
        }, 1);
        EXPECT_EQ(g_calls, 1u);
        return g_calls == 1 ? g_result : KmmKeyItemResult{0xEE, 0};
    }

    const KeyRecord *kek(u8 algid, const Bytes &key, u16 key_id = 0x0101) {
        const KeyRecord *r = nullptr;
        EXPECT_TRUE(keystore_store_key(&r, 0xFF, algid, 0xF001, key_id, KEY_KIND_KEK, key.data(),
                                       static_cast<u32>(key.size()), nullptr, 0));
        return r;
    }
    static Bytes stored(u16 sln, u8 keyset) {
        const KeyRecord *r = nullptr;
        if (!keystore_find_key(&r, sln, keyset, KEY_LOOKUP_ANY, KEYSET_STATE_ANY) || r == nullptr) {
            return {};
        }
        return Bytes(r->key, r->key + r->key_length);
    }
    static u32 records_at(u16 sln) {
        KeyList l{};
        keystore_list_keys(&l, KEYSET_STATE_ANY, 0, KEY_ALG_ANY);
        u32 n = 0;
        for (u16 i = 0; i < l.count; ++i) {
            n += l.records[i]->sln == sln ? 1 : 0;
        }
        return n;
    }
};

}  // namespace

TEST_F(KmmKeyItemTest, PublishedKeyWrapVectorUnwrapsToTheStoredKeyAndAFlippedByteFailsItsIntegrity) {
    const Bytes k = unhex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const Bytes wrapped =
        unhex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");
    const KeyRecord *kr = kek(KEY_ALG_AES256, k);
    const KmmKeyItemResult r =
        run(item(0x00, 0x0005, 0x4321, wrapped), {kr, KEY_ALG_AES256, 0x01, 40, 0, nullptr});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.key_id, 0x4321);
    EXPECT_EQ(to_hex(stored(5, 0x01)),
              "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f");

    Bytes bad = wrapped;
    bad[20] ^= 0x01;
    const KmmKeyItemResult r2 = run(item(0x00, 0x0006, 0x4322, bad), {kr, KEY_ALG_AES256, 0x01, 40, 0, nullptr});
    EXPECT_EQ(r2.status, 4);
    EXPECT_TRUE(stored(6, 0x01).empty());
}

TEST_F(KmmKeyItemTest, KeysWrappedByTheOracleUnderAes256AndAes128KeyEncryptionKeysAreStoredAsSent) {
    for (const size_t kek_bytes : {size_t{32}, size_t{16}}) {
        const Bytes k = random_bytes(kek_bytes);
        const Bytes key = random_bytes(32);
        const std::string w = oracle("print(keywrap.aes_key_wrap(bytes.fromhex('" + to_hex(k) +
                                     "'), bytes.fromhex('" + to_hex(key) + "')).hex())");
        ASSERT_EQ(w.size(), 80u) << w;
        const KeyRecord *kr = kek(kek_bytes == 32 ? KEY_ALG_AES256 : KEY_ALG_AES128, k,
                                  static_cast<u16>(kek_bytes));
        const KmmKeyItemResult r =
            run(item(0x03, 0x0007, 9, unhex(w), {'a', 'b', 'c'}), {kr, KEY_ALG_AES256, 0x01, 40, 0, nullptr});
        EXPECT_EQ(r.status, 0) << kek_bytes;
        EXPECT_EQ(stored(7, 0x01), key) << kek_bytes;
        keystore_erase_record(kr);
    }
}

TEST_F(KmmKeyItemTest, DesKeyEncryptionKeyDecryptsByEcbAndAKeyOfWrongParityIsRefused) {
    const Bytes k = des_key_with_parity(true);
    const KeyRecord *kr = kek(KEY_ALG_DES_OFB, k);
    for (const bool good : {true, false}) {
        const Bytes key = des_key_with_parity(good);
        const std::string c = oracle(
            "e = Cipher(TripleDES(bytes.fromhex('" + to_hex(k) + "')), modes.ECB()).encryptor()\n"
            "print((e.update(bytes.fromhex('" + to_hex(key) + "')) + e.finalize()).hex())");
        ASSERT_EQ(c.size(), 16u) << c;
        const KmmKeyItemResult r =
            run(item(0x00, good ? 0x0010 : 0x0011, 3, unhex(c)), {kr, KEY_ALG_DES_OFB, 0x01, 8, 0, nullptr});
        EXPECT_EQ(r.status, good ? 0 : 1);
        EXPECT_EQ(stored(good ? 0x0010 : 0x0011, 0x01), good ? key : Bytes{});
    }
}

TEST_F(KmmKeyItemTest, AReplacementThatIsRefusedKeepsTheOldKeyAndOneThatIsTakenLeavesOneRecord) {
    // A local transport: keys in clear (the link opens once per start).
    in_cp([] { kfd_link_reset_for_tests(); kmm_open_kfd_link(); }, 1);
    const Bytes old_key = des_key_with_parity(true);
    ASSERT_EQ(run(item(0x00, 0x0020, 1, old_key), {nullptr, KEY_ALG_DES_OFB, 0x01, 8, 0, nullptr}).status, 0);
    // Wrong parity: the check refuses it, the old key stays.
    const Bytes wrong = des_key_with_parity(false);
    EXPECT_EQ(run(item(0x00, 0x0020, 2, wrong), {nullptr, KEY_ALG_DES_OFB, 0x01, 8, 0, nullptr}).status, 1);
    EXPECT_EQ(stored(0x20, 0x01), old_key);
    // A replacement taken: one record at the location, the new key.
    const Bytes new_key = des_key_with_parity(true);
    EXPECT_EQ(run(item(0x00, 0x0020, 3, new_key), {nullptr, KEY_ALG_DES_OFB, 0x01, 8, 0, nullptr}).status, 0);
    EXPECT_EQ(stored(0x20, 0x01), new_key);
    EXPECT_EQ(records_at(0x20), 1u);
    // A keyset the keyset table lacks: status 2, and the old key of that location stays.
    const KeyRecord *r = nullptr;
    ASSERT_TRUE(keystore_store_key(&r, 0x03, KEY_ALG_DES_OFB, 0x0030, 4, KEY_KIND_TRAFFIC,
                                   old_key.data(), 8, nullptr, 0));
    EXPECT_EQ(run(item(0x00, 0x0030, 5, new_key), {nullptr, KEY_ALG_DES_OFB, 0x03, 8, 0, nullptr}).status, 2);
    EXPECT_EQ(stored(0x30, 0x03), old_key);
}

TEST_F(KmmKeyItemTest, FullTableReplacementTakesTheOldRecordsPlace) {
    in_cp([] { kfd_link_reset_for_tests(); kmm_open_kfd_link(); }, 1);
    const Bytes key = des_key_with_parity(true);
    for (u16 i = 0; i < KEYSTORE_TABLE_RECORDS; ++i) {
        const KeyRecord *r = nullptr;
        ASSERT_TRUE(keystore_store_key(&r, 0x01, KEY_ALG_DES_OFB, static_cast<u16>(0x100 + i), i,
                                       KEY_KIND_TRAFFIC, key.data(), 8, nullptr, 0));
    }
    const Bytes new_key = des_key_with_parity(true);
    EXPECT_EQ(run(item(0x00, 0x0105, 7, new_key), {nullptr, KEY_ALG_DES_OFB, 0x01, 8, 0, nullptr}).status, 0);
    EXPECT_EQ(stored(0x105, 0x01), new_key);
    // A new location in a full table: no room.
    EXPECT_EQ(run(item(0x00, 0x0900, 8, new_key), {nullptr, KEY_ALG_DES_OFB, 0x01, 8, 0, nullptr}).status, 5);
}

TEST_F(KmmKeyItemTest, StoreStepRules) {
    const Bytes des = des_key_with_parity(true);
    struct Case {
        const char *what;
        bool local;
        u8 format;
        u16 sln;
        u8 algid;
        u8 keyset;
        u8 slot;
        u8 want;
    };
    const Case cases[] = {
        {"erase of an empty location", true, 0x20, 0x0040, KEY_ALG_DES_OFB, 0x01, 0, 2},
        {"location outside the keyset's class", true, 0x00, 0x1040, KEY_ALG_DES_OFB, 0x01, 0, 2},
        {"keyset 0", true, 0x00, 0x0040, KEY_ALG_DES_OFB, 0x00, 0, 2},
        {"location 0", true, 0x00, 0x0000, KEY_ALG_DES_OFB, 0x01, 0, 2},
        {"clear key over a remote transport", false, 0x00, 0x0040, KEY_ALG_DES_OFB, 0x01, 0, 1},
        {"algorithm not available", true, 0x00, 0x0040, 0x99, 0x01, 0, 9},
        {"working slot with a key-encryption key", true, 0x80, 0x0000, KEY_ALG_DES_OFB, 0x00, 1, 1},
        {"working slot", true, 0x00, 0x0000, KEY_ALG_DES_OFB, 0x00, 1, 0},
        {"clear key over the key-fill link, extra bytes and a name", true, 0x42, 0x0041,
         KEY_ALG_DES_OFB, 0x01, 0, 0},
    };
    for (const Case &c : cases) {
        in_cp([&] {
            kmm_transport_close();
            if (c.local) {
                kfd_link_reset_for_tests();
                kmm_open_kfd_link();
            } else {
                kmm_test_open_sap();
            }
        }, 1);
        const Bytes tail = (c.format & 0x40) != 0 ? Bytes{1, 2, 3, 4, 'x', 'y'} : Bytes{};
        const KmmKeyItemResult r =
            run(item(c.format, c.sln, 0x55, des, tail), {nullptr, c.algid, c.keyset, 8, c.slot, nullptr});
        EXPECT_EQ(r.status, c.want) << c.what;
        EXPECT_EQ(r.key_id, 0x55) << c.what;
    }
    EXPECT_EQ(stored(KEYSTORE_SLN_TEMP_KEY, 0), des);
    // An erase item for a held key erases it.
    in_cp([] { kfd_link_reset_for_tests(); kmm_open_kfd_link(); }, 1);
    EXPECT_EQ(run(item(0x20, 0x0041, 0x55, des), {nullptr, KEY_ALG_DES_OFB, 0x01, 8, 0, nullptr}).status, 0);
    EXPECT_TRUE(stored(0x41, 0x01).empty());
}

TEST_F(KmmKeyItemTest, AMissingKeyEncryptionKeyNamedByTheInstructionGivesItsStatus) {
    in_cp([] {
        // An instruction naming a key-encryption key that is not stored: status 6.
        const u8 instr[] = {0x00, KEY_ALG_AES256, 0x77, 0x77};
        ByteBuffer *b = bbuf_alloc(sizeof instr);
        bbuf_write(b, instr, sizeof instr);
        const KeyRecord *k = nullptr;
        kmm_read_key_item_header(b, 0, &k);
        bbuf_free(b);
    }, 1);
    const KmmKeyItemResult r =
        run(item(0x00, 0x0005, 1, random_bytes(40)), {nullptr, KEY_ALG_AES256, 0x01, 40, 0, nullptr});
    EXPECT_EQ(r.status, 6);
}
