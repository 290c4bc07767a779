// tests/keys/kmm_responders_rsi_test.cpp: the capabilities answer (the ids the KMF options
// offer) and the change-RSI command's entries, over the key-fill link: additions, removals,
// refusals, the message number a new RSI keeps, a short entry and an empty command.
#include "keys/kmm_register.h"
#include "keys/kmm_responders.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"

namespace {

using kmmtest::GROUP;
using kmmtest::KMF;

class KmmRsiResponderTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        in_pers([] { kmm_register_reset_for_tests(); });
        open(KMM_TRANSPORT_KFD);
    }
    // Sends a command over the key-fill link; gives the answer's body (the last n bytes).
    KmmBytes command(u8 id, const KmmBytes &body, size_t n) {
        transport() = {};
        deliver(kmmtest::Frame{.id = id, .format = 0x80, .body = body}.bytes(), 0x0A0B0C, nullptr,
                50);
        if (transport().sent.size() != 1) {
            return {};
        }
        const KmmBytes &s = transport().sent[0].bytes;
        return s.size() >= n ? KmmBytes(s.end() - static_cast<long>(n), s.end()) : KmmBytes{};
    }
    static KmmBytes entry(u32 o, u32 r, const KmmBytes &mn = {}) {
        KmmBytes e = {static_cast<u8>(o >> 16), static_cast<u8>(o >> 8), static_cast<u8>(o),
                      static_cast<u8>(r >> 16), static_cast<u8>(r >> 8), static_cast<u8>(r)};
        e.insert(e.end(), mn.begin(), mn.end());
        return e;
    }
    // The status of a one-entry command.
    u8 change(u32 o, u32 r) {
        const KmmBytes a = command(3, [&] {
            KmmBytes b = {1};
            const KmmBytes e = entry(o, r);
            b.insert(b.end(), e.begin(), e.end());
            return b;
        }(), 1);
        return a.empty() ? 0xEE : a[0];
    }
};

}  // namespace

TEST_F(KmmRsiResponderTest, CapabilitiesListTheIdsTheKmfOptionsOffer) {
    const KmmBytes want = {3, 0x81, 0x84, 0x85, 2, 6, 11, 21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13,
                           14, 19, 22, 23, 29, 30, 32, 33, 34, 39};
    EXPECT_EQ(command(1, {}, want.size()), want) << "both options off: 21 ids";
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(transport().sent[0].bytes[0], 2);
}

TEST_F(KmmRsiResponderTest, ChangeRsiEntriesFollowTheirRules) {
    const u32 unit = unit_rsi();
    in_pers([] { kmm_write_rsi(RSI_CLASS_GROUP, 0); });
    struct Step {
        const char *what;
        u32 o, r;
        u8 status;
    };
    const Step steps[] = {
        {"both 0", 0, 0, 1},
        {"add a group RSI", 0, GROUP, 0},
        {"add it again", 0, GROUP, 5},
        {"remove the unit RSI", unit, 0, 1},
        {"an old RSI not the radio's", GROUP + 1, GROUP + 2, 2},
        {"a new RSI of the KMF", 0, KMF, 1},
        {"a unit and a group", unit, GROUP + 3, 1},
        {"remove the group RSI", GROUP, 0, 0},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(change(s.o, s.r), s.status) << s.what;
    }
    u32 group = 1;
    in_pers([&] { group = kmm_read_rsi(RSI_CLASS_GROUP); });
    EXPECT_EQ(group, 0u);
}

TEST_F(KmmRsiResponderTest, ANewRsiKeepsItsMessageNumberAndAShortEntryIsRefused) {
    in_pers([] { kmm_write_rsi(RSI_CLASS_GROUP, 0); });
    // Two entries of 8 bytes over the key-fill link: 2-byte numbers.
    KmmBytes body = {2};
    for (const KmmBytes &e : {entry(0, GROUP, {0x01, 0x02}), entry(GROUP, GROUP, {0x03, 0x04})}) {
        body.insert(body.end(), e.begin(), e.end());
    }
    EXPECT_EQ(command(3, body, 15),
              (KmmBytes{2, 0, 0, 0, 0x98, 0x96, 0x81, 0, 0x98, 0x96, 0x81, 0x98, 0x96, 0x81, 0}));
    u32 mn = 0;
    in_pers([&] { mn = kmm_read_message_number(GROUP, MN_INBOUND); });
    EXPECT_EQ(mn, 0x0304u) << "the last entry's number for the radio's new group RSI";
    // N = 2 with one entry's bytes: the second reads short and is refused.
    KmmBytes short_body = {2};
    const KmmBytes e = entry(GROUP, GROUP);
    short_body.insert(short_body.end(), e.begin(), e.end());
    const KmmBytes a = command(3, short_body, 1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(command(3, {0}, 1), KmmBytes{0}) << "an empty command answers N = 0";
}

TEST_F(KmmRsiResponderTest, ChangeoverActivatesTheKeysetOfTheGroupAndRefusesOthers) {
    struct Step {
        const char *what;
        u8 s, a;
        KmmBytes answer;  // N, entry, then the status is the session's
    };
    const Step steps[] = {
        {"0x01 to 0x02", 0x01, 0x02, {1, 0x01, 0x02}},
        {"again: 0x02 already active", 0x01, 0x02, {1, 0x00, 0x02}},
        {"0x02 to 0xFE: another group", 0x02, 0xFE, {1, 0x02, 0x00}},
        {"a keyset not in the table", 0x05, 0x01, {1, 0x00, 0x00}},
    };
    for (const Step &st : steps) {
        EXPECT_EQ(command(5, {1, st.s, st.a}, 3), st.answer) << st.what;
    }
    u32 s1 = 9, s2 = 9;
    in_pers([&] {
        s1 = keystore_get_keyset_state(0x01);
        s2 = keystore_get_keyset_state(0x02);
    });
    EXPECT_EQ(s1, 2u);
    EXPECT_EQ(s2, 1u);
}

TEST_F(KmmRsiResponderTest, DeleteKeyErasesEveryRecordOfTheAlgorithmAndKeyId) {
    in_pers([] {
        const u8 bytes[32] = {3};
        const KeyRecord *k = nullptr;
        keystore_store_key(&k, 0x01, KEY_ALG_AES256, 10, 0x1234, KEY_KIND_TRAFFIC, bytes, 32, nullptr, 0);
        keystore_store_key(&k, 0x02, KEY_ALG_AES256, 11, 0x1234, KEY_KIND_TRAFFIC, bytes, 32, nullptr, 0);
    });
    EXPECT_EQ(command(8, {1, 0x84, 0x12, 0x34}, 5), (KmmBytes{1, 0x84, 0x12, 0x34, 0}));
    EXPECT_EQ(command(8, {1, 0x84, 0x12, 0x34}, 5), (KmmBytes{1, 0x84, 0x12, 0x34, 2}));
    EXPECT_EQ(command(8, {2, 0x84, 0x12, 0x34}, 9),
              (KmmBytes{2, 0x84, 0x12, 0x34, 2, 0x00, 0x00, 0x00, 1}))
        << "a second entry read short is refused";
}

// The test cipher's AES MAC of a message whose 8 MAC bytes start at_end bytes before its end: the
// checksum of the message without them.
KmmBytes mac_of(const KmmBytes &m, size_t at_end) {
    KmmBytes covered(m.begin(), m.end() - static_cast<long>(at_end));
    covered.insert(covered.end(), m.end() - static_cast<long>(at_end) + 8, m.end());
    ByteBuffer *b = bbuf_create_full(covered.data(), static_cast<u16>(covered.size()), BBUF_READ_ONLY);
    const KmmBytes sum = KmmTestCipher::checksum(b, 0, static_cast<u16>(covered.size()));
    bbuf_free(b);
    return sum;
}

// A command naming more entries than its answer holds is answered for as many as fit before the
// answer's MAC field: over the key-fill link (no MAC) up to the end of the message, over the air
// up to the 13 bytes of the AES MAC and trailer, which follow whole, the length field counting
// them. Each entry here is refused or unknown, so every answered entry reads the same.
TEST_F(KmmRsiResponderTest, LongAnswersHoldTheEntriesThatFitBeforeTheMac) {
    struct Case {
        const char *what;
        u8 id;
        size_t entry_in;
        KmmBytes entry_out;
    };
    const Case cases[] = {
        {"change RSI", 3, 6, {0, 0, 0, 0, 0, 0, 1}},
        {"changeover", 5, 2, {0, 0}},
        {"delete key", 8, 3, {0, 0, 0, 2}},
    };
    // The MAC key the KMF names (AES-256, key id 7), which the answer's MAC uses too.
    in_pers([] {
        const u8 bytes[32] = {5};
        const KeyRecord *k = nullptr;
        keystore_store_key(&k, 0x01, KEY_ALG_AES256, 30, 0x0007, KEY_KIND_TRAFFIC, bytes, 32, nullptr, 0);
    });
    for (const u8 kind : {u8{KMM_TRANSPORT_KFD}, u8{KMM_TRANSPORT_SAP}}) {
        in_pers([] { kmm_transport_close(); });
        open(kind);
        const bool air = kind == KMM_TRANSPORT_SAP;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (air ? " over the air" : ""));
            KmmBytes body(1 + 255 * c.entry_in, 0);
            body[0] = 255;
            transport() = {};
            // Over the air the command carries a number and the AES MAC of the test cipher (the
            // checksum of the message without its MAC bytes).
            KmmBytes frame = kmmtest::Frame{.id = c.id, .format = static_cast<u8>(air ? 0xA8 : 0x80),
                                            .number = 101, .body = body}
                                 .bytes();
            if (air) {
                in_pers([] { kmm_store_message_number(unit_rsi(), MN_INBOUND, 100); });
                const KmmBytes sum = mac_of(frame, 13);
                std::copy(sum.begin(), sum.end(), frame.end() - 13);
            }
            deliver(frame, 0x0A0B0C, air ? message_key() : nullptr, 50);
            ASSERT_EQ(transport().sent.size(), 1u);
            const KmmBytes &m = transport().sent[0].bytes;
            const size_t head = KMM_HEADER_FIXED_BYTES + kmm_message_number_bytes(m[3]);
            const size_t mac = air ? 13 : 0;
            const size_t fit = (KMM_TX_CAPACITY - head - mac - 1) / c.entry_out.size();
            ASSERT_EQ(m.size(), head + 1 + fit * c.entry_out.size() + mac);
            EXPECT_EQ(be16_get(&m[1]), m.size() - 3);
            EXPECT_EQ(m[3] & KMM_MAC_MASK, air ? KMM_MAC_AES : 0);
            EXPECT_EQ(m[head], fit);
            KmmBytes entries;
            for (size_t i = 0; i < fit; ++i) {
                entries.insert(entries.end(), c.entry_out.begin(), c.entry_out.end());
            }
            EXPECT_EQ(KmmBytes(m.begin() + static_cast<long>(head) + 1, m.end() - static_cast<long>(mac)),
                      entries);
            if (air) {
                EXPECT_EQ(KmmBytes(m.end() - 5, m.end()), (KmmBytes{8, KEY_ALG_AES256, 0x00, 0x07, 0x40}));
                EXPECT_EQ(KmmBytes(m.end() - 13, m.end() - 5), mac_of(m, 13));
            }
        }
    }
}

TEST_F(KmmRsiResponderTest, AKeyItemHeaderFindsItsKeyEncryptionKeyOrSays6) {
    const KeyRecord *kek = nullptr;
    u8 status = 9;
    in_pers([&] {
        const u8 clear[] = {0x40, 0x80, 0x00, 0x00};
        ByteBuffer *b = bbuf_create_full(clear, sizeof clear, BBUF_READ_ONLY);
        kmm_read_key_item_header(b, 0, &kek);
        status = kmm_key_item_status();
        bbuf_free(b);
    });
    EXPECT_EQ(kek, nullptr);
    EXPECT_EQ(status, 1) << "format bit 6";
    in_pers([&] {
        const u8 missing[] = {0x40, 0x84, 0x00, 0x07};
        ByteBuffer *b = bbuf_create_full(missing, sizeof missing, BBUF_READ_ONLY);
        kmm_read_key_item_header(b, 0, &kek);
        status = kmm_key_item_status();
        bbuf_free(b);
    });
    EXPECT_EQ(kek, nullptr);
    EXPECT_EQ(status, 6) << "a missing KEK wins over bit 6";
    in_pers([&] {
        const u8 bytes[32] = {4};
        const KeyRecord *k = nullptr;
        keystore_store_key(&k, 0x01, KEY_ALG_AES256, 20, 0x0007, KEY_KIND_KEK, bytes, 32, nullptr, 0);
        const u8 named[] = {0x80, 0x00, 0x84, 0x00, 0x07, 0xEE};
        ByteBuffer *b = bbuf_create_full(named, sizeof named, BBUF_READ_ONLY);
        kmm_read_key_item_header(b, 1, &kek);
        status = kmm_key_item_status();
        EXPECT_EQ(bbuf_unread(b), 0u) << "bit 7: one more byte";
        bbuf_free(b);
    });
    ASSERT_NE(kek, nullptr);
    EXPECT_EQ(kek->sln, KEYSTORE_SLN_KEK_COPY);
    EXPECT_EQ(status, 0);
}
