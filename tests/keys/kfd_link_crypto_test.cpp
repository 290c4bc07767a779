// tests/keys/kfd_link_crypto_test.cpp: an encrypted KMM frame through the key-fill device link:
// the keystream job on the DSP's model decrypts the KMM in place with the frame's key and message
// indicator before the KMM is handed on.
#include <random>
#include <vector>

#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "keys/kfd_link.h"
#include "keys/kfl_link.h"
#include "tests/callctl/cp_fixture.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_received;
u16 g_status;

void on_receive(ByteBuffer *b, u32, const KeyRecord *) {
    Bytes out(bbuf_unread(b));
    bbuf_peek(b, 0, out.data(), static_cast<u16>(out.size()));
    g_received.push_back(out);
}
void on_sent(ByteBuffer *, u32) {}
void stream_done(const CryptoKeystreamResult *r) { g_status = r->status; }

u16 mcrf4xx(const u8 *d, size_t n) {
    u16 crc = 0xFFFF;
    for (size_t k = 0; k < n; ++k) {
        for (int i = 0; i < 8; ++i) {
            const bool mix = ((crc ^ (d[k] >> i)) & 1) != 0;
            crc = static_cast<u16>(crc >> 1);
            if (mix) {
                crc ^= 0x8408;
            }
        }
    }
    return crc;
}

class KfdLinkCryptoTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        keystore_reset_for_tests();
        crypto_reset();
        enter_p25();
        in_cp([] {
            kfd_link_reset_for_tests();
            kfl_link_reset_for_tests();
            kfd_link_open(on_sent, on_receive);
        });
        g_received.clear();
    }
    // Runs the deferred calls the PERS task was sent since the mark.
    void run_pers_calls(size_t from) {
        for (size_t i = from; i < pers().size(); ++i) {
            std::vector<u8> m = pers()[i];
            CallMessage c;
            std::memcpy(&c, m.data(), MSG_CALL_HEAD_BYTES);
            if (c.head.id != MSG_ID_CALL) {
                continue;
            }
            in_cp([&] { c.function(m.data() + MSG_CALL_HEAD_BYTES); });
        }
    }
};

}  // namespace

TEST_F(KfdLinkCryptoTest, AnEncryptedKmmIsDecryptedWithTheFramesKeyAndIndicatorBeforeItIsHandedOn) {
    std::mt19937 rng(std::random_device{}());
    Bytes key(32);
    for (u8 &b : key) {
        b = static_cast<u8>(rng());
    }
    const KeyRecord *k = nullptr;
    ASSERT_TRUE(keystore_store_key(&k, 1, KEY_ALG_AES256, 12, 0x1234, KEY_KIND_TRAFFIC, key.data(),
                                   32, nullptr, 0));
    Bytes plain(60);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<u8>(i + 1);
    }
    const u8 mi[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    // The ciphertext: the same keystream over the plain KMM.
    ByteBuffer *c = bbuf_alloc(64);
    bbuf_write(c, plain.data(), 60);
    CryptoKeystreamJob job{k, c, 0, 60, {}, stream_done};
    std::memcpy(job.iv, mi, 8);
    g_status = 0xFFFF;
    in_cp([&] { crypto_submit_keystream(&job); }, 500);
    ASSERT_EQ(g_status, 0);
    Bytes cipher(60);
    bbuf_peek(c, 0, cipher.data(), 60);
    bbuf_free(c);
    ASSERT_NE(cipher, plain);

    Bytes f = {KFD_OP_KMM, 0, 0, KFD_CONTROL_ENCRYPTED, 0, 0, 0};
    f.insert(f.end(), mi, mi + 8);
    f.insert(f.end(), {0, KEY_ALG_AES256, 0x12, 0x34, 0});
    f.insert(f.end(), cipher.begin(), cipher.end());
    const u16 l = static_cast<u16>(f.size() - 3 + 2);
    f[1] = static_cast<u8>(l >> 8);
    f[2] = static_cast<u8>(l);
    const u16 crc = mcrf4xx(f.data() + 3, f.size() - 3);
    f.push_back(static_cast<u8>(crc));
    f.push_back(static_cast<u8>(crc >> 8));

    const size_t mark = pers().size();
    u32 events = 0;
    in_cp([&] {
        KfdFrame *frame = nullptr;
        kfd_frame_get(&frame);
        kfd_frame_append(frame, f.data(), static_cast<u32>(f.size()));
        kfd_receive_frame(frame);
        events = kfl_link_events_for_tests(nullptr);
    }, 500);
    EXPECT_EQ(events, 0u) << "an accepted frame gives no link event";
    EXPECT_TRUE(g_received.empty()) << "nothing before the keystream job completes";
    run_pers_calls(mark);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0], plain);
}
