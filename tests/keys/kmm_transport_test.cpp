// tests/keys/kmm_transport_test.cpp: the transport's own pieces of the session through the KMM
// test transport: message 32 (one key for working slot 5001) answered with its item's status and
// refused without leaving its key, zeroize, the body of message 39, the session-control answer,
// and a send the carrier reports failed ending the exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/kmm_key_item.h"
#include "keys/kmm_register.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_suid.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using kmmtest::Frame;

// A DES key with odd parity in every byte.
const KmmBytes kDesKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Message 32's body: a clear decryption instruction, key length, algorithm, one key item.
KmmBytes single_key_body(u16 key_id, const KmmBytes &key, u8 item_format = 0x00) {
    KmmBytes b = {0x00, KEY_ALG_CLEAR, 0x00, 0x00, static_cast<u8>(key.size()), KEY_ALG_DES_OFB,
                  item_format, 0x00, 0x00, static_cast<u8>(key_id >> 8), static_cast<u8>(key_id)};
    b.insert(b.end(), key.begin(), key.end());
    return b;
}

class KmmTransportTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        in_pers([] { kmm_key_item_reset_for_tests(); });
    }
    KmmBytes body_of(const KmmTestTransport::Sent &s) {
        const u32 head = KMM_HEADER_FIXED_BYTES + kmm_message_number_bytes(s.bytes.at(3));
        return KmmBytes(s.bytes.begin() + head, s.bytes.end());
    }
    // Slot 5001 as the store holds it now.
    KmmBytes temp_key() {
        KmmBytes out;
        in_pers([&] {
            const KeyRecord *r = nullptr;
            if (keystore_find_key(&r, KEYSTORE_SLN_TEMP_KEY, 0, KEY_LOOKUP_TRAFFIC, KEYSET_STATE_ANY)) {
                out.assign(r->key, r->key + r->key_length);
            }
        });
        return out;
    }
};

}  // namespace

TEST_F(KmmTransportTest, SingleKeyOverTheKeyFillLinkIsAnsweredWithItsItemStatus) {
    struct Case {
        const char *what;
        KmmBytes key;
        u8 item_format;
        u8 status;
    };
    const Case cases[] = {
        {"a good key", kDesKey, 0x00, 0},
        {"wrong parity", {0x00, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 0x00, 1},
        {"a key-encryption key", kDesKey, 0x80, 1},
    };
    open(KMM_TRANSPORT_KFD);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        transport() = {};
        Frame fr;
        fr.id = KMM_ID_SINGLE_KEY;
        fr.format = 0x80;
        fr.body = single_key_body(0x0042, c.key, c.item_format);
        deliver(fr.bytes());
        ASSERT_EQ(transport().sent.size(), 1u);
        const KmmTestTransport::Sent &s = transport().sent[0];
        EXPECT_EQ(s.bytes[0], KMM_ID_REKEY_ACK);
        EXPECT_EQ(body_of(s), (KmmBytes{KMM_ID_SINGLE_KEY, 1, KEY_ALG_DES_OFB, 0x00, 0x42, c.status}));
        EXPECT_TRUE(temp_key().empty()) << "the working slot lasts for the exchange only";
        EXPECT_EQ(state(), KMM_SESSION_IDLE);
    }
}

TEST_F(KmmTransportTest, RefusedSingleKeyLeavesNoKeyInItsWorkingSlotWhateverAnswerItAsked) {
    open(KMM_TRANSPORT_KFD);
    for (const u8 format : {u8{0x80}, u8{0x00}}) {
        SCOPED_TRACE(format);
        transport() = {};
        // A MAC field of 0x04 is never verified: the message is refused after its key was stored.
        Frame fr;
        fr.id = KMM_ID_SINGLE_KEY;
        fr.format = static_cast<u8>(format | KMM_MAC_4);
        fr.body = single_key_body(0x0042, kDesKey);
        deliver(fr.bytes());
        EXPECT_TRUE(temp_key().empty());
        if (format == 0x80) {
            ASSERT_EQ(transport().sent.size(), 1u);
            EXPECT_EQ(transport().sent[0].bytes[0], KMM_ID_NAK);
        } else {
            EXPECT_TRUE(transport().sent.empty());
        }
    }
}

TEST_F(KmmTransportTest, ZeroizeEmptiesTheStoreAndTheGroupRsiAndIsAnswered) {
    in_pers([] {
        const KeyRecord *r = nullptr;
        ASSERT_TRUE(keystore_store_key(&r, 1, KEY_ALG_DES_OFB, 5, 1, KEY_KIND_TRAFFIC, kDesKey.data(),
                                       8, nullptr, 0));
        kmm_write_rsi(RSI_CLASS_GROUP, kmmtest::GROUP);
    });
    open(KMM_TRANSPORT_KFD);
    Frame fr;
    fr.id = KMM_ID_ZEROIZE;
    fr.format = 0x80;
    fr.body = {};
    deliver(fr.bytes());
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(transport().sent[0].bytes[0], 34);
    EXPECT_TRUE(body_of(transport().sent[0]).empty());
    in_pers([] {
        KeyList l{};
        keystore_list_keys(&l, KEYSET_STATE_ANY, 0, KEY_ALG_ANY);
        EXPECT_EQ(l.count, 0u);
        EXPECT_EQ(kmm_read_rsi(RSI_CLASS_GROUP), 0u);
    });
}

TEST_F(KmmTransportTest, UnableToDecryptCarriesFlagsAlgorithmKeyIdAndStatus) {
    open(KMM_TRANSPORT_KMF_LOCAL);
    in_pers([] { kmm_transport_on_undecryptable(0x1234, KEY_ALG_AES256, 6); });
    ASSERT_EQ(transport().sent.size(), 1u);
    const KmmTestTransport::Sent &s = transport().sent[0];
    EXPECT_EQ(s.bytes[0], KMM_ID_UNABLE_TO_DECRYPT);
    // No key-encryption key stored: the flags byte says so.
    EXPECT_EQ(body_of(s), (KmmBytes{KMM_REG_FLAG_NO_KEK, 0x00, KEY_ALG_AES256, 0x12, 0x34, 6}));
}

TEST_F(KmmTransportTest, SessionControlAnswersTheKnownOpcodesForDeviceType1) {
    struct Case {
        u8 opcode;
        u8 device;
        KmmBytes answer;
        u8 status;
    };
    const Case cases[] = {
        {1, 1, {0x05, 2, 2}, 0}, {3, 1, {0x05, 3, 2}, 0}, {4, 1, {0x05, 5, 2}, 0},
        {6, 1, {0x05, 7, 2}, 0}, {2, 1, {0x05, 0, 2}, 1}, {4, 2, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode * 10 + c.device);
        KmmBytes got;
        u8 status = 0xEE, aux = 0xEE;
        in_pers([&] {
            KmmSession *s = kmm_session();
            const u8 body[3] = {0x05, c.opcode, c.device};
            s->rx = bbuf_alloc(3);
            bbuf_write(s->rx, body, 3);
            s->tx = bbuf_alloc(16);
            kmm_handle_session_control();  // outside a procedure: the session only notes it
            got = KmmTestTransport::bytes_of(s->tx);
            status = s->status;
            aux = s->aux_status;
            bbuf_free(s->rx);
            s->rx = nullptr;
            kmm_session_free_tx();
        });
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(aux, c.status);
    }
}

TEST_F(KmmTransportTest, ASendTheCarrierReportsFailedEndsTheExchange) {
    transport().report_sent = false;
    open(KMM_TRANSPORT_KFD);
    queue_request(KMM_ID_HELLO);  // asks for an answer: it would wait under the answer timer
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(state(), KMM_SESSION_SENDING);
    in_pers([] { kmm_transport_on_sent(nullptr, 1); });
    EXPECT_EQ(state(), KMM_SESSION_IDLE);
    kernel_advance_ms(KMM_ANSWER_TIMEOUT_MS + 100);
    EXPECT_EQ(transport().sent.size(), 1u) << "nothing resent";
}

// Opening the key-fill link builds the SUID table first (here without a configuration, which is
// recorded, not fatal); a second opening finds the link open, is recorded and leaves the kind.
TEST_F(KmmTransportTest, OpeningTheKeyFillLinkBuildsTheSuidTableAndASecondOpeningLeavesTheKind) {
    in_pers([] {
        kmm_suid_reset_for_tests(0);
        kmm_transport_close();
    });
    evlog_test_clear();
    open(KMM_TRANSPORT_KFD);
    u8 kind = 0;
    in_pers([&] { kind = kmm_transport_kind(); });
    EXPECT_EQ(kind, KMM_TRANSPORT_KFD);
    EXPECT_TRUE(evlog_test_seen(KMM_SUID_EVLOG_NO_DATABASE));
    EXPECT_FALSE(evlog_test_seen(KMM_TRANSPORT_EVLOG_KFD_OPEN));
    in_pers([&] {
        kmm_transport_close();
        kmm_open_kfd_link();  // the link stayed open
        kind = kmm_transport_kind();
    });
    EXPECT_EQ(kind, KMM_TRANSPORT_NONE);
    EXPECT_TRUE(evlog_test_seen(KMM_TRANSPORT_EVLOG_KFD_OPEN));
}

// The KMF IP sessions go through the network layer's operations: the network's (mode 3) with its
// network index, the local one with the local interface; a session becomes the current kind only
// when it reports itself up, and closing closes a session even while it is still being opened.
struct FakeNet {
    static inline std::vector<std::string> calls;
    static inline u32 answer;
    static u32 open(u16 network_index) {
        calls.push_back("open " + std::to_string(network_index));
        return answer;
    }
    static void close() { calls.push_back("close"); }
    static constexpr KmmNetOps ops{open, close};
};

TEST_F(KmmTransportTest, TheIpSessionsOpenThroughTheNetworkLayerAndBecomeCurrentWhenUp) {
    FakeNet::calls.clear();
    FakeNet::answer = 1;
    evlog_test_clear();
    in_pers([] {
        kmm_transport_set_net_ops(&FakeNet::ops);
        EXPECT_EQ(kmm_transport_open(KMM_TRANSPORT_KMF_NET, 3), 1);
        EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_NONE) << "not current before it is up";
        EXPECT_EQ(kmm_transport_is_local(), 0);
        kmm_transport_on_ip_session(1);
        EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_KMF_NET);
        kmm_transport_close();

        EXPECT_EQ(kmm_open_local_transport(), 1);
        EXPECT_EQ(kmm_transport_is_local(), 0) << "remote while it is being opened";
        kmm_transport_close();  // still opening: the session is closed all the same

        // The local session is local only once up; one that failed to come up is no transport.
        EXPECT_EQ(kmm_open_local_transport(), 1);
        kmm_transport_on_ip_session(0);
        EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_NONE);
        EXPECT_EQ(kmm_transport_is_local(), 0);
        EXPECT_EQ(kmm_open_local_transport(), 1);
        kmm_transport_on_ip_session(1);
        EXPECT_EQ(kmm_transport_is_local(), 1);
        kmm_transport_close();

        FakeNet::answer = 0;  // the network layer could not open it
        EXPECT_EQ(kmm_transport_open(KMM_TRANSPORT_KMF_NET, 7), 0);
        kmm_transport_close();
        EXPECT_EQ(kmm_transport_open(9, 0), 0);
        kmm_transport_set_net_ops(nullptr);
        EXPECT_EQ(kmm_open_local_transport(), 0);
        kmm_transport_close();
    });
    EXPECT_EQ(FakeNet::calls,
              (std::vector<std::string>{"open 3", "close", "open 65535", "close", "open 65535",
                                        "open 65535", "close", "open 7", "close"}));
    EXPECT_TRUE(evlog_test_seen(KMM_TRANSPORT_EVLOG_MODE));
    EXPECT_TRUE(evlog_test_seen(KMM_TRANSPORT_EVLOG_NO_NET));
}
