// tests/keys/kfd_link_test.cpp: the key-fill device link in the PERS task: the control frames'
// answers, KMM frames checked and handed on (whole frames only, the CRC before the key), the
// refused frames and their link events, the outgoing frame layout, the sent report and the
// release of received KMMs.
#include <array>

#include "keys/kfd_link.h"
#include "keys/kfl_link.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using Bytes = std::vector<u8>;

struct Seen {
    std::vector<Bytes> received;
    std::vector<ByteBuffer *> buffers;
    std::vector<std::pair<ByteBuffer *, u32>> sent;
};
Seen g_seen;

void on_receive(ByteBuffer *b, u32, const KeyRecord *) {
    g_seen.buffers.push_back(b);
    Bytes out(bbuf_unread(b));
    bbuf_peek(b, 0, out.data(), static_cast<u16>(out.size()));
    g_seen.received.push_back(out);
}
void on_sent(ByteBuffer *m, u32 status) { g_seen.sent.push_back({m, status}); }

// An independent CRC-16/MCRF4XX, bit by bit on the reflected polynomial.
u16 mcrf4xx(const Bytes &d) {
    u16 crc = 0xFFFF;
    for (u8 byte : d) {
        for (int i = 0; i < 8; ++i) {
            const bool mix = ((crc ^ (byte >> i)) & 1) != 0;
            crc = static_cast<u16>(crc >> 1);
            if (mix) {
                crc ^= 0x8408;
            }
        }
    }
    return crc;
}

// A KMM frame: control, address, [encryption header], KMM; the CRC low byte first.
Bytes kmm_frame(const Bytes &kmm, u8 control = 0, const Bytes &header = {}) {
    Bytes f = {KFD_OP_KMM, 0, 0, control, 0x12, 0x34, 0x56};
    f.insert(f.end(), header.begin(), header.end());
    f.insert(f.end(), kmm.begin(), kmm.end());
    const u16 l = static_cast<u16>(f.size() - 3 + 2);
    f[1] = static_cast<u8>(l >> 8);
    f[2] = static_cast<u8>(l);
    const u16 crc = mcrf4xx(Bytes(f.begin() + 3, f.end()));
    f.push_back(static_cast<u8>(crc));
    f.push_back(static_cast<u8>(crc >> 8));
    return f;
}
Bytes encryption_header(u8 algid, u16 key_id) {
    Bytes h = {1, 2, 3, 4, 5, 6, 7, 8, 0, algid, static_cast<u8>(key_id >> 8),
               static_cast<u8>(key_id), 0};
    return h;
}

class KfdLinkTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        in_pers([] {
            kfd_link_reset_for_tests();
            kfl_link_reset_for_tests();
            kfd_link_open(on_sent, on_receive);
        });
        g_seen = {};
    }
    void TearDown() override {
        in_pers([] { kfd_link_reset_for_tests(); });
        KmmSessionTest::TearDown();
    }

    // Feeds the frame in pieces of step bytes, as the text link does, each followed by the
    // receive call; gives the link events it caused.
    std::vector<u32> feed(const Bytes &bytes, size_t step = 0) {
        std::vector<u32> events;
        in_pers([&] {
            KfdFrame *f = nullptr;
            kfd_frame_get(&f);
            const size_t piece = step == 0 ? bytes.size() : step;
            for (size_t at = 0; at < bytes.size(); at += piece) {
                const u32 n = static_cast<u32>(std::min(piece, bytes.size() - at));
                u32 before = kfl_link_events_for_tests(nullptr);
                if (kfd_frame_append(f, &bytes[at], n) == 0) {
                    events.push_back(99);  // the frame was full
                    return;
                }
                kfd_receive_frame(f);
                u32 last = 0;
                if (kfl_link_events_for_tests(&last) != before) {
                    events.push_back(last);
                }
            }
        });
        return events;
    }
};

}  // namespace

TEST_F(KfdLinkTest, ControlFramesAreAnsweredWithOneByteAndUnknownOpcodesAreRefused) {
    struct Case {
        u8 in;
        u8 answer;  // 0: none
        u32 event;
    };
    for (const Case c : {Case{0xC0, 0xD0, KFD_PORT_SEND}, Case{0xC1, 0xC1, KFD_PORT_SEND},
                         Case{0x92, 0x90, KFD_PORT_SEND_END}, Case{0x55, 0, KFD_PORT_BAD_FRAME}}) {
        Bytes answer;
        std::vector<u32> events;
        in_pers([&] {
            KfdFrame *f = nullptr;
            kfd_frame_get(&f);
            kfd_frame_append(f, &c.in, 1);
            const u32 before = kfl_link_events_for_tests(nullptr);
            kfd_receive_frame(f);
            u32 last = 0;
            if (kfl_link_events_for_tests(&last) != before) {
                events.push_back(last);
            }
            answer.assign(kfd_frame_tx_cursor(f), kfd_frame_tx_cursor(f) + kfd_frame_tx_remaining(f));
        });
        EXPECT_EQ(events, std::vector<u32>{c.event}) << std::hex << int(c.in);
        if (c.answer != 0) {
            EXPECT_EQ(answer, Bytes{c.answer}) << std::hex << int(c.in);
        }
    }
    EXPECT_TRUE(g_seen.received.empty());
}

TEST_F(KfdLinkTest, APlainKmmArrivingTwoBytesAtATimeIsTakenWholeAndFreedOnItsRelease) {
    Bytes kmm(40);
    for (size_t i = 0; i < kmm.size(); ++i) {
        kmm[i] = static_cast<u8>(0xA0 + i);
    }
    EXPECT_TRUE(feed(kmm_frame(kmm), 2).empty()) << "an accepted frame gives no event";
    ASSERT_EQ(g_seen.received.size(), 1u);
    EXPECT_EQ(g_seen.received[0], kmm);
    u32 held = 0;
    in_pers([&] { held = kfd_link_held_for_tests(); });
    EXPECT_EQ(held, 1u);
    ByteBuffer *b = g_seen.buffers[0];
    in_pers([&] { kfd_release_rx(&b); }, 20);
    in_pers([&] { held = kfd_link_held_for_tests(); });
    EXPECT_EQ(held, 0u);
    // A second release of the same buffer is only recorded.
    in_pers([&] { kfd_release_rx(&b); }, 20);
    EXPECT_TRUE(evlog_test_seen(KFD_EVLOG_RELEASE));
}

TEST_F(KfdLinkTest, AKmmStillHeldWhenTheNextFrameArrivesIsFreedByItsLaterRelease) {
    feed(kmm_frame({1, 2, 3}));
    feed({0xC0});
    feed(kmm_frame({4, 5, 6}));
    ASSERT_EQ(g_seen.buffers.size(), 2u);
    u32 held = 0;
    in_pers([&] { held = kfd_link_held_for_tests(); });
    EXPECT_EQ(held, 2u) << "both still belong to the session";
    for (ByteBuffer *b : g_seen.buffers) {
        in_pers([b]() mutable { kfd_release_rx(&b); }, 20);
    }
    in_pers([&] { held = kfd_link_held_for_tests(); });
    EXPECT_EQ(held, 0u);
    EXPECT_TRUE(evlog_test_seen(KFD_EVLOG_HELD_BUFFER));
}

TEST_F(KfdLinkTest, BadKmmFramesGiveTheirLinkEventAndPassNothingOn) {
    const Bytes good = kmm_frame({1, 2, 3, 4});
    Bytes swapped = good;
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    Bytes short_l = {KFD_OP_KMM, 0, 5, 0, 0, 0, 0, 0};  // L below the header
    Bytes enc_unknown = kmm_frame({1, 2, 3}, KFD_CONTROL_ENCRYPTED,
                                  encryption_header(KEY_ALG_AES256, 0x4242));
    Bytes enc_bad_crc = enc_unknown;
    enc_bad_crc.back() ^= 0x01;
    Bytes too_long = kmm_frame(Bytes(513, 0x5A));
    Bytes beyond = {KFD_OP_KMM, 0x02, 0x20};  // L + 3 above what a frame holds
    struct Case {
        const char *what;
        Bytes frame;
        std::vector<u32> events;
    };
    const std::vector<Case> cases = {
        {"CRC bytes swapped", swapped, {KFD_PORT_CRC}},
        {"length field 0", {KFD_OP_KMM, 0, 0}, {KFD_PORT_NOTHING}},
        {"L below the header", short_l, {KFD_PORT_BAD_FRAME}},
        {"encrypted with a key the store lacks", enc_unknown, {KFD_PORT_NO_KEY}},
        {"the CRC is checked before the key", enc_bad_crc, {KFD_PORT_CRC}},
        {"a KMM above 512 bytes", too_long, {KFD_PORT_BAD_FRAME}},
        {"a length no frame holds", beyond, {KFD_PORT_BAD_FRAME}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(feed(c.frame), c.events) << c.what;
    }
    EXPECT_TRUE(g_seen.received.empty());
    u32 held = 0;
    in_pers([&] { held = kfd_link_held_for_tests(); });
    EXPECT_EQ(held, 0u);
    EXPECT_TRUE(evlog_test_seen(KFD_EVLOG_CRC));
    EXPECT_TRUE(evlog_test_seen(KFD_EVLOG_NO_KEY));
}

TEST_F(KfdLinkTest, TheCrcIsMcrf4xxSentLowByteFirst) {
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(mcrf4xx(digits), 0x6F91);
    EXPECT_EQ(kfd_crc16(digits.data(), 9), 0x916F) << "swapped: high byte first is wire order";
}

TEST_F(KfdLinkTest, A40ByteKmmGoesOutAsA49ByteFrameAndIsReportedSentOnlyOnceThePortHasSentIt) {
    Bytes kmm(40);
    for (size_t i = 0; i < kmm.size(); ++i) {
        kmm[i] = static_cast<u8>(i * 7);
    }
    ByteBuffer *m = nullptr;
    KfdFrame *f = nullptr;
    in_pers([&] {
        kfd_frame_get(&f);  // the port holds the frame
        m = bbuf_alloc(64);
        bbuf_write(m, kmm.data(), 40);
        const KfdSendRecord r{m, 0xAB123456};
        kfd_send_kmm(&r);
    }, 20);
    Bytes frame;
    u32 last = 0;
    in_pers([&] {
        frame.assign(kfd_frame_tx_cursor(f), kfd_frame_tx_cursor(f) + kfd_frame_tx_remaining(f));
        kfl_link_events_for_tests(&last);
    });
    EXPECT_EQ(last, KFD_PORT_SEND);
    Bytes want = {KFD_OP_KMM, 0, 46, 0, 0x12, 0x34, 0x56};
    want.insert(want.end(), kmm.begin(), kmm.end());
    const u16 crc = mcrf4xx(Bytes(want.begin() + 3, want.end()));
    want.push_back(static_cast<u8>(crc));
    want.push_back(static_cast<u8>(crc >> 8));
    EXPECT_EQ(frame, want);
    EXPECT_TRUE(g_seen.sent.empty()) << "not reported before the port has sent the frame";
    // A second message while the first frame is out is refused at once.
    in_pers([&] {
        const KfdSendRecord r{m, 1};
        kfd_build_kmm_frame(&r);
    });
    ASSERT_EQ(g_seen.sent.size(), 1u);
    EXPECT_EQ(g_seen.sent[0].second, 1u);
    in_pers([&] { kfd_link_tx_done(0); });
    ASSERT_EQ(g_seen.sent.size(), 2u);
    EXPECT_EQ(g_seen.sent[1], std::make_pair(m, 0u));
    // A failed send is reported as failed.
    in_pers([&] {
        bbuf_set_read_pos(m, 0);
        bbuf_set_unread(m, 40);
        const KfdSendRecord r{m, 1};
        kfd_build_kmm_frame(&r);
        kfd_link_tx_done(3);
    });
    ASSERT_EQ(g_seen.sent.size(), 3u);
    EXPECT_EQ(g_seen.sent[2].second, 3u);
    in_pers([&] { bbuf_free(m); });
}
