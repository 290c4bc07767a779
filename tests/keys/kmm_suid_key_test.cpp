// tests/keys/kmm_suid_key_test.cpp: messages 40 and 42 over the key-fill link: a SUID key loaded
// for a SUID of the table or for the current network, refused with its status (algorithm, no
// entry, no system), both prefix sizes, deletes of one and of every key, a delete cut short that
// deletes nothing; and the same message over a remote transport without MAC or message key
// refused with a NAK.
#include <array>

#include "keys/keystore.h"
#include "keys/kmm_suid.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_sap_stub.h"
#include "tests/keys/kmm_session_fixture.h"

namespace {

using Suid = std::array<u8, 7>;

Suid pack(u32 wacn, u16 system, u32 unit) {
    Suid s{};
    suid_pack(wacn, system, unit, s.data());
    return s;
}
const Suid kA = pack(0x12345, 0x678, 0x100);
const Suid kB = pack(0x12345, 0x678, 0x200);  // the current network's

KmmBytes load_body(u8 flags, const Suid &suid, u8 algid = KEY_ALG_AES128, u32 prefix = 4) {
    KmmBytes b(prefix, 0xEE);
    b.push_back(flags);
    b.insert(b.end(), suid.begin(), suid.end());
    b.push_back(algid);
    b.push_back(16);
    for (u8 i = 0; i < 16; ++i) {
        b.push_back(static_cast<u8>(0x40 + i));
    }
    return b;
}
KmmBytes delete_body(u8 flags, const Suid &suid = {}) {
    KmmBytes b = {flags};
    b.insert(b.end(), suid.begin(), suid.end());
    return b;
}
KmmBytes cat(std::initializer_list<KmmBytes> parts) {
    KmmBytes out;
    for (const KmmBytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}
KmmBytes bytes(const Suid &s) { return KmmBytes(s.begin(), s.end()); }

class KmmSuidKeyTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        open(KMM_TRANSPORT_KFD);
        in_pers([] {
            kmm_suid_reset_for_tests(1);
            kmm_suid_select(0x12345, 0x678, 0x100);
            kmm_suid_select(0x12345, 0x678, 0x200);
        });
    }
    // The answer's id and body.
    KmmBytes send(u8 id, const KmmBytes &body, u8 *answer_id = nullptr) {
        transport() = {};
        kmmtest::Frame fr;
        fr.id = id;
        fr.format = 0x80;
        fr.body = body;
        deliver(fr.bytes());
        EXPECT_EQ(transport().sent.size(), 1u);
        if (transport().sent.empty()) {
            return {};
        }
        const KmmBytes &m = transport().sent[0].bytes;
        if (answer_id != nullptr) {
            *answer_id = m[0];
        }
        const size_t head = KMM_HEADER_FIXED_BYTES + kmm_message_number_bytes(m[3]);
        return KmmBytes(m.begin() + static_cast<long>(head),
                        m.begin() + static_cast<long>(kmm_mac_field_start(m)));
    }
    static bool stored(const Suid &s) {
        return authkey_find_index(s.data()) < AUTHKEY_ENTRIES;
    }
    static u8 flag_of(const Suid &s) {
        const KmmSuidEntry *e = kmm_suid_entry_at(kmm_suid_find(s.data()));
        return e != nullptr ? e->key_stored : 0xFF;
    }
};

}  // namespace

TEST_F(KmmSuidKeyTest, LoadAnswersItsStatusAndStoresOnlyAGoodKey) {
    struct Case {
        const char *what;
        KmmBytes body;
        KmmBytes answer;
        bool stores_a;
    };
    const Suid same_system = pack(0x12345, 0x678, 0x999);
    const Suid unknown = pack(0x54321, 0x111, 0x999);
    const Case cases[] = {
        {"AES-256 refused", load_body(1, kA, KEY_ALG_AES256), cat({{0}, bytes(kA), {9}}), false},
        {"not in the table, its system is", load_body(1, same_system),
         cat({{0}, bytes(same_system), {15}}), false},
        {"no system", load_body(1, unknown), cat({{0}, bytes(unknown), {14}}), false},
        {"the message's SUID", load_body(1, kA), cat({{1}, bytes(kA), {0}}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        u8 id = 0;
        EXPECT_EQ(send(KMM_ID_SUID_KEY_LOAD, c.body, &id), c.answer);
        EXPECT_EQ(id, KMM_ID_SUID_KEY_LOAD_ANSWER);
        EXPECT_EQ(stored(kA), c.stores_a);
    }
    EXPECT_EQ(flag_of(kA), 1);
    // The current network's SUID, with the long prefix of a 39-byte body.
    const KmmBytes longer = load_body(0, Suid{}, KEY_ALG_AES128, 13);
    ASSERT_EQ(longer.size(), 39u);
    EXPECT_EQ(send(KMM_ID_SUID_KEY_LOAD, longer), cat({{1}, bytes(kB), {0}}));
    EXPECT_TRUE(stored(kB));
    EXPECT_EQ(flag_of(kB), 1);
}

TEST_F(KmmSuidKeyTest, LoadForACurrentNetworkWithoutEntryAnswers15AndZeros) {
    in_pers([] { kmm_suid_select(0, 0, 0); });  // no current entry
    EXPECT_EQ(send(KMM_ID_SUID_KEY_LOAD, load_body(0, kA)), cat({{0}, KmmBytes(7, 0), {15}}));
}

TEST_F(KmmSuidKeyTest, DeleteOneOrEveryKey) {
    send(KMM_ID_SUID_KEY_LOAD, load_body(1, kA));
    send(KMM_ID_SUID_KEY_LOAD, load_body(1, kB));
    u8 id = 0;
    EXPECT_EQ(send(KMM_ID_SUID_KEY_DELETE, delete_body(1, kA), &id), cat({bytes(kA), {0, 1, 0}}));
    EXPECT_EQ(id, KMM_ID_SUID_KEY_DELETE_ANSWER);
    EXPECT_FALSE(stored(kA));
    EXPECT_EQ(flag_of(kA), 0);
    send(KMM_ID_SUID_KEY_LOAD, load_body(1, kA));
    EXPECT_EQ(send(KMM_ID_SUID_KEY_DELETE, delete_body(2)), cat({KmmBytes(7, 0), {0, 2, 0}}));
    EXPECT_EQ(flag_of(kA), 0);
    EXPECT_EQ(flag_of(kB), 0);
    EXPECT_EQ(send(KMM_ID_SUID_KEY_DELETE, delete_body(2)), cat({KmmBytes(7, 0), {0, 0, 1}}))
        << "nothing to delete";
}

// A delete cut short names no key for certain: answered with status 1, nothing deleted (its flags
// would otherwise read as 0, the current network's key).
TEST_F(KmmSuidKeyTest, AShortDeleteDeletesNothing) {
    send(KMM_ID_SUID_KEY_LOAD, load_body(1, kB));
    ASSERT_TRUE(stored(kB));
    const KmmBytes cases[] = {{}, {0}, {0, 0x11, 0x22}, {1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
    for (const KmmBytes &body : cases) {
        SCOPED_TRACE(body.size());
        KmmBytes suid(7, 0);
        std::copy(body.begin() + (body.empty() ? 0 : 1), body.end(), suid.begin());
        u8 id = 0;
        EXPECT_EQ(send(KMM_ID_SUID_KEY_DELETE, body, &id), cat({suid, {0, 0, 1}}));
        EXPECT_EQ(id, KMM_ID_SUID_KEY_DELETE_ANSWER);
        EXPECT_TRUE(stored(kB));
        EXPECT_EQ(flag_of(kB), 1);
    }
}

TEST_F(KmmSuidKeyTest, RemoteTransportWithoutMacOrKeyIsRefused) {
    send(KMM_ID_SUID_KEY_LOAD, load_body(1, kB));  // over the key-fill link
    ASSERT_TRUE(stored(kB));
    in_pers([] { kmm_transport_close(); });
    open(KMM_TRANSPORT_SAP);
    for (const u8 id : {u8{KMM_ID_SUID_KEY_LOAD}, u8{KMM_ID_SUID_KEY_DELETE}}) {
        SCOPED_TRACE(id);
        transport() = {};
        kmmtest::Frame fr;
        fr.id = id;
        fr.format = 0x80;
        fr.body = id == KMM_ID_SUID_KEY_LOAD ? load_body(1, kA) : delete_body(2);
        deliver(fr.bytes());
        // Refused: at most a NAK (which needs a message key to go out on this transport).
        for (const auto &s : transport().sent) {
            EXPECT_EQ(s.bytes[0], KMM_ID_NAK);
        }
        ASSERT_EQ(transport().released.size(), 1u);
    }
    EXPECT_FALSE(stored(kA));
    EXPECT_TRUE(stored(kB));
}

// The exemption of local transports follows the carrier a message arrived on: a SUID key load
// delivered by the SAP clients while the local session is only being opened, or by another
// carrier while the key-fill link is the current kind, is remote and refused.
TEST_F(KmmSuidKeyTest, TheLocalExemptionFollowsTheCarrierTheMessageArrivedOn) {
    struct Case {
        const char *name;
        void (*arrange)();
    };
    const Case cases[] = {
        {"another carrier while the key-fill link is current", [] {}},
        {"SAP while the local session is being opened",
         [] {
             kmm_transport_close();
             kmm_test_open_sap();
             kmm_open_local_transport();  // requested, never up
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        in_pers(c.arrange);
        transport() = {};
        kmmtest::Frame fr;
        fr.id = KMM_ID_SUID_KEY_LOAD;
        fr.format = 0x80;
        fr.body = load_body(1, kA);
        const KmmBytes frame = fr.bytes();
        in_pers([frame] {
            ByteBuffer *b = bbuf_alloc(static_cast<u16>(frame.size()));
            bbuf_write(b, frame.data(), static_cast<u16>(frame.size()));
            kmm_transport_on_receive(b, 0x0A0B0C, nullptr);
        });
        for (const auto &s : transport().sent) {
            EXPECT_EQ(s.bytes[0], KMM_ID_NAK);
        }
        EXPECT_FALSE(stored(kA));
    }
}
