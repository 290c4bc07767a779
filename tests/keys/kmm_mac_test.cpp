// tests/keys/kmm_mac_test.cpp: the MAC of key-management messages on the DSP's model, against an
// independent Python reference (python3-cryptography): the derived key (the MAC key wrapped under
// itself with the covered length in the integrity value) and the AES CMAC of 8 bytes, or the DES
// CBC-MAC of 4 bytes; outgoing messages carry exactly the reference's bytes, received ones verify
// or are refused by the trailer's rules.
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_mac.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "storage/nv_store.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/host_text.h"
#include "tests/keys/kmm_sap_stub.h"

namespace {

using Bytes = std::vector<u8>;

// The reference: "mac ALG KEY MESSAGE" prints the MAC of MESSAGE (all hex) as the radio computes
// it for a MAC key of algorithm ALG (0x84: derived key, AES CMAC, 8 bytes; 0x81: DES CBC-MAC,
// 4 bytes).
constexpr const char *kReference = R"(import sys
from cryptography.hazmat.primitives import cmac
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES

def wrap(kek, iv, p):
    n = len(p) // 8
    a = iv
    r = [p[8 * i:8 * i + 8] for i in range(n)]
    for j in range(6):
        for i in range(n):
            e = Cipher(algorithms.AES(kek), modes.ECB()).encryptor()
            b = e.update(a + r[i]) + e.finalize()
            t = n * j + i + 1
            a = (int.from_bytes(b[:8], 'big') ^ t).to_bytes(8, 'big')
            r[i] = b[8:]
    return a + b''.join(r)

alg, key, msg = int(sys.argv[1], 16), bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3])
if alg == 0x84:
    derived = wrap(key, bytes(6) + len(msg).to_bytes(2, 'big'), key)[8:]
    c = cmac.CMAC(algorithms.AES(derived))
    c.update(msg)
    print(c.finalize()[:8].hex())
else:
    pad = msg + bytes(-len(msg) % 8)
    e = Cipher(TripleDES(key), modes.CBC(bytes(8))).encryptor()
    print((e.update(pad) + e.finalize())[-8:][:4].hex())
)";

std::string to_hex(const Bytes &b) {
    std::string s;
    char t[3];
    for (u8 v : b) {
        std::snprintf(t, sizeof t, "%02x", v);
        s += t;
    }
    return s;
}
Bytes unhex(const std::string &h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        b.push_back(static_cast<u8>(std::stoul(h.substr(i, 2), nullptr, 16)));
    }
    return b;
}

Bytes reference_mac(u8 algid, const Bytes &key, const Bytes &message) {
    const std::string path = testing::TempDir() + "kmm_mac_reference.py";
    std::ofstream(path) << kReference;
    char alg[8];
    std::snprintf(alg, sizeof alg, "%02x", algid);
    std::string out = python3_output("-W ignore " + path + " " + alg + " " + to_hex(key) + " " + to_hex(message));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return unhex(out);
}

Bytes random_bytes(size_t n) {
    static std::mt19937 rng(std::random_device{}());
    Bytes b(n);
    for (u8 &v : b) {
        v = static_cast<u8>(rng());
    }
    return b;
}
Bytes des_key() {
    Bytes k = random_bytes(8);
    for (u8 &v : k) {
        v = static_cast<u8>((v & 0xFE) | (key_byte_parity(static_cast<u8>(v & 0xFE)) != 0 ? 0 : 1));
    }
    return k;
}

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

// A kept deferred call's payload: inline in the copy, or the heap block it names.
void *payload_of(const CallMessage &c, std::vector<u8> &copy) {
    return c.payload_len > MSG_INLINE_MAX ? c.payload : copy.data() + MSG_CALL_HEAD_BYTES;
}

u8 g_result;
u32 g_calls;
void on_result(u8 r) {
    g_result = r;
    ++g_calls;
}

class KmmMacTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        keystore_reset_for_tests();
        keystore_init();
        crypto_reset();
        enter_p25();
        in_cp([] {
            kmm_mac_reset_for_tests();
            kmm_frame_reset_for_tests();
            kmm_transport_close();
            kmm_test_open_sap();  // a remote transport: messages carry MACs
        });
    }
    void TearDown() override {
        in_cp([] {
            ByteBuffer *&tx = kmm_session()->tx;
            bbuf_free(tx);
            tx = nullptr;
            ByteBuffer *&rx = kmm_session()->rx;
            bbuf_free(rx);
            rx = nullptr;
            kmm_mac_reset_for_tests();
        });
        keystore_reset_for_tests();
        nv_test_unload();
        CpTest::TearDown();
    }

    void store_mac_key(u8 algid, const Bytes &key, u16 key_id) {
        const KeyRecord *r = nullptr;
        ASSERT_TRUE(keystore_store_key(&r, 1, algid, 9, key_id, KEY_KIND_TRAFFIC, key.data(),
                                       static_cast<u32>(key.size()), nullptr, 0));
    }

    // Runs body in the CP task and then the PERS task's deferred calls (the cipher completions)
    // as they come, until the MAC reports; the result, 0xEE when it never did.
    u8 until_result(std::function<void()> body) {
        g_calls = 0;
        size_t mark = pers().size();
        in_cp(body, 500);
        for (int round = 0; round < 4 && g_calls == 0; ++round) {
            const size_t end = pers().size();
            for (size_t i = mark; i < end; ++i) {
                std::vector<u8> m = pers()[i];
                CallMessage c;
                std::memcpy(&c, m.data(), MSG_CALL_HEAD_BYTES);
                if (c.head.id == MSG_ID_CALL) {
                    in_cp([&] { c.function(payload_of(c, m)); }, 500);
                }
            }
            mark = end;
        }
        EXPECT_EQ(g_calls, 1u);
        return g_calls == 1 ? g_result : 0xEE;
    }

    // An outgoing message: header of id 2 to the KMF, body, then the MAC step.
    Bytes outgoing(const Bytes &body, u8 *result) {
        Bytes out;
        *result = until_result([&] {
            kmm_session()->tx = bbuf_alloc(KMM_TX_CAPACITY);
            kmm_set_peer_rsi(RSI_KMF);
            kmm_write_header(kmm_session()->tx, 2, false);
            bbuf_write(kmm_session()->tx, body.data(), static_cast<u16>(body.size()));
            kmm_mac_run(on_result);
        });
        in_cp([&] {
            ByteBuffer *tx = kmm_session()->tx;
            out.resize(tx->write_pos);
            bbuf_peek(tx, 0, out.data(), tx->write_pos);
        }, 1);
        return out;
    }

    // A received message 40 (SUID key load) over the air: header, body, MAC field as given.
    static Bytes header40(u8 format, size_t rest) {
        Bytes h = {0x28, 0, 0, format};
        for (u32 rsi : {RSI_UNIT_DEFAULT, RSI_KMF}) {
            h.insert(h.end(), {static_cast<u8>(rsi >> 16), static_cast<u8>(rsi >> 8), static_cast<u8>(rsi)});
        }
        const u16 l = static_cast<u16>(h.size() - 3 + rest);
        h[1] = static_cast<u8>(l >> 8);
        h[2] = static_cast<u8>(l);
        return h;
    }
    // Parses, strips and verifies; 0xF0 when the parse refuses, 0xF1 when the strip does.
    u8 received(const Bytes &frame) {
        u8 stage = 0;
        const u8 r = until_result([&] {
            ByteBuffer *b = bbuf_alloc(static_cast<u16>(frame.size()));
            bbuf_write(b, frame.data(), static_cast<u16>(frame.size()));
            kmm_session()->rx = b;
            if (kmm_parse_header(b) == 0) {
                stage = 0xF0;
            } else if (!kmm_mac_strip_received()) {
                stage = 0xF1;
            }
            if (stage != 0) {
                on_result(stage);
                return;
            }
            kmm_mac_run(on_result);
        });
        in_cp([] {
            bbuf_free(kmm_session()->rx);
            kmm_session()->rx = nullptr;
        }, 1);
        return r;
    }
};

}  // namespace

TEST_F(KmmMacTest, OutgoingAesMacIsTheReferencesOverTheMessageWithItsTrailer) {
    const Bytes key = random_bytes(32);
    store_mac_key(KEY_ALG_AES256, key, 0x0102);
    u8 result = 0xEE;
    const Bytes m = outgoing({0x11, 0x22, 0x33}, &result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(m.size(), 10u + 2 + 3 + 8 + 5) << "header, number, body, MAC, trailer";
    EXPECT_EQ(m[3] & KMM_MAC_MASK, KMM_MAC_AES);
    EXPECT_EQ(be16_get(&m[1]), m.size() - 3) << "the length field counts the MAC";
    EXPECT_EQ(Bytes(m.end() - 5, m.end()), (Bytes{8, KEY_ALG_AES256, 0x01, 0x02, 0x40}));
    Bytes covered(m.begin(), m.end() - 13);
    covered.insert(covered.end(), m.end() - 5, m.end());
    EXPECT_EQ(Bytes(m.end() - 13, m.end() - 5), reference_mac(KEY_ALG_AES256, key, covered));
}

TEST_F(KmmMacTest, OutgoingDesMacIsTheReferencesAfterAlgorithmAndKeyId) {
    const Bytes key = des_key();
    store_mac_key(KEY_ALG_DES_OFB, key, 0x0304);
    u8 result = 0xEE;
    const Bytes m = outgoing({0x01, 0x02, 0x03, 0x04, 0x05}, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m[3] & KMM_MAC_MASK, KMM_MAC_DES);
    EXPECT_EQ(be16_get(&m[1]), m.size() - 3);
    EXPECT_EQ(Bytes(m.end() - 7, m.end() - 4), (Bytes{KEY_ALG_DES_OFB, 0x03, 0x04}));
    EXPECT_EQ(Bytes(m.end() - 4, m.end()),
              reference_mac(KEY_ALG_DES_OFB, key, Bytes(m.begin(), m.end() - 4)));
}

// A MAC field that does not fit whole after the body fails the step: the message never goes
// with a MAC or trailer cut short, nor with its body's end written over.
TEST_F(KmmMacTest, AMacFieldWithoutRoomFailsTheStep) {
    struct Case {
        u8 algid;
        u16 body;  // after the 12-byte header of the 512-byte message
        u8 result;
    };
    const Case cases[] = {
        {KEY_ALG_AES256, 500, 1},  // no room for the trailer
        {KEY_ALG_AES256, 495, 1},  // the trailer fits, the MAC does not
        {KEY_ALG_AES256, 487, 0},
        {KEY_ALG_DES_OFB, 497, 1},  // algorithm and key id fit, the MAC does not
        {KEY_ALG_DES_OFB, 493, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.algid} << " " << c.body);
        keystore_reset_for_tests();
        keystore_init();
        store_mac_key(c.algid, c.algid == KEY_ALG_AES256 ? random_bytes(32) : des_key(), 0x0102);
        u8 result = 0xEE;
        const Bytes m = outgoing(Bytes(c.body, 0x5A), &result);
        EXPECT_EQ(result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(m.size(), KMM_TX_CAPACITY);
            EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 12 + c.body), Bytes(c.body, 0x5A));
        }
        in_cp([] {
            bbuf_free(kmm_session()->tx);
            kmm_session()->tx = nullptr;
        }, 1);
    }
}

TEST_F(KmmMacTest, MessagesThatNeverCarryAMacGetNoneButTheirLengthIsSet) {
    store_mac_key(KEY_ALG_AES256, random_bytes(32), 7);
    u8 result = 0xEE;
    const Bytes m = until_result([&] {
        kmm_session()->tx = bbuf_alloc(KMM_TX_CAPACITY);
        kmm_write_header(kmm_session()->tx, 0x31, false);
        const u8 body[2] = {1, 2};
        bbuf_write(kmm_session()->tx, body, 2);
        kmm_mac_run(on_result);
    }) == 0 ? Bytes{} : Bytes{1};
    EXPECT_TRUE(m.empty());
    in_cp([&] {
        ByteBuffer *tx = kmm_session()->tx;
        u8 head[4];
        bbuf_peek(tx, 0, head, 4);
        EXPECT_EQ(head[3] & KMM_MAC_MASK, 0);
        EXPECT_EQ(be16_get(&head[1]), tx->write_pos - 3);
        result = 0;
    }, 1);
    EXPECT_EQ(result, 0);
}

TEST_F(KmmMacTest, ReceivedMacsVerifyOrAreRefused) {
    const Bytes key = random_bytes(32);
    store_mac_key(KEY_ALG_AES256, key, 0x0007);
    const Bytes body = {0x01, 0x02, 0x03, 0x04};
    // The good frame: header, body, MAC, trailer; the MAC covers header, body and trailer.
    auto frame = [&](u8 mac_length, u16 key_id, u8 mac_format, bool flip) {
        const Bytes trailer = {mac_length, KEY_ALG_AES256, static_cast<u8>(key_id >> 8),
                               static_cast<u8>(key_id), mac_format};
        Bytes covered = header40(0x88, body.size() + mac_length + trailer.size());
        covered.insert(covered.end(), body.begin(), body.end());
        covered.insert(covered.end(), trailer.begin(), trailer.end());
        Bytes mac = reference_mac(KEY_ALG_AES256, key, covered);
        mac.resize(mac_length, 0x5A);
        if (flip) {
            mac.back() ^= 0x01;
        }
        Bytes f(covered.begin(), covered.end() - 5);
        f.insert(f.end(), mac.begin(), mac.end());
        f.insert(f.end(), trailer.begin(), trailer.end());
        return f;
    };
    struct Case {
        const char *what;
        Bytes frame;
        u8 want;
    };
    const Case cases[] = {
        {"a good MAC", frame(8, 0x0007, 0x40, false), 0},
        {"its last byte flipped", frame(8, 0x0007, 0x40, true), 4},
        {"an unknown key id", frame(8, 0x0008, 0x40, false), 2},
        {"MAC format with low bits", frame(8, 0x0007, 0x41, false), 0xF1},
        {"MAC length 4", frame(4, 0x0007, 0x40, false), 0xF1},
        {"MAC length 0", frame(0, 0x0007, 0x40, false), 0xF0},
        {"MAC length 9", frame(9, 0x0007, 0x40, false), 0xF0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(received(c.frame), c.want) << c.what;
    }
    // A bare 4-byte MAC is never verified.
    Bytes bare = header40(0x84, body.size() + 4);
    bare.insert(bare.end(), body.begin(), body.end());
    bare.insert(bare.end(), {1, 2, 3, 4});
    EXPECT_EQ(received(bare), 1);
}

TEST_F(KmmMacTest, AnAbandonedProcedureDropsItsLateResult) {
    store_mac_key(KEY_ALG_AES256, random_bytes(32), 7);
    g_calls = 0;
    const size_t mark = pers().size();
    in_cp([] {
        kmm_session()->tx = bbuf_alloc(KMM_TX_CAPACITY);
        kmm_write_header(kmm_session()->tx, 2, false);
        kmm_mac_run(on_result);
        kmm_mac_abort();
    }, 500);
    for (size_t i = mark; i < pers().size(); ++i) {
        std::vector<u8> m = pers()[i];
        CallMessage c;
        std::memcpy(&c, m.data(), MSG_CALL_HEAD_BYTES);
        if (c.head.id == MSG_ID_CALL) {
            in_cp([&] { c.function(payload_of(c, m)); }, 500);
        }
    }
    EXPECT_EQ(g_calls, 0u);
}
