// tests/platform/hw/dsp_crypto_model_test.cpp: the DSP model's cipher jobs against published
// known answers and against independent implementations (python3-cryptography, openssl), driven
// through the same command and answer records the firmware uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_crypto_model.h"
#include "platform/regs/dsp_crypto.h"

namespace {

using Bytes = std::vector<u8>;

Bytes hex(const std::string &h) {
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

// The standard output of a command, whitespace trimmed.
std::string run(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r"); p != nullptr) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

std::string py(const std::string &body) {
    return run("python3 -W ignore -c \"from cryptography.hazmat.primitives.ciphers import Cipher, "
               "algorithms, modes\nfrom cryptography.hazmat.primitives import cmac, keywrap\n" +
               body + "\"");
}

class DspCryptoModelTest : public testing::Test {
  protected:
    void SetUp() override { dsp_crypto_reset(); }

    // Command 105 for a job kind; answers opcode 32's status.
    u16 load(u16 kind, u16 algid, const Bytes &key, u16 direction = 0, const Bytes &iv = {}) {
        Bytes b(DSP_CRYPTO_KEY_LOAD_BYTES, 0);
        be16_put(&b[DSP_CRYPTO_KL_KIND], kind);
        be16_put(&b[DSP_CRYPTO_KL_ALGID], algid);
        be16_put(&b[DSP_CRYPTO_KL_DIRECTION], direction);
        be16_put(&b[DSP_CRYPTO_KL_KEY_ID], 0x1234);
        std::copy(iv.begin(), iv.end(), b.begin() + DSP_CRYPTO_KL_IV);
        for (size_t i = 0; i < key.size(); ++i) {
            be16_put(&b[DSP_CRYPTO_KL_KEY_WORDS + 2 * i], key[i]);
        }
        be16_put(&b[DSP_CRYPTO_KL_KEY_LENGTH], static_cast<u16>(key.size()));
        const DspCryptoAnswers a = command(DSP_CRYPTO_CMD_KEY_LOAD, b);
        EXPECT_EQ(a.at(0).first, DSP_CRYPTO_OP_KEY_LOADED);
        EXPECT_EQ(be16_get(a.at(0).second.data()), kind);
        return be16_get(a.at(0).second.data() + 2);
    }

    DspCryptoAnswers command(u16 cmd, const Bytes &arg) {
        DspCryptoAnswers a;
        EXPECT_TRUE(dsp_crypto_command(cmd, arg, a));
        return a;
    }

    // 107 or 108 with data: {status, result bytes}.
    std::pair<u16, Bytes> cipher(u16 cmd, const Bytes &data) {
        Bytes rec(DSP_CRYPTO_DATA_CMD_BYTES, 0);
        be16_put(rec.data(), static_cast<u16>(data.size()));
        std::copy(data.begin(), data.end(), rec.begin() + 2);
        const DspCryptoAnswers a = command(cmd, rec);
        EXPECT_EQ(a.at(0).second.size(), DSP_CRYPTO_CIPHER_ANSWER_BYTES);
        const Bytes &p = a.at(0).second;
        const u16 count = be16_get(p.data() + 2);
        return {be16_get(p.data()), Bytes(p.begin() + 4, p.begin() + 4 + count)};
    }

    // 109 in pieces of at most 40: the keystream.
    Bytes keystream(u32 total) {
        Bytes out;
        while (out.size() < total) {
            const u16 n = static_cast<u16>(std::min<u32>(40, total - static_cast<u32>(out.size())));
            Bytes rec(DSP_CRYPTO_KEYSTREAM_CMD_BYTES, 0);
            be16_put(rec.data(), DSP_CRYPTO_KEYSTREAM_SELECT);
            be16_put(rec.data() + 2, n);
            const DspCryptoAnswers a = command(DSP_CRYPTO_CMD_KEYSTREAM, rec);
            const Bytes &p = a.at(0).second;
            EXPECT_EQ(p.size(), DSP_CRYPTO_KEYSTREAM_ANSWER_BYTES);
            EXPECT_EQ(be16_get(p.data() + 2), 0);
            out.insert(out.end(), p.begin() + DSP_CRYPTO_KEYSTREAM_ANSWER_DATA,
                       p.begin() + DSP_CRYPTO_KEYSTREAM_ANSWER_DATA + n);
        }
        return out;
    }

    // 110 in pieces of at most 32: the last answer's MAC.
    Bytes mac(const Bytes &data) {
        Bytes result;
        size_t at = 0;
        do {
            const u16 n = static_cast<u16>(std::min<size_t>(32, data.size() - at));
            Bytes rec(DSP_CRYPTO_MAC_CMD_BYTES, 0);
            be16_put(rec.data(), n);
            std::copy(data.begin() + at, data.begin() + at + n, rec.begin() + 2);
            at += n;
            const DspCryptoAnswers a = command(DSP_CRYPTO_CMD_MAC, rec);
            const Bytes &p = a.at(0).second;
            EXPECT_EQ(p.size(), DSP_CRYPTO_MAC_ANSWER_BYTES);
            EXPECT_EQ(be16_get(p.data()), 0);
            result.assign(p.begin() + 4, p.begin() + 4 + be16_get(p.data() + 2));
        } while (at < data.size());
        return result;
    }
};

const Bytes kKek = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");

}  // namespace

TEST_F(DspCryptoModelTest, KeyWrapOfRfc3394AndItsUnwrapGivingTheIntegrityValue) {
    const Bytes key_data = hex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
    Bytes in = hex("A6A6A6A6A6A6A6A6");
    in.insert(in.end(), key_data.begin(), key_data.end());
    const Bytes wrapped = hex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");

    ASSERT_EQ(load(DSP_CRYPTO_KIND_KEY_CIPHER, DSP_CRYPTO_ALG_AES256, kKek, 0), 0);
    auto [st, out] = cipher(DSP_CRYPTO_CMD_KEY_CIPHER, in);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, wrapped);

    ASSERT_EQ(load(DSP_CRYPTO_KIND_KEY_CIPHER, DSP_CRYPTO_ALG_AES256, kKek, 1), 0);
    auto [st2, plain] = cipher(DSP_CRYPTO_CMD_KEY_CIPHER, wrapped);
    EXPECT_EQ(st2, 0);
    EXPECT_EQ(plain, in) << "A || P: the host checks A";

    // A corrupted wrap unwraps to a wrong A, which the host refuses.
    Bytes bad = wrapped;
    bad[20] ^= 1;
    auto [st3, garbage] = cipher(DSP_CRYPTO_CMD_KEY_CIPHER, bad);
    EXPECT_EQ(st3, 0);
    EXPECT_NE(Bytes(garbage.begin(), garbage.begin() + 8), hex("A6A6A6A6A6A6A6A6"));
}

TEST_F(DspCryptoModelTest, KeyWrapAgreesWithPythonCryptographyForBothKeySizes) {
    for (const std::string &k : {std::string("8899aabbccddeeff0011223344556677"), std::string(64, '7')}) {
        const Bytes kek = hex(k);
        const Bytes p = hex("0f1e2d3c4b5a69788796a5b4c3d2e1f0112233445566778899aabbccddeeff00");
        dsp_crypto_reset();
        ASSERT_EQ(load(DSP_CRYPTO_KIND_KEY_CIPHER, kek.size() == 16 ? DSP_CRYPTO_ALG_AES128
                                                                    : DSP_CRYPTO_ALG_AES256,
                       kek, 0),
                  0);
        Bytes in = hex("A6A6A6A6A6A6A6A6");
        in.insert(in.end(), p.begin(), p.end());
        const auto [st, out] = cipher(DSP_CRYPTO_CMD_KEY_CIPHER, in);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(to_hex(out), py("print(keywrap.aes_key_wrap(bytes.fromhex('" + k +
                                  "'), bytes.fromhex('" + to_hex(p) + "')).hex())"));
    }
}

TEST_F(DspCryptoModelTest, DesEcbOfFips81BothWays) {
    const Bytes key = hex("0123456789abcdef");
    const Bytes text(std::begin("Now is the time for all "), std::end("Now is the time for all ") - 1);
    const Bytes ecb = hex("3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
    ASSERT_EQ(load(DSP_CRYPTO_KIND_KEY_CIPHER, DSP_CRYPTO_ALG_DES, key, 0), 0);
    EXPECT_EQ(cipher(DSP_CRYPTO_CMD_KEY_CIPHER, text).second, ecb);
    ASSERT_EQ(load(DSP_CRYPTO_KIND_KEY_CIPHER, DSP_CRYPTO_ALG_DES, key, 1), 0);
    EXPECT_EQ(cipher(DSP_CRYPTO_CMD_KEY_CIPHER, ecb).second, text);
}

TEST_F(DspCryptoModelTest, CmacOfRfc4493InPiecesOfThirtyTwo) {
    const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes m64 = hex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        size_t length;
        const char *tag;
    };
    for (const Case c : {Case{0, "bb1d6929e9593728"}, Case{16, "070a16b46b4d4144"},
                         Case{40, "dfa66747de9ae630"}, Case{64, "51f0bebf7e3b9d92"}}) {
        ASSERT_EQ(load(DSP_CRYPTO_KIND_MAC, DSP_CRYPTO_ALG_AES128, key), 0);
        EXPECT_EQ(to_hex(mac(Bytes(m64.begin(), m64.begin() + c.length))), c.tag) << c.length;
    }
}

TEST_F(DspCryptoModelTest, Aes256CmacAndDesCbcMacAgreeWithPythonCryptography) {
    const Bytes data = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021");  // 33
    const std::string k256(64, 'a');
    ASSERT_EQ(load(DSP_CRYPTO_KIND_MAC, DSP_CRYPTO_ALG_AES256, hex(k256)), 0);
    const Bytes aes = mac(data);
    EXPECT_EQ(aes.size(), DSP_CRYPTO_MAC_AES_BYTES);
    EXPECT_EQ(to_hex(aes), py("c = cmac.CMAC(algorithms.AES(bytes.fromhex('" + k256 +
                              "')))\nc.update(bytes.fromhex('" + to_hex(data) +
                              "'))\nprint(c.finalize()[:8].hex())"));

    const std::string kdes = "133457799bbcdff1";
    ASSERT_EQ(load(DSP_CRYPTO_KIND_MAC, DSP_CRYPTO_ALG_DES, hex(kdes)), 0);
    const Bytes des = mac(data);
    EXPECT_EQ(des.size(), DSP_CRYPTO_MAC_DES_BYTES);
    // CBC with a zero IV over the data padded with zeros; the last block's first 4 bytes.
    EXPECT_EQ(to_hex(des), py("e = Cipher(algorithms.TripleDES(bytes.fromhex('" + kdes +
                              "')), modes.CBC(bytes(8))).encryptor()\nd = bytes.fromhex('" +
                              to_hex(data) + "')\nd += bytes(-len(d) % 8)\nprint((e.update(d) + "
                              "e.finalize())[-8:-4].hex())"));
}

TEST_F(DspCryptoModelTest, KeystreamsAgreeWithOpensslAndPythonAndContinueAcrossRequests) {
    const std::string mi = "0123456789abcdef";
    const std::string k256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
    ASSERT_EQ(load(DSP_CRYPTO_KIND_KEYSTREAM, DSP_CRYPTO_ALG_AES256, hex(k256), 0, hex(mi)), 0);
    const Bytes aes = keystream(100);
    // The 8-byte message indicator twice is the 16-byte IV.
    EXPECT_EQ(to_hex(aes), run("head -c 100 /dev/zero | openssl enc -aes-256-ofb -K " + k256 +
                               " -iv " + mi + mi + " | xxd -p | tr -d '\\n'"));

    const std::string kdes = "0123456789abcdef";
    ASSERT_EQ(load(DSP_CRYPTO_KIND_KEYSTREAM, DSP_CRYPTO_ALG_DES, hex(kdes), 0, hex(mi)), 0);
    const Bytes des = keystream(81);
    EXPECT_EQ(to_hex(des), py("e = Cipher(algorithms.TripleDES(bytes.fromhex('" + kdes +
                              "')), modes.OFB(bytes.fromhex('" + mi +
                              "'))).encryptor()\nprint(e.update(bytes(81)).hex())"));

    // A new key load starts the stream again; command 106 ends the job.
    ASSERT_EQ(load(DSP_CRYPTO_KIND_KEYSTREAM, DSP_CRYPTO_ALG_DES, hex(kdes), 0, hex(mi)), 0);
    EXPECT_EQ(keystream(8), Bytes(des.begin(), des.begin() + 8));
    command(DSP_CRYPTO_CMD_END, {0, DSP_CRYPTO_KIND_KEYSTREAM});
    EXPECT_FALSE(dsp_crypto_loaded(DSP_CRYPTO_KIND_KEYSTREAM));
}

TEST_F(DspCryptoModelTest, EncryptIsOneBlockAndErrorsCarryTheirStatus) {
    const Bytes k = hex("2b7e151628aed2a6abf7158809cf4f3c");
    // FIPS 197 / SP 800-38A ECB vector.
    ASSERT_EQ(load(DSP_CRYPTO_KIND_ENCRYPT, DSP_CRYPTO_ALG_AES128, k), 0);
    EXPECT_EQ(to_hex(cipher(DSP_CRYPTO_CMD_ENCRYPT, hex("6bc1bee22e409f96e93d7e117393172a")).second),
              "3ad77bb40d7a3660a89ecaf32466ef97");

    struct Case {
        const char *what;
        u16 cmd;
        Bytes data;
        u16 status;
    };
    const Case cases[] = {
        {"encrypt of 15 bytes", DSP_CRYPTO_CMD_ENCRYPT, Bytes(15, 1), DSP_CRYPTO_ST_DATA},
        {"key cipher without key", DSP_CRYPTO_CMD_KEY_CIPHER, Bytes(24, 1), DSP_CRYPTO_ST_BUSY},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cipher(c.cmd, c.data).first, c.status) << c.what;
    }
    // A wrap of a length that is no multiple of 8.
    ASSERT_EQ(load(DSP_CRYPTO_KIND_KEY_CIPHER, DSP_CRYPTO_ALG_AES128, k, 1), 0);
    EXPECT_EQ(cipher(DSP_CRYPTO_CMD_KEY_CIPHER, Bytes(25, 1)).first, DSP_CRYPTO_ST_DATA);
    // An algorithm the DSP does not run.
    ASSERT_EQ(load(DSP_CRYPTO_KIND_MAC, 0xAA, Bytes(5, 1)), 0);
    Bytes rec(DSP_CRYPTO_MAC_CMD_BYTES, 0);
    EXPECT_EQ(be16_get(command(DSP_CRYPTO_CMD_MAC, rec).at(0).second.data()), DSP_CRYPTO_ST_UNSUPPORTED);
    // Injected statuses replace the next answer of their opcode once.
    for (u16 status : {u16{2}, u16{9}, u16{10}, u16{15}, u16{18}, u16{20}}) {
        dsp_crypto_knobs().next_status[DSP_CRYPTO_OP_ENCRYPT - DSP_CRYPTO_OP_KEY_LOADED] = status;
        ASSERT_EQ(load(DSP_CRYPTO_KIND_ENCRYPT, DSP_CRYPTO_ALG_AES128, k), 0);
        EXPECT_EQ(cipher(DSP_CRYPTO_CMD_ENCRYPT, Bytes(16, 0)).first, status);
        EXPECT_EQ(cipher(DSP_CRYPTO_CMD_ENCRYPT, Bytes(16, 0)).first, 0) << "once";
    }
}

TEST_F(DspCryptoModelTest, TheTransmitIndicatorIsZeroInTheClearAndRunsOnFromTheLoadedOne) {
    auto indicator = [] {
        Bytes mi(DSP_CRYPTO_IV_BYTES, 0xEE);
        dsp_crypto_tx_indicator(mi.data());
        return mi;
    };
    const Bytes zero(DSP_CRYPTO_IV_BYTES, 0);
    EXPECT_EQ(indicator(), zero) << "no transmit key";
    ASSERT_EQ(load(DSP_CRYPTO_KIND_TX_TRAFFIC, DSP_CRYPTO_ALG_CLEAR, {}), 0);
    EXPECT_EQ(indicator(), zero) << "the clear algorithm";

    const Bytes iv = hex("0123456789abcdef");
    ASSERT_EQ(load(DSP_CRYPTO_KIND_TX_TRAFFIC, DSP_CRYPTO_ALG_AES256, kKek, 0, iv), 0);
    EXPECT_EQ(indicator(), iv) << "the header's indicator is the loaded one";
    // One indicator a superframe, none repeated, none zero.
    std::vector<Bytes> seen{iv};
    for (int i = 0; i < 1000; ++i) {
        const Bytes next = indicator();
        ASSERT_NE(next, zero);
        ASSERT_EQ(std::find(seen.begin(), seen.end(), next), seen.end()) << i;
        seen.push_back(next);
    }
    // Loading the receive key leaves the transmit indicator alone.
    ASSERT_EQ(load(0, DSP_CRYPTO_ALG_CLEAR, {}), 0);
    EXPECT_NE(indicator(), zero);
}
