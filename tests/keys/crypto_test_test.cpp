// tests/keys/crypto_test_test.cpp: the crypto self-test engine in the CP task, through the DSP
// link to the DSP's model and back through call control's forwarding of opcodes 37 to 42. The
// expected outputs come from python3-cryptography and the RFCs' own vectors.
#include <string>
#include <vector>

#include "keys/crypto_test.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/regs/dsp_crypto_test.h"
#include "tests/callctl/cp_fixture.h"

namespace {

using Bytes = std::vector<u8>;

Bytes hex(const std::string &h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        b.push_back(static_cast<u8>(std::stoul(h.substr(i, 2), nullptr, 16)));
    }
    return b;
}
std::string hex_of(const Bytes &b) {
    std::string s;
    char two[3];
    for (u8 x : b) {
        std::snprintf(two, sizeof two, "%02x", x);
        s += two;
    }
    return s;
}

struct Done {
    u16 status;
    u16 length;
    Bytes out;
    bool buffer;
};
std::vector<Done> g_done;

void done(const CryptoTestResult *r) {
    Done d{r->status, r->length, {}, r->buffer != nullptr};
    if (r->buffer != nullptr) {
        d.out.resize(r->length);
        bbuf_peek(r->buffer, 0, d.out.data(), static_cast<u16>(d.out.size()));
        bbuf_free(r->buffer);
    }
    g_done.push_back(d);
}

class CryptoTestEngine : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        crypto_test_reset_for_tests();
        g_done.clear();
        enter_p25();
    }
    void TearDown() override {
        for (ByteBuffer *b : buffers) {
            bbuf_free(b);
        }
        crypto_test_reset_for_tests();
        CpTest::TearDown();
    }
    ByteBuffer *buffer(const Bytes &content) {
        ByteBuffer *b = bbuf_alloc(static_cast<u16>(content.size() + 1));
        bbuf_write(b, content.data(), static_cast<u16>(content.size()));
        buffers.push_back(b);
        return b;
    }
    CryptoTestJob cipher(const Bytes &key, const Bytes &data, const Bytes *iv, u16 mode) {
        CryptoTestJob j{};
        j.key = buffer(key);
        j.key_length = static_cast<u16>(key.size());
        j.data = buffer(data);
        j.data_length = static_cast<u16>(data.size());
        j.iv = iv != nullptr ? buffer(*iv) : nullptr;
        j.mode = mode;
        j.callback = done;
        return j;
    }
    CryptoTestJob hash(const Bytes &message, u16 mode, const Bytes &key = {}) {
        CryptoTestJob j{};
        j.message = buffer(message);
        j.message_length = static_cast<u16>(message.size());
        j.len = static_cast<u16>(message.size());
        j.hash_mode = mode;
        if (!key.empty()) {
            j.key = buffer(key);
            j.key_length = static_cast<u16>(key.size());
            j.klen = j.key_length;
            j.tlen = 20;
        }
        j.callback = done;
        return j;
    }
    // The first word of each request of a command (a block's length or index, a chunk's length).
    static std::vector<u16> words_of(u16 command, u32 arg, u32 word) {
        std::vector<u16> out;
        for (const DspModelRequest &r : dsp_model_requests()) {
            if (r.command == command) {
                out.push_back(be16_get(r.args[arg].data.data() + 2 * word));
            }
        }
        return out;
    }
    std::vector<ByteBuffer *> buffers;
};

}  // namespace

TEST_F(CryptoTestEngine, CipherTestsAnswerTheOraclesHex) {
    const Bytes iv16 = hex("000102030405060708090a0b0c0d0e0f");
    const Bytes zero_iv(16, 0);
    struct Case {
        const char *what;
        Bytes key, data;
        const Bytes *iv;
        u16 mode;
        u16 direction;
        const char *expected;
    };
    const Case cases[] = {
        {"AES-128 ECB (FIPS-197)", hex("000102030405060708090a0b0c0d0e0f"),
         hex("00112233445566778899aabbccddeeff"), nullptr, 0, 0, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"AES-128 ECB decrypt", hex("000102030405060708090a0b0c0d0e0f"),
         hex("69c4e0d86a7b0430d8cdb78070b4c55a"), nullptr, 0, 1, "00112233445566778899aabbccddeeff"},
        {"AES-128 OFB over 17 bytes", hex("000102030405060708090a0b0c0d0e0f"),
         hex("000102030405060708090a0b0c0d0e0f10"), &iv16, 2, 0,
         "0a9509b6456bf642f9ca9e53ca5ee455be"},
        {"triple DES CBC", hex("0123456789abcdef23456789abcdef01456789abcdef0123"),
         Bytes{'N', 'o', 'w', ' ', 'i', 's', ' ', 't', 'h', 'e', ' ', 't',
               'i', 'm', 'e', ' ', 'f', 'o', 'r', ' ', 'a', 'l', 'l', ' '},
         &zero_iv, 1, 0, "314f8327fa7a09a8fd9b21da8f3732775351c9f385748c81"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_done.clear();
        CryptoTestJob j = cipher(c.key, c.data, c.iv, c.mode);
        j.direction = c.direction;
        in_cp([&] { crypto_test_start_cipher(&j); }, 600);
        ASSERT_EQ(g_done.size(), 1u);
        EXPECT_EQ(g_done[0].status, 0);
        EXPECT_EQ(hex_of(g_done[0].out), c.expected);
        EXPECT_EQ(g_done[0].length, c.data.size());
        EXPECT_EQ(crypto_test_state(), CRYPTO_TEST_IDLE);
    }
    // The 17-byte test sent block 1 (1 byte) before block 0 (16 bytes); only tests with an IV
    // buffer sent command 114.
    const std::vector<u16> idx = words_of(DSP_CT_CMD_BLOCK, 1, 1);
    const std::vector<u16> len = words_of(DSP_CT_CMD_BLOCK, 1, 0);
    ASSERT_GE(idx.size(), 4u);
    EXPECT_EQ((std::vector<u16>{idx[2], idx[3]}), (std::vector<u16>{1, 0}));
    EXPECT_EQ((std::vector<u16>{len[2], len[3]}), (std::vector<u16>{1, 16}));
    EXPECT_EQ(dsp_model_count_of(DSP_CT_CMD_IV), 2u);
    // No key byte in the DSP's trace.
    for (const std::string &line : dsp_model_trace()) {
        EXPECT_EQ(line.find("0123456789ABCDEF"), std::string::npos) << line;
    }
}

TEST_F(CryptoTestEngine, HashTestsSendBoundedChunksAndAnswerTheDigest) {
    Bytes forty(40);
    for (u8 i = 0; i < 40; ++i) {
        forty[i] = i;
    }
    struct Case {
        const char *what;
        Bytes message;
        u16 mode;
        Bytes key;
        std::vector<u16> chunks;
        const char *digest;
    };
    const Case cases[] = {
        {"SHA-1 of abc", Bytes{'a', 'b', 'c'}, 1, {}, {3}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"40 bytes in mode 1", forty, 1, {}, {16, 16, 8}, "cc9ad99e917042381b0f99588896cbf236aa8ed3"},
        {"HMAC-SHA-1 RFC 2202 case 1", Bytes{'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'}, 2, Bytes(20, 0x0b),
         {8}, "b617318655057264e28bc0b6fb378c8ef146be00"},
        // Mode 0 with a message shorter than a chunk: the chunk holds only the message's bytes.
        {"mode 0, 3 bytes", Bytes{'a', 'b', 'c'}, 0, {}, {3}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_done.clear();
        const size_t before = words_of(DSP_CT_CMD_HASH_CHUNK, 0, 0).size();
        CryptoTestJob j = hash(c.message, c.mode, c.key);
        in_cp([&] { crypto_test_start_hash(&j); }, 800);
        ASSERT_EQ(g_done.size(), 1u);
        EXPECT_EQ(g_done[0].status, 0);
        const std::vector<u16> all = words_of(DSP_CT_CMD_HASH_CHUNK, 0, 0);
        EXPECT_EQ(std::vector<u16>(all.begin() + static_cast<long>(before), all.end()), c.chunks);
        EXPECT_EQ(hex_of(g_done[0].out), c.digest);
        EXPECT_EQ(g_done[0].length, 20);
    }
}

TEST_F(CryptoTestEngine, ABusyEngineAnswersThreeAndTheRunningTestGoesOn) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f");
    CryptoTestJob first = cipher(key, hex("00112233445566778899aabbccddeeff"), nullptr, 0);
    CryptoTestJob second = first;
    CryptoTestJob fail{};
    fail.cause_fail = 3;
    fail.callback = done;
    // The answer to the parameters does not come: the engine waits for it.
    dsp_model_knobs().withhold_opcode.set(DSP_CT_OP_KEY_LOADED);
    in_cp([&] { crypto_test_start_cipher(&first); }, 300);
    EXPECT_EQ(crypto_test_state(), CRYPTO_TEST_CIPHER_PARAMS);
    in_cp([&] {
        crypto_test_start_cipher(&second);
        crypto_test_start_hash(&second);
        crypto_test_cause_fail(&fail);  // would replace the kept job
    }, 300);
    ASSERT_EQ(g_done.size(), 3u);
    for (const Done &d : g_done) {
        EXPECT_EQ(d.status, CRYPTO_TEST_ST_BUSY);
        EXPECT_FALSE(d.buffer);
    }
    EXPECT_EQ(crypto_test_state(), CRYPTO_TEST_CIPHER_PARAMS);
    EXPECT_EQ(dsp_model_count_of(DSP_CT_CMD_CAUSE_FAIL), 0u);

    // An opcode 40 nobody asked for is ignored; the selection's own answer completes it.
    g_done.clear();
    dsp_model_knobs().withhold_opcode.reset(DSP_CT_OP_KEY_LOADED);
    crypto_test_reset_for_tests();
    const u8 stray[2] = {0, 5};
    in_cp([&] { crypto_test_on_cause_fail_done(stray, sizeof stray); }, 10);
    EXPECT_TRUE(g_done.empty());
    in_cp([&] { crypto_test_cause_fail(&fail); }, 300);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].status, 0);
    EXPECT_EQ(words_of(DSP_CT_CMD_CAUSE_FAIL, 0, 0), std::vector<u16>{3});
}
