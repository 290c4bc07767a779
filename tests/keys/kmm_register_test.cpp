// tests/keys/kmm_register_test.cpp: registration with the key management facility (switches,
// the body of message 0x25 with and without a key-encryption key) and the message keys: which
// received messages may come in clear on which transport, and which key each answer goes with.
#include "keys/kfd_link.h"
#include "keys/kmm_register.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/keys/kmm_sap_stub.h"

namespace {

class KmmRegisterTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        in_pers([] { kmm_register_reset_for_tests(); });
    }
    // The received header the answers refer to (parsed as the session does).
    void received(u8 id) {
        in_pers([id] {
            const std::vector<u8> f = kmmtest::Frame{.id = id, .format = 0x80, .body = {1}}.bytes();
            ByteBuffer *b = bbuf_alloc(static_cast<u16>(f.size()));
            bbuf_write(b, f.data(), static_cast<u16>(f.size()));
            (void)kmm_parse_header(b);
            bbuf_free(b);
        });
    }
    const KeyRecord *store(u16 sln, u8 kind) {
        const KeyRecord *k = nullptr;
        in_pers([&] {
            const u8 bytes[32] = {2};
            keystore_store_key(&k, 1, KEY_ALG_AES256, sln, sln, kind, bytes, 32, nullptr, 0);
        });
        return k;
    }
    void via(u8 kind) {
        in_pers([kind] {
            kmm_transport_close();
            if (kind == KMM_TRANSPORT_KFD) {
                kfd_link_reset_for_tests();  // the link opens once per start
                kmm_open_kfd_link();
            } else if (kind == KMM_TRANSPORT_KMF_LOCAL) {
                kmm_test_open_sap();
                kmm_open_local_transport();  // requested, not up yet
            } else {
                kmm_test_open_sap();
            }
        });
    }
};

}  // namespace

TEST_F(KmmRegisterTest, SwitchesOffQueueNothing) {
    u16 s[2] = {9, 9};
    u8 dereg = 9;
    in_pers([&] {
        kmm_load_registration_settings(KMM_PROFILE_NONE);
        kmm_get_registration_settings(s);
        kmm_request_registration();
        dereg = kmm_request_deregistration();
    }, 50);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(dereg, 0);
    EXPECT_TRUE(transport().sent.empty());
}

TEST_F(KmmRegisterTest, TheRegistrationBodyCarriesTheFlagsAndTheKmfRsi) {
    in_pers([] { kmm_write_rsi(RSI_CLASS_KMF, 9'999'999); });
    open(KMM_TRANSPORT_SAP);
    queue_request(0x25, 50);
    ASSERT_EQ(transport().sent.size(), 1u);
    const KmmBytes &a = transport().sent[0].bytes;
    EXPECT_EQ(KmmBytes(a.end() - 4, a.end()), (KmmBytes{0x40, 0x98, 0x96, 0x7F})) << "no KEK stored";
    EXPECT_EQ(transport().sent[0].key, nullptr) << "registration goes without message key";
    store(300, KEY_KIND_KEK);
    in_pers([] { kmm_session_reset(); });
    transport() = {};
    open(KMM_TRANSPORT_SAP);
    queue_request(0x25, 50);
    ASSERT_EQ(transport().sent.size(), 1u);
    const KmmBytes &b = transport().sent[0].bytes;
    EXPECT_EQ(KmmBytes(b.end() - 4, b.end()), (KmmBytes{0x00, 0x98, 0x96, 0x7F}));
}

TEST_F(KmmRegisterTest, ClearMessagesAreTakenOnlyWhereTheyMayTravelInClear) {
    struct Case {
        const char *what;
        u8 transport;
        u8 id;
        bool accepted;
    };
    const Case cases[] = {
        {"0x0D in clear over the air", KMM_TRANSPORT_SAP, 0x0D, false},
        {"0x0D in clear over the key-fill link", KMM_TRANSPORT_KFD, 0x0D, true},
        {"0x0D while the local session is only being opened", KMM_TRANSPORT_KMF_LOCAL, 0x0D, false},
        {"0x01 in clear over the air", KMM_TRANSPORT_SAP, 0x01, true},
        {"0x16 in clear over the air", KMM_TRANSPORT_SAP, 0x16, true},
        {"0x29 in clear over the air", KMM_TRANSPORT_SAP, 0x29, false},
        {"0x28 in clear without MAC over the air", KMM_TRANSPORT_SAP, 0x28, false},
    };
    for (const Case &c : cases) {
        via(c.transport);
        received(c.id);
        bool ok = !c.accepted;
        in_pers([&] { ok = kmm_check_rx_message_key(c.id, nullptr); });
        EXPECT_EQ(ok, c.accepted) << c.what;
    }
}

TEST_F(KmmRegisterTest, AnswersGoWithTheKeyTheRequestCameWith) {
    via(KMM_TRANSPORT_SAP);
    const KeyRecord *k = store(400, KEY_KIND_TRAFFIC);
    const KeyRecord *got = k;
    bool ok = false;
    // A request in clear: its answer goes in clear.
    received(0x01);
    in_pers([&] {
        kmm_check_rx_message_key(0x01, nullptr);
        ok = kmm_select_tx_message_key(0x02, &got);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, nullptr);
    // A request with a key: the answer takes the same one.
    received(0x01);
    in_pers([&] {
        kmm_check_rx_message_key(0x01, k);
        ok = kmm_select_tx_message_key(0x02, &got);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, k);
    // 0x20 names the temporary key as the answer key.
    const KeyRecord *temp = store(KEYSTORE_SLN_TEMP_KEY, KEY_KIND_TRAFFIC);
    in_pers([&] {
        kmm_check_rx_message_key(0x20, nullptr);
        ok = kmm_select_tx_message_key(0x09, &got);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, temp);
}

TEST_F(KmmRegisterTest, AnAnswer1DWithoutAnyMessageKeyGoesOnlyAfterMessage08) {
    via(KMM_TRANSPORT_SAP);
    for (const auto &[request, sent] : {std::pair<u8, bool>{0x08, true}, {0x13, false}}) {
        via(KMM_TRANSPORT_KFD);  // parsed without the remote header rules
        received(request);
        u8 id = 0;
        in_pers([&] { id = kmm_rx_message_id(); });
        ASSERT_EQ(id, request);
        via(KMM_TRANSPORT_SAP);
        bool ok = !sent;
        const KeyRecord *got = nullptr;
        in_pers([&] { ok = kmm_select_tx_message_key(0x1D, &got); });
        EXPECT_EQ(ok, sent) << std::hex << int(request);
        EXPECT_EQ(got, nullptr);
    }
}
