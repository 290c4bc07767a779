// tests/keys/kmm_inventory_test.cpp: the inventory (message 13) over the key-fill link: the key
// items of the active keysets paged by marker and maximum and cut where the answer is full, the
// key groups (DES before AES-256), the radio's RSIs with 2-byte numbers, the window and KMF RSI,
// and an unserved type refused.
#include "keys/kmm_rsi.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"

namespace {

const u8 kDes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const u8 kAes[32] = {7};

class KmmInventoryTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        open(KMM_TRANSPORT_KFD);
    }
    void store(u8 keyset, u8 algid, u16 sln, u16 key_id) {
        in_pers([=] {
            const KeyRecord *r = nullptr;
            const bool des = algid == KEY_ALG_DES_OFB;
            ASSERT_TRUE(keystore_store_key(&r, keyset, algid, sln, key_id, KEY_KIND_TRAFFIC,
                                           des ? kDes : kAes, des ? 8u : 32u, nullptr, 0));
        });
    }
    // The answer's id and body (after the header).
    KmmBytes ask(const KmmBytes &body, u8 *id = nullptr) {
        transport() = {};
        kmmtest::Frame fr;
        fr.id = KMM_ID_INVENTORY;
        fr.format = 0x80;
        fr.body = body;
        deliver(fr.bytes());
        EXPECT_EQ(transport().sent.size(), 1u);
        if (transport().sent.empty()) {
            return {};
        }
        const KmmBytes &m = transport().sent[0].bytes;
        if (id != nullptr) {
            *id = m[0];
        }
        const size_t head = KMM_HEADER_FIXED_BYTES + kmm_message_number_bytes(m[3]);
        return KmmBytes(m.begin() + static_cast<long>(head),
                        m.begin() + static_cast<long>(kmm_mac_field_start(m)));
    }
};

}  // namespace

TEST_F(KmmInventoryTest, KeyItemsArePagedByMarkerAndMaximum) {
    for (u16 i = 0; i < 10; ++i) {
        store(1, KEY_ALG_DES_OFB, static_cast<u16>(10 + i), static_cast<u16>(0x100 + i));
    }
    struct Case {
        u32 marker;
        u32 next;
        u32 n;
    };
    for (const Case &c : {Case{0, 4, 4}, Case{8, 0, 2}, Case{12, 0, 0}}) {
        SCOPED_TRACE(c.marker);
        u8 id = 0;
        const KmmBytes a = ask({0xFD, 0, 0, static_cast<u8>(c.marker), 0, 4}, &id);
        EXPECT_EQ(id, 14);
        ASSERT_EQ(a.size(), 6 + 6 * c.n);
        EXPECT_EQ(a[0], 0xFD);
        EXPECT_EQ((u32{a[1]} << 16) | (u32{a[2]} << 8) | a[3], c.next);
        EXPECT_EQ(be16_get(&a[4]), c.n);
        if (c.n > 0) {
            // keyset, storage location, algorithm, key id of the first item
            EXPECT_EQ(KmmBytes(a.begin() + 6, a.begin() + 12),
                      (KmmBytes{1, 0, static_cast<u8>(10 + c.marker), KEY_ALG_DES_OFB, 0x01,
                                static_cast<u8>(c.marker)}));
        }
    }
}

// A page longer than the answer holds (6 bytes an item, 82 after the key-fill link's header, the
// type, the marker and the count) ends with the last item that fits: its count says how many were
// sent and its next marker names the first left out, from which the next page goes on.
TEST_F(KmmInventoryTest, AKeyItemPageEndsWhereTheAnswerIsFull) {
    for (u16 i = 0; i < 100; ++i) {
        store(1, KEY_ALG_DES_OFB, static_cast<u16>(10 + i), static_cast<u16>(0x100 + i));
    }
    struct Case {
        u32 marker;
        u32 next;
        u32 n;
    };
    for (const Case &c : {Case{0, 82, 82}, Case{82, 0, 18}, Case{10, 92, 82}}) {
        SCOPED_TRACE(c.marker);
        const KmmBytes a = ask({0xFD, 0, 0, static_cast<u8>(c.marker), 0xFF, 0xFF});
        ASSERT_EQ(a.size(), 6 + 6 * c.n);
        EXPECT_EQ((u32{a[1]} << 16) | (u32{a[2]} << 8) | a[3], c.next);
        EXPECT_EQ(be16_get(&a[4]), c.n);
        // The last item sent is the one before the next marker.
        const u32 last = c.marker + c.n - 1;
        EXPECT_EQ(KmmBytes(a.end() - 6, a.end()),
                  (KmmBytes{1, 0, static_cast<u8>(10 + last), KEY_ALG_DES_OFB, 0x01,
                            static_cast<u8>(last)}));
    }
}

TEST_F(KmmInventoryTest, KeyGroupsListDesBeforeAesForOneKeyset) {
    store(1, KEY_ALG_AES256, 20, 0x0201);
    store(1, KEY_ALG_DES_OFB, 21, 0x0101);
    EXPECT_EQ(ask({4}), (KmmBytes{4, 0, 2, 1, KEY_ALG_DES_OFB, 1, 0x01, 0x01, 1, KEY_ALG_AES256, 1,
                                  0x02, 0x01}));
}

TEST_F(KmmInventoryTest, RsisWindowAndKmfRsi) {
    in_pers([] {
        kmm_store_message_number(kmm_read_rsi(RSI_CLASS_UNIT), MN_INBOUND, 0x0102);
        kmm_write_rsi(RSI_CLASS_KMF, 0x98967F);
        kmm_write_mn_window(0x0690);
    });
    const u32 unit = kmmtest::OWN_UNIT;
    EXPECT_EQ(ask({11}), (KmmBytes{11, 0, 1, static_cast<u8>(unit >> 16), static_cast<u8>(unit >> 8),
                                   static_cast<u8>(unit), 0x01, 0x02}))
        << "one RSI, its number in 2 bytes on the key-fill link";
    EXPECT_EQ(ask({0xFE}), (KmmBytes{0xFE, 0x06, 0x90}));
    EXPECT_EQ(ask({0xFF}), (KmmBytes{0xFF, 0x98, 0x96, 0x7F}));
}

TEST_F(KmmInventoryTest, UnservedTypeIsRefused) {
    u8 id = 0;
    (void)ask({7}, &id);
    EXPECT_EQ(id, KMM_ID_NAK);
}
