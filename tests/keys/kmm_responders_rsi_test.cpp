// tests/keys/kmm_responders_rsi_test.cpp: the capabilities answer (the ids the KMF options
// offer) and the change-RSI command's entries, over the key-fill link: additions, removals,
// refusals, the message number a new RSI keeps, a short entry and an empty command.
#include "keys/kmm_register.h"
#include "keys/kmm_responders.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"

namespace {

using kmmtest::GROUP;
using kmmtest::KMF;

class KmmRsiResponderTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        in_pers([] { kmm_register_reset_for_tests(); });
        open(KMM_TRANSPORT_KFD);
    }
    // Sends a command over the key-fill link; gives the answer's body (the last n bytes).
    KmmBytes command(u8 id, const KmmBytes &body, size_t n) {
        transport() = {};
        deliver(kmmtest::Frame{.id = id, .format = 0x80, .body = body}.bytes(), 0x0A0B0C, nullptr,
                50);
        if (transport().sent.size() != 1) {
            return {};
        }
        const KmmBytes &s = transport().sent[0].bytes;
        return s.size() >= n ? KmmBytes(s.end() - static_cast<long>(n), s.end()) : KmmBytes{};
    }
    static KmmBytes entry(u32 o, u32 r, const KmmBytes &mn = {}) {
        KmmBytes e = {static_cast<u8>(o >> 16), static_cast<u8>(o >> 8), static_cast<u8>(o),
                      static_cast<u8>(r >> 16), static_cast<u8>(r >> 8), static_cast<u8>(r)};
        e.insert(e.end(), mn.begin(), mn.end());
        return e;
    }
    // The status of a one-entry command.
    u8 change(u32 o, u32 r) {
        const KmmBytes a = command(3, [&] {
            KmmBytes b = {1};
            const KmmBytes e = entry(o, r);
            b.insert(b.end(), e.begin(), e.end());
            return b;
        }(), 1);
        return a.empty() ? 0xEE : a[0];
    }
};

}  // namespace

TEST_F(KmmRsiResponderTest, CapabilitiesListTheIdsTheKmfOptionsOffer) {
    const KmmBytes want = {3, 0x81, 0x84, 0x85, 2, 6, 11, 21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13,
                           14, 19, 22, 23, 29, 30, 32, 33, 34, 39};
    EXPECT_EQ(command(1, {}, want.size()), want) << "both options off: 21 ids";
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(transport().sent[0].bytes[0], 2);
}

TEST_F(KmmRsiResponderTest, ChangeRsiEntriesFollowTheirRules) {
    const u32 unit = unit_rsi();
    in_pers([] { kmm_write_rsi(RSI_CLASS_GROUP, 0); });
    struct Step {
        const char *what;
        u32 o, r;
        u8 status;
    };
    const Step steps[] = {
        {"both 0", 0, 0, 1},
        {"add a group RSI", 0, GROUP, 0},
        {"add it again", 0, GROUP, 5},
        {"remove the unit RSI", unit, 0, 1},
        {"an old RSI not the radio's", GROUP + 1, GROUP + 2, 2},
        {"a new RSI of the KMF", 0, KMF, 1},
        {"a unit and a group", unit, GROUP + 3, 1},
        {"remove the group RSI", GROUP, 0, 0},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(change(s.o, s.r), s.status) << s.what;
    }
    u32 group = 1;
    in_pers([&] { group = kmm_read_rsi(RSI_CLASS_GROUP); });
    EXPECT_EQ(group, 0u);
}

TEST_F(KmmRsiResponderTest, ANewRsiKeepsItsMessageNumberAndAShortEntryIsRefused) {
    in_pers([] { kmm_write_rsi(RSI_CLASS_GROUP, 0); });
    // Two entries of 8 bytes over the key-fill link: 2-byte numbers.
    KmmBytes body = {2};
    for (const KmmBytes &e : {entry(0, GROUP, {0x01, 0x02}), entry(GROUP, GROUP, {0x03, 0x04})}) {
        body.insert(body.end(), e.begin(), e.end());
    }
    EXPECT_EQ(command(3, body, 15),
              (KmmBytes{2, 0, 0, 0, 0x98, 0x96, 0x81, 0, 0x98, 0x96, 0x81, 0x98, 0x96, 0x81, 0}));
    u32 mn = 0;
    in_pers([&] { mn = kmm_read_message_number(GROUP, MN_INBOUND); });
    EXPECT_EQ(mn, 0x0304u) << "the last entry's number for the radio's new group RSI";
    // N = 2 with one entry's bytes: the second reads short and is refused.
    KmmBytes short_body = {2};
    const KmmBytes e = entry(GROUP, GROUP);
    short_body.insert(short_body.end(), e.begin(), e.end());
    const KmmBytes a = command(3, short_body, 1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(command(3, {0}, 1), KmmBytes{0}) << "an empty command answers N = 0";
}
