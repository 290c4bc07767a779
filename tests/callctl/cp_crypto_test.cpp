// tests/callctl/cp_crypto_test.cpp: the traffic key in the CP task against the DSP's model. The
// secure selection (0x1861, as the PERS task lays it out) picks the transmit key; the P25 key
// events load the transmit key (after the DSP's message indicator, command 141) and the receive
// key (command 105, kind 1 and 0) and report the crypto status 0x0C4C to the PERS task. No key
// byte reaches the DSP trace, and the CP task's block holds nothing once the DSP has its copy.
#include <random>
#include <vector>

#include "callctl/cp_crypto.h"
#include "callctl/p25rx_events.h"
#include "keys/keystore.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_crypto.h"
#include "tests/callctl/cp_fixture.h"

namespace {

constexpr u16 kSln = 12;
constexpr u16 kKeyId = 0x4D2;
u8 g_key[32];

struct Status {
    u32 kind;
    u16 value;
};

class CpCryptoTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        enter_p25();
        std::random_device rd;
        for (u8 &b : g_key) {
            b = static_cast<u8>(rd());
        }
        in_cp([] {
            keystore_reset_for_tests();
            cp_crypto_reset();
            const KeyRecord *r = nullptr;
            // The configuration's programmed key: a traffic key whatever the keyset table holds.
            keystore_store_key(&r, 1, KEY_ALG_AES256, kSln, kKeyId, KEY_LOOKUP_PROGRAMMED, g_key,
                               32, nullptr, 0);
        });
    }
    void TearDown() override {
        in_cp([] {
            cp_crypto_reset();
            keystore_reset_for_tests();
        });
        CpTest::TearDown();
    }

    // 0x1861 with the secure selection's layout: key id, status (the mode), transmit key status,
    // group.
    void selection(u16 key_id, u32 status, u32 tx_status = 1, u16 group = 0) {
        std::vector<u8> body(24, 0);
        std::memcpy(body.data(), &key_id, 2);
        std::memcpy(body.data() + 4, &status, 4);
        std::memcpy(body.data() + 8, &tx_status, 4);
        std::memcpy(body.data() + 12, &group, 2);
        send(CP_MSG_TRAFFIC_CRYPTO, body);
    }

    static std::vector<Status> statuses() {
        std::vector<Status> out;
        for (const auto &m : pers()) {
            u16 id;
            std::memcpy(&id, m.data() + 2, 2);
            if (id == PERS_MSG_CRYPTO_STATUS && m.size() >= sizeof(CpCryptoStatusMsg)) {
                CpCryptoStatusMsg s;
                std::memcpy(&s, m.data(), sizeof s);
                out.push_back({s.kind, s.value});
            }
        }
        return out;
    }
    static std::vector<std::vector<u8>> blocks() {
        std::vector<std::vector<u8>> out;
        for (const DspModelRequest &r : dsp_model_requests()) {
            if (r.command == DSP_CRYPTO_CMD_KEY_LOAD && !r.args.empty()) {
                out.push_back(r.args[0].data);
            }
        }
        return out;
    }
    static bool key_in(const std::vector<u8> &block, u32 length) {
        for (u32 i = 0; i < length; ++i) {
            if (be16_get(block.data() + DSP_CRYPTO_KL_KEY_WORDS + 2 * i) != g_key[i]) {
                return false;
            }
        }
        return be16_get(block.data() + DSP_CRYPTO_KL_KEY_LENGTH) == length;
    }
    static bool key_in_trace() {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X", g_key[0], g_key[1]);
        return trace_has(hex);
    }
};

TEST_F(CpCryptoTest, SecureModeLoadsTheTransmitKeyAfterTheMessageIndicatorThenTheHeaderCarriesIt) {
    selection(kKeyId, CP_CRYPTO_SECURE);
    in_cp([] { p25rx_handle_result(0, P25RX_RESULT_TX_KEY, 0); });
    P25ChannelState now{};
    in_cp([&now] { now = *cp_chanstate_get(); });
    EXPECT_EQ(now.tx_algid, KEY_ALG_AES256);
    EXPECT_EQ(now.tx_keyid, kKeyId);
    EXPECT_EQ(now.tx_key_flag, 1u);
    EXPECT_EQ(now.secure_mark, 1u);
    EXPECT_EQ(dsp_model_count_of(141), 1u);
    const auto b = blocks();
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(b[0].size(), DSP_CRYPTO_KEY_LOAD_BYTES);
    EXPECT_EQ(be16_get(b[0].data()), 1u) << "direction: transmit";
    EXPECT_EQ(be16_get(b[0].data() + 2), KEY_ALG_AES256);
    EXPECT_EQ(be16_get(b[0].data() + 4), 0u);
    EXPECT_EQ(be16_get(b[0].data() + 6), kKeyId);
    EXPECT_TRUE(key_in(b[0], 32));
    const auto st = statuses();
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].kind, CP_CRYPTO_STATUS_TX);
    EXPECT_EQ(st[0].value, kSln);
    CpCryptoView v{};
    in_cp([&v] { v = cp_crypto_view(); });
    EXPECT_TRUE(v.block_clear) << "no key byte stays in the CP task's state";
    EXPECT_FALSE(key_in_trace());

    // The release reports once; a second release (nothing selected) posts nothing.
    in_cp([] { p25rx_handle_result(0, P25RX_RESULT_TX_KEY_RELEASE, 0); });
    in_cp([] { p25rx_handle_result(0, P25RX_RESULT_TX_KEY_RELEASE, 0); });
    const auto after = statuses();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].kind, CP_CRYPTO_STATUS_RELEASED);
    in_cp([&now] { now = *cp_chanstate_get(); });
    EXPECT_EQ(now.tx_algid, 0xFFFF);
    EXPECT_EQ(now.tx_key_flag, 0u);
}

TEST_F(CpCryptoTest, ASecondSelectionBeforeTheDspAnswersAsksForNoSecondIndicator) {
    selection(kKeyId, CP_CRYPTO_SECURE);
    in_cp([] {
        p25rx_handle_result(0, P25RX_RESULT_TX_KEY, 0);
        p25rx_handle_result(0, P25RX_RESULT_TX_KEY, 0);
    });
    EXPECT_EQ(dsp_model_count_of(141), 1u);
    EXPECT_EQ(blocks().size(), 1u);
    in_cp([] { p25rx_handle_result(0, P25RX_RESULT_TX_KEY, 0); });
    EXPECT_EQ(dsp_model_count_of(141), 2u) << "answered: the next selection asks again";
}

TEST_F(CpCryptoTest, ClearModeOrAnErasedKeyLoadsNothingAndReportsNoTransmitKey) {
    struct Case {
        const char *what;
        u32 mode;
        bool erase;
        bool event;
    };
    for (const Case &c : {Case{"clear", CP_CRYPTO_CLEAR, false, false},
                          Case{"key missing", CP_CRYPTO_SECOND, false, false},
                          Case{"key erased after the selection", CP_CRYPTO_SECURE, true, true}}) {
        SCOPED_TRACE(c.what);
        pers().clear();
        evlog_test_clear();
        const u32 loads = static_cast<u32>(blocks().size());
        selection(kKeyId, c.mode);
        if (c.erase) {
            in_cp([] { keystore_zeroize(KEYSTORE_ZEROIZE_ALL); });
        }
        in_cp([] { p25rx_handle_result(0, P25RX_RESULT_TX_KEY, 0); });
        P25ChannelState now{};
        in_cp([&now] { now = *cp_chanstate_get(); });
        EXPECT_EQ(now.tx_algid, KEY_ALG_CLEAR);
        EXPECT_EQ(now.tx_keyid, 0u);
        EXPECT_EQ(now.second_mode_mark, c.mode == CP_CRYPTO_SECOND ? 1u : 0u);
        EXPECT_EQ(blocks().size(), loads);
        const auto st = statuses();
        ASSERT_EQ(st.size(), 1u);
        EXPECT_EQ(st[0].kind, CP_CRYPTO_STATUS_TX);
        EXPECT_EQ(st[0].value, 0u);
        EXPECT_EQ(evlog_test_seen(CP_CRYPTO_EVLOG_NO_TX_KEY), c.event);
    }
}

TEST_F(CpCryptoTest, TheReceiveKeyOfTheHeaderIsLoadedWithItsMessageIndicator) {
    in_cp([] {
        P25ChannelState *s = cp_chanstate_modify();
        s->rx_algid = KEY_ALG_AES256;
        s->rx_keyid = kKeyId;
        for (u16 i = 0; i < 4; ++i) {
            s->rx_mi[i] = static_cast<u16>(0x1110 * (i + 1));
        }
        p25rx_handle_result(0, P25RX_RESULT_RX_KEY, 0);
    });
    auto b = blocks();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(be16_get(b[0].data()), 0u) << "direction: receive";
    EXPECT_EQ(be16_get(b[0].data() + 2), KEY_ALG_AES256);
    EXPECT_EQ(be16_get(b[0].data() + 6), kKeyId);
    EXPECT_EQ(be16_get(b[0].data() + 8), 0x1110u);
    EXPECT_EQ(be16_get(b[0].data() + 14), 0x4440u);
    EXPECT_TRUE(key_in(b[0], 32));
    EXPECT_FALSE(key_in_trace());
    P25ChannelState now{};
    in_cp([&now] { now = *cp_chanstate_get(); });
    EXPECT_EQ(now.rx_key_flag, 1u);
    CpCryptoView v{};
    in_cp([&v] { v = cp_crypto_view(); });
    EXPECT_EQ(v.rx_sln, kSln);
    // The receive-audio gate is closed here: the key's report waits for it.
    EXPECT_EQ(v.load_pending, 1u);
    EXPECT_TRUE(statuses().empty());

    // The release reports once and clears the flag.
    in_cp([] { p25rx_handle_result(0, P25RX_RESULT_RX_KEY_RELEASE, 0); });
    in_cp([&now] { now = *cp_chanstate_get(); });
    EXPECT_EQ(now.rx_algid, 0xFFFF);
    EXPECT_EQ(now.rx_key_flag, 0u);
    ASSERT_EQ(statuses().size(), 1u);
    EXPECT_EQ(statuses()[0].kind, CP_CRYPTO_STATUS_RELEASED);
}

TEST_F(CpCryptoTest, AClearCallOrAnUnknownKeyLoadsTheClearAlgorithm) {
    struct Case {
        const char *what;
        u16 algid;
        u16 key_id;
        bool no_key_status;
    };
    for (const Case &c : {Case{"clear", KEY_ALG_CLEAR, 0, false},
                          Case{"key id the store lacks", KEY_ALG_AES256, 0x777, true},
                          Case{"algorithm the store lacks", KEY_ALG_DES_OFB, kKeyId, true}}) {
        SCOPED_TRACE(c.what);
        pers().clear();
        const size_t before = blocks().size();
        in_cp([&c] {
            P25ChannelState *s = cp_chanstate_modify();
            s->rx_algid = c.algid;
            s->rx_keyid = c.key_id;
            p25rx_handle_result(0, P25RX_RESULT_RX_KEY, 0);
        });
        const auto b = blocks();
        ASSERT_EQ(b.size(), before + 1);
        EXPECT_EQ(be16_get(b.back().data() + 2), KEY_ALG_CLEAR);
        EXPECT_EQ(be16_get(b.back().data() + 6), 0u);
        EXPECT_EQ(be16_get(b.back().data() + DSP_CRYPTO_KL_KEY_LENGTH), 0u);
        const auto st = statuses();
        if (c.no_key_status) {
            ASSERT_EQ(st.size(), 1u);
            EXPECT_EQ(st[0].kind, CP_CRYPTO_STATUS_RX);
            EXPECT_EQ(st[0].value, CP_CRYPTO_NO_RX_KEY);
        } else {
            EXPECT_TRUE(st.empty()) << "the gate is closed: no clear-call report";
        }
    }
}

TEST_F(CpCryptoTest, TheSelectionIsTakenFromItsMessageAndAShortOneIsDropped) {
    selection(kKeyId, CP_CRYPTO_SECURE, 1, 0x0102);
    CpCryptoView v{};
    in_cp([&v] { v = cp_crypto_view(); });
    EXPECT_EQ(v.mode, CP_CRYPTO_SECURE);
    EXPECT_EQ(v.tx_sln, kSln);
    EXPECT_EQ(v.word_a, 0x0102u);
    EXPECT_EQ(v.use_key_id, 1u);
    EXPECT_EQ(v.load_pending, 1u);
    EXPECT_EQ(v.secure_changed, 1u);
    evlog_test_clear();
    send(CP_MSG_TRAFFIC_CRYPTO, {}, 16);
    in_cp([&v] { v = cp_crypto_view(); });
    EXPECT_EQ(v.mode, CP_CRYPTO_SECURE) << "unchanged";
    EXPECT_TRUE(evlog_test_seen(CP_CRYPTO_EVLOG_SHORT));
}

}  // namespace
