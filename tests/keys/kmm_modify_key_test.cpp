// tests/keys/kmm_modify_key_test.cpp: modify key (19) and rekey (30) through the session over the
// key-fill link (keys in clear): one status item per key in order, the first failure as the
// procedure's status, the rekey's count patched at the end, the optional fields of a keyset
// block skipped, and the keys in the key table afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "keys/kmm_key_item.h"
#include "keys/kmm_modify_key.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"

namespace {

using kmmtest::Frame;

const KmmBytes kKeyA = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const KmmBytes kKeyB = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const KmmBytes kBadParity = {0x00, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

void add_item(KmmBytes &b, u16 sln, u16 key_id, const KmmBytes &key) {
    b.insert(b.end(), {0x00, static_cast<u8>(sln >> 8), static_cast<u8>(sln),
                       static_cast<u8>(key_id >> 8), static_cast<u8>(key_id)});
    b.insert(b.end(), key.begin(), key.end());
}

class KmmModifyKeyTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        in_pers([] {
            kmm_key_item_reset_for_tests();
            kmm_modify_key_reset_for_tests();
        });
        open(KMM_TRANSPORT_KFD);
    }
    // Delivers the message and gives the body of its answer (29).
    KmmBytes answer(u8 id, const KmmBytes &body) {
        transport() = {};
        Frame fr;
        fr.id = id;
        fr.format = 0x80;
        fr.body = body;
        deliver(fr.bytes(), 0, nullptr, 50);
        EXPECT_EQ(transport().sent.size(), 1u);
        if (transport().sent.empty()) {
            return {};
        }
        const KmmBytes &m = transport().sent[0].bytes;
        EXPECT_EQ(m[0], KMM_ID_REKEY_ACK);
        EXPECT_EQ(state(), KMM_SESSION_IDLE);
        return KmmBytes(m.begin() + KMM_HEADER_FIXED_BYTES + kmm_message_number_bytes(m[3]), m.end());
    }
    KmmBytes stored(u16 sln) {
        KmmBytes out;
        in_pers([&] {
            const KeyRecord *r = nullptr;
            if (keystore_find_key(&r, sln, 0, KEY_LOOKUP_ANY, KEYSET_STATE_ANY)) {
                out.assign(r->key, r->key + r->key_length);
            }
        });
        return out;
    }
};

}  // namespace

TEST_F(KmmModifyKeyTest, ModifyKeyAnswersOneItemPerKeyInOrderAndStoresTheGoodOnes) {
    // Over the key-fill link the decryption instruction carries its extra byte.
    KmmBytes body = {0x00, 0x00, KEY_ALG_CLEAR, 0x00, 0x00, 0x01, KEY_ALG_DES_OFB, 8, 3};
    add_item(body, 0x0011, 0x0101, kKeyA);
    add_item(body, 0x0012, 0x0102, kBadParity);
    add_item(body, 0x0013, 0x0103, kKeyB);
    EXPECT_EQ(answer(KMM_ID_MODIFY_KEY, body),
              (KmmBytes{0x13, 3, KEY_ALG_DES_OFB, 0x01, 0x01, 0, KEY_ALG_DES_OFB, 0x01, 0x02, 1,
                        KEY_ALG_DES_OFB, 0x01, 0x03, 0}));
    EXPECT_EQ(stored(0x11), kKeyA);
    EXPECT_TRUE(stored(0x12).empty());
    EXPECT_EQ(stored(0x13), kKeyB);
}

TEST_F(KmmModifyKeyTest, EmptyCommandsAreAnsweredWithACountOf0) {
    EXPECT_EQ(answer(KMM_ID_MODIFY_KEY, {0x00, 0x00, KEY_ALG_CLEAR, 0x00, 0x00, 0x01, KEY_ALG_DES_OFB, 8, 0}),
              (KmmBytes{0x13, 0}));
    EXPECT_EQ(answer(KMM_ID_REKEY, {0x00, KEY_ALG_CLEAR, 0x00, 0x00, 0}), (KmmBytes{0x1E, 0}));
}

TEST_F(KmmModifyKeyTest, RekeySkipsOptionalFieldsAndEmptyKeysetsAndPatchesItsCount) {
    // No extra byte in the rekey's instruction; two keysets of 2 and 0 keys, then one of 1.
    KmmBytes body = {0x00, KEY_ALG_CLEAR, 0x00, 0x00, 3};
    // f = 0x63: 3 + 5 + 3 optional bytes before the key length.
    body.insert(body.end(), {0x63, 0x01, KEY_ALG_DES_OFB, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 8, 2});
    add_item(body, 0x0021, 0x0201, kKeyA);
    add_item(body, 0x0022, 0x0202, kKeyB);
    body.insert(body.end(), {0x00, 0x01, KEY_ALG_DES_OFB, 8, 0});
    body.insert(body.end(), {0x00, 0xFF, KEY_ALG_DES_OFB, 8, 1});
    add_item(body, 0x0023, 0x0203, kKeyA);  // location outside keyset 0xFF's class: status 2
    EXPECT_EQ(answer(KMM_ID_REKEY, body),
              (KmmBytes{0x1E, 3, KEY_ALG_DES_OFB, 0x02, 0x01, 0, KEY_ALG_DES_OFB, 0x02, 0x02, 0,
                        KEY_ALG_DES_OFB, 0x02, 0x03, 2}));
    EXPECT_EQ(stored(0x21), kKeyA);
    EXPECT_EQ(stored(0x22), kKeyB);
}

TEST_F(KmmModifyKeyTest, AShortBodyStillEndsTheProcedureWithAnItemPerAnnouncedKey) {
    KmmBytes body = {0x00, 0x00, KEY_ALG_CLEAR, 0x00, 0x00, 0x01, KEY_ALG_DES_OFB, 8, 2};
    add_item(body, 0x0031, 0x0301, kKeyA);  // the second item is missing
    const KmmBytes a = answer(KMM_ID_MODIFY_KEY, body);
    ASSERT_EQ(a.size(), 2u + 8u);
    EXPECT_EQ(a[5], 0);
    EXPECT_NE(a[9], 0) << "the missing item is not stored";
}
