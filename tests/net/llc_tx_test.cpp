// tests/net/llc_tx_test.cpp: the link control's sending side in the CP task, with a transmitter
// of the test's own that keeps every PDU it is given: fragments and their FSNF, confirmed delivery
// with its retries and a selective ACK, the scan preamble, key-management SAPs in clear, the
// request that finds no free transmit slot, and encrypted requests through the DSP's model (its
// message indicator and its keystream job), checked against python3-cryptography.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/p25_air.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "net/llc.h"
#include "net/pdnet_sap.h"
#include "platform/hw/dsp/dsp_crypto_model.h"
#include "platform/regs/dsp_crypto.h"
#include "tests/callctl/cp_fixture.h"

namespace {

struct Sent {
    std::vector<u8> header;
    std::vector<u8> blocks;
    u16 block_count;
};

struct World {
    std::vector<Sent> sent;
    std::vector<u32> results;
    std::vector<u16> unread;  // of each unit handed back with its result
    bool auto_ack = true;
    std::vector<u8> sack;  // the flags of one selective ACK to answer the first PDU with
};
World g_world;

void ack_call(void *) {
    u8 h[12] = {LLC_FORMAT_RESPONSE, LLC_RESP_ACK};
    llc_tx_on_response(h, nullptr, 0);
}
void sack_call(void *) {
    u8 h[12] = {LLC_FORMAT_RESPONSE, LLC_RESP_SACK};
    const std::vector<u8> flags = g_world.sack;
    g_world.sack.clear();
    llc_tx_on_response(h, flags.data(), static_cast<u16>(flags.size()));
}

void keep(const CpTxPduDescriptor *d, bool confirmed) {
    Sent s;
    s.header.resize(d->header_length);
    d->copy_header(d->slot, s.header.data());
    const u32 size = confirmed ? 18 : 12;
    s.blocks.resize(d->block_count * size);
    for (u16 i = 0; i < d->block_count; ++i) {
        d->copy_block(d->slot, i, s.blocks.data() + i * size);
    }
    s.block_count = d->block_count;
    g_world.sent.push_back(std::move(s));
    d->done(d->slot);
    if (confirmed && !g_world.sack.empty()) {
        msg_post_call(TASK_CP, sack_call);
    } else if (confirmed && g_world.auto_ack) {
        msg_post_call(TASK_CP, ack_call);
    }
}
void submit_unconfirmed(const CpTxPduDescriptor *d) { keep(d, false); }
void submit_confirmed(const CpTxPduDescriptor *d) { keep(d, true); }
void cancel(void) {}
constexpr LlcTransmitter kKeeper{submit_unconfirmed, submit_confirmed, cancel};

void on_event(ByteBuffer *unit, u32 result) {
    g_world.results.push_back(result);
    g_world.unread.push_back(bbuf_unread(unit));
    bbuf_free(unit);
}
void on_receive(ByteBuffer *unit, u32, u32, const KeyRecord *) { pdnet_post_rx_release(unit, 0); }

class LlcTxTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        pdnet_sap_reset_for_tests();
        g_world = World{};
        cp_set_sap_ops({.send_request = llc_on_send_request,
                        .run_indication = pdnet_sap_run_indication,
                        .release_unit = pdnet_sap_take_release,
                        .link_message = llc_handle_message});
        keystore_reset_for_tests();
        crypto_reset();
        in_cp([] {
            llc_reset_for_tests();
            llc_set_transmitter(&kKeeper);
        });
        enter_p25();
        for (u32 sap : {4u, 40u}) {
            ASSERT_EQ(pdnet_sap_open(sap, 0, TASK_CP, on_event, on_receive), 1);
        }
    }
    void TearDown() override {
        in_cp([] { llc_reset_for_tests(); });
        CpTest::TearDown();
    }
    // A data unit of n octets 0, 1, 2, ...
    static ByteBuffer *unit(u32 n) {
        ByteBuffer *b = bbuf_alloc(static_cast<u16>(n));
        for (u32 i = 0; i < n; ++i) {
            bbuf_write_byte(b, static_cast<u8>(i));
        }
        return b;
    }
    void submit(u32 sap, u32 n, u32 mode, const KeyRecord *key = nullptr, u16 preamble = 0,
              u64 ms = 2000) {
        struct Args {
            u32 sap, n, mode;
            const KeyRecord *key;
            u16 preamble;
        };
        static Args a;
        a = Args{sap, n, mode, key, preamble};
        in_cp([] { pdnet_sap_submit(a.sap, 0, unit(a.n), a.mode, 0, a.key, a.preamble); }, ms);
    }
    // An AES-256 traffic key in the key store (key id 0x0101).
    const KeyRecord *aes_key() {
        const KeyRecord *r = nullptr;
        threads.run([&] {
            EXPECT_TRUE(keystore_store_key(&r, 1, KEY_ALG_AES256, 12, 0x0101, KEY_LOOKUP_TRAFFIC,
                                           kKey.data(), 32, nullptr, 0));
        });
        return r;
    }
    // The user data of an unconfirmed PDU: its blocks without pad and packet CRC.
    static std::vector<u8> user_data(const Sent &s) {
        const size_t n = s.blocks.size() - 4 - llc_hdr_pad(s.header.data());
        return std::vector<u8>(s.blocks.begin(), s.blocks.begin() + static_cast<long>(n));
    }
    static std::string to_hex(const std::vector<u8> &b) {
        std::string out;
        char x[3];
        for (u8 c : b) {
            std::snprintf(x, sizeof x, "%02x", c);
            out += x;
        }
        return out;
    }
    // AES-OFB of python3-cryptography with the 8-octet indicator doubled into the IV.
    static std::string aes_ofb(const std::vector<u8> &key, const std::vector<u8> &mi9,
                               const std::vector<u8> &data) {
        std::vector<u8> iv(mi9.begin(), mi9.begin() + 8);
        iv.insert(iv.end(), mi9.begin(), mi9.begin() + 8);
        const std::string cmd =
            "python3 -W ignore -c \"from cryptography.hazmat.primitives.ciphers import Cipher, "
            "algorithms, modes\nd = Cipher(algorithms.AES(bytes.fromhex('" + to_hex(key) +
            "')), modes.OFB(bytes.fromhex('" + to_hex(iv) + "'))).decryptor()\nprint((d.update("
            "bytes.fromhex('" + to_hex(data) + "')) + d.finalize()).hex())\"";
        std::string out;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            while (std::fgets(buf, sizeof buf, p) != nullptr) {
                out += buf;
            }
            pclose(p);
        }
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }
    static inline const std::vector<u8> kKey = [] {
        std::vector<u8> k(32);
        for (u32 i = 0; i < 32; ++i) {
            k[i] = static_cast<u8>(0xA0 + i);
        }
        return k;
    }();

    static std::vector<u8> fsnfs() {
        std::vector<u8> out;
        for (const Sent &s : g_world.sent) {
            out.push_back(llc_hdr_fsnf(s.header.data()));
        }
        return out;
    }
};

TEST_F(LlcTxTest, FragmentsOfAtMost512OctetsCarryTheirSequenceNumbers) {
    struct Case {
        u32 octets;
        std::vector<u8> fsnf;
    };
    for (const Case &c : {Case{1024, {0, 9}}, Case{1025, {0, 1, 10}}, Case{100, {8}}}) {
        g_world.sent.clear();
        g_world.results.clear();
        submit(4, c.octets, PDNET_MODE_CONFIRMED);
        EXPECT_EQ(fsnfs(), c.fsnf) << c.octets;
        EXPECT_EQ(g_world.results, std::vector<u32>{PDNET_SENT}) << c.octets;
        for (const Sent &s : g_world.sent) {
            EXPECT_TRUE(llc_header_ok(s.header.data()));
        }
    }
    EXPECT_EQ(llc_tx_view().slots_in_use, 0u);
}

TEST_F(LlcTxTest, AnUnansweredConfirmedPduGoesOutFiveTimesThenFails) {
    g_world.auto_ack = false;
    submit(4, 20, PDNET_MODE_CONFIRMED, nullptr, 0, 30000);
    EXPECT_EQ(g_world.sent.size(), 5u);
    for (size_t i = 1; i < g_world.sent.size(); ++i) {
        EXPECT_EQ(g_world.sent[i].header[6] & 0x80, 0) << "a retransmission clears the full-message flag";
        EXPECT_TRUE(llc_header_ok(g_world.sent[i].header.data()));
    }
    EXPECT_EQ(g_world.results, std::vector<u32>{PDNET_FAILED});
    EXPECT_EQ(g_world.unread, std::vector<u16>{20}) << "the unit comes back whole, to be read again";
    EXPECT_EQ(llc_tx_view().slots_in_use, 0u);
}

TEST_F(LlcTxTest, ASelectiveAckRetransmitsOnlyTheMissingBlocks) {
    g_world.sack = {0x05};  // blocks 0 and 2 of 4 arrived
    submit(4, 60, PDNET_MODE_CONFIRMED);  // 60 + 4 octets: four blocks
    ASSERT_EQ(g_world.sent.size(), 2u);
    EXPECT_EQ(g_world.sent[0].block_count, 4);
    const Sent &r = g_world.sent[1];
    EXPECT_EQ(r.block_count, 2);
    EXPECT_EQ(llc_hdr_blocks(r.header.data()), 2);
    EXPECT_TRUE(llc_header_ok(r.header.data()));
    EXPECT_EQ(r.blocks[0] >> 1, 1) << "the first repeated block keeps its serial number";
    EXPECT_EQ(r.blocks[18] >> 1, 3);
    EXPECT_TRUE(llc_block_ok(&r.blocks[0]));
    EXPECT_TRUE(llc_block_ok(&r.blocks[18]));
    EXPECT_EQ(g_world.results, std::vector<u32>{PDNET_SENT});
}

TEST_F(LlcTxTest, APreambleOf375MsSendsElevenPreamblesBeforeTheData) {
    submit(4, 10, PDNET_MODE_UNCONFIRMED, nullptr, 375);
    ASSERT_EQ(g_world.sent.size(), 12u);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(llc_hdr_sap(g_world.sent[i].header.data()), LLC_SAP_PREAMBLE) << i;
        EXPECT_EQ(g_world.sent[i].block_count, 0) << i;
    }
    EXPECT_EQ(llc_hdr_sap(g_world.sent[11].header.data()), 4);
    EXPECT_EQ(g_world.results, std::vector<u32>{PDNET_SENT});
}

TEST_F(LlcTxTest, KeyManagementGoesInClearAndAnEncryptedRequestWithoutCipherFails) {
    const KeyRecord *key = aes_key();
    submit(40, 10, PDNET_MODE_UNCONFIRMED, key);
    ASSERT_EQ(g_world.sent.size(), 1u);
    EXPECT_EQ(llc_hdr_sap(g_world.sent[0].header.data()), 40) << "clear: not the encrypted SAP";
    EXPECT_EQ(dsp_model_count_of(141), 0u) << "no message indicator asked for";
    static constexpr LlcCipherOps kNone{};
    in_cp([] { llc_set_cipher_ops(&kNone); });
    submit(4, 10, PDNET_MODE_UNCONFIRMED, key);
    EXPECT_EQ(g_world.sent.size(), 1u);
    EXPECT_EQ(g_world.results, (std::vector<u32>{PDNET_SENT, PDNET_FAILED}));
}

TEST_F(LlcTxTest, AnEncryptedRequestCarriesTheDspsIndicatorAndDecryptsWithItsKey) {
    const KeyRecord *key = aes_key();
    std::vector<u8> last_mi;
    for (u32 octets : {60u, 1025u}) {
        g_world.sent.clear();
        g_world.results.clear();
        submit(4, octets, PDNET_MODE_UNCONFIRMED, key);
        ASSERT_EQ(g_world.results, std::vector<u32>{PDNET_SENT}) << octets;
        ASSERT_EQ(g_world.sent.size(), (octets + 511) / 512) << octets;
        std::vector<u8> cipher;
        std::vector<u8> mi;
        for (const Sent &s : g_world.sent) {
            EXPECT_EQ(llc_hdr_sap(s.header.data()), LLC_SAP_ENCRYPTED);
            const std::vector<u8> d = user_data(s);
            ASSERT_GE(d.size(), 13u);
            const std::vector<u8> m(d.begin(), d.begin() + 9);
            EXPECT_TRUE(mi.empty() || m == mi) << "every fragment carries the unit's indicator";
            mi = m;
            EXPECT_EQ(d[8], 0) << "the ninth octet is 0";
            EXPECT_EQ(d[9], KEY_ALG_AES256);
            EXPECT_EQ(d[10] << 8 | d[11], 0x0101) << "key id";
            EXPECT_EQ(d[12], 0xC0 | 4) << "the clear data's SAP";
            cipher.insert(cipher.end(), d.begin() + 13, d.end());
        }
        EXPECT_NE(mi, last_mi) << "a fresh indicator for every unit";
        last_mi = mi;
        std::vector<u8> plain(octets);
        for (u32 i = 0; i < octets; ++i) {
            plain[i] = static_cast<u8>(i);
        }
        EXPECT_NE(cipher, plain);
        EXPECT_EQ(aes_ofb(kKey, mi, cipher), to_hex(plain)) << octets;
    }
}

TEST_F(LlcTxTest, AnEncryptedRequestWhoseKeyIsGoneFailsAndNothingGoesOut) {
    const KeyRecord *key = aes_key();
    in_cp([key] { keystore_erase_record(key); });
    submit(4, 60, PDNET_MODE_UNCONFIRMED, key);
    EXPECT_EQ(g_world.results, std::vector<u32>{PDNET_FAILED});
    EXPECT_TRUE(g_world.sent.empty()) << "never in clear";
    EXPECT_EQ(dsp_model_count_of(105), 0u) << "no empty key goes to the DSP";
    // A DSP that refuses the keystream fails the request the same way.
    const KeyRecord *other = aes_key();
    dsp_crypto_knobs().next_status[DSP_CRYPTO_OP_KEYSTREAM - DSP_CRYPTO_OP_KEY_LOADED] = 9;
    submit(4, 60, PDNET_MODE_UNCONFIRMED, other);
    EXPECT_EQ(g_world.results, (std::vector<u32>{PDNET_FAILED, PDNET_FAILED}));
    EXPECT_TRUE(g_world.sent.empty());
    submit(4, 60, PDNET_MODE_UNCONFIRMED, other);
    EXPECT_EQ(g_world.results, (std::vector<u32>{PDNET_FAILED, PDNET_FAILED, PDNET_SENT}));
    EXPECT_EQ(g_world.sent.size(), 1u);
}

TEST_F(LlcTxTest, AnAbortWhileTheKeystreamRunsAnswersFourOnlyWhenTheJobEnds) {
    dsp_model_knobs().late_opcode.set(DSP_CRYPTO_OP_KEYSTREAM);
    dsp_model_knobs().late_ns = 3'000'000'000ull;  // past the cipher job's time-out
    submit(4, 60, PDNET_MODE_UNCONFIRMED, aes_key(), 0, 100);
    ASSERT_EQ(llc_tx_view().state, u32{LLC_TX_ENCRYPTING});
    send(LLC_MSG_ABORT);
    EXPECT_EQ(llc_tx_view().state, u32{LLC_TX_FLUSH_IN_CRYPTO});
    EXPECT_TRUE(g_world.results.empty()) << "the result waits for the job";
    kernel_advance_ms(CRYPTO_ANSWER_TIMEOUT_MS + 100);
    EXPECT_EQ(g_world.results, std::vector<u32>{PDNET_CANCELLED});
    EXPECT_EQ(llc_tx_view().state, u32{LLC_TX_IDLE});
    EXPECT_TRUE(g_world.sent.empty());
}

TEST_F(LlcTxTest, ARequestThatFindsNoFreeSlotFailsAndTheNextOneIsServed) {
    in_cp([] {
        for (u32 i = 0; i < LLC_SLOTS; ++i) {
            auto *p = static_cast<LlcTxPdu *>(mem_calloc(1, sizeof(LlcTxPdu)));
            p->state = LLC_SLOT_TRANSMITTED;
            ASSERT_LT(llc_slot_take(p), LLC_SLOTS);
        }
    });
    submit(4, 10, PDNET_MODE_UNCONFIRMED);
    EXPECT_EQ(g_world.results, std::vector<u32>{PDNET_FAILED});
    EXPECT_EQ(llc_tx_view().state, u32{LLC_TX_IDLE}) << "not waiting for an end that never comes";
    send(LLC_MSG_ABORT);  // frees every slot
    submit(4, 10, PDNET_MODE_UNCONFIRMED);
    EXPECT_EQ(g_world.results, (std::vector<u32>{PDNET_FAILED, PDNET_SENT}));
}

}  // namespace
