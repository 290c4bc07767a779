// tests/p25sig/tsbk_decode_test.cpp: single trunking blocks: the three blocks captured over the
// air, the CRC check against crcmod on random blocks (every flipped bit fails it), and the rows
// and edge cases of the decoder's tables.
#include <cstring>

#include "p25sig/rx/p25rx.h"
#include "tests/p25sig/p25sig_fixture.h"
#include "tsbk_oracle.h"

namespace {

class TsbkDecode : public P25SigTest {
  protected:
    // A trunked channel on site system 0xE94, WACN 0xBEE00 unless said otherwise.
    void SetUp() override {
        P25SigTest::SetUp();
        channel(P25_NET_TRUNKED);
    }
    void channel(u32 network_type, u8 identity_pending = 0) {
        in_cp([=] {
            P25ChannelState *s = cp_chanstate_modify();
            s->network_type = network_type;
            s->site_system_id = 0xE94;
            s->site_wacn = 0xBEE00;
            s->site_identity_pending = identity_pending;
        });
    }
    // The message the decoder posts for a block (octets 0 to 9; the CRC is not its concern),
    // with NAC 0x293; false when it posts nothing.
    bool decode(std::vector<u8> o, SignallingMessage &m) {
        o.resize(12, 0);
        bool built = false;
        in_cp([&] { built = tsbk_build_osp(0x293, o.data(), &m); });
        return built;
    }
    SignallingMessage decoded(std::vector<u8> o) {
        SignallingMessage m{};
        EXPECT_TRUE(decode(std::move(o), m));
        return m;
    }
};


}  // namespace

// Three blocks captured over the air and published by their receivers' users.
TEST_F(TsbkDecode, CapturedBroadcasts) {
    const u8 adj_a[12] = {0xBC, 0x00, 0x00, 0x3E, 0x94, 0x01, 0x4A, 0x20, 0xFC, 0x60, 0xE2, 0x84};
    const u8 adj_b[12] = {0xBC, 0x00, 0x00, 0x3E, 0x94, 0x01, 0x47, 0x20, 0x4E, 0x60, 0xA3, 0x6D};
    const u8 iden[12] = {0xB4, 0x00, 0x05, 0x02, 0x00, 0x28, 0x01, 0xCC, 0x34, 0x80, 0x44, 0x5A};
    for (const u8 *b : {adj_a, adj_b, iden}) {
        EXPECT_TRUE(p25rx_block_crc_ok(b)) << "the published CRC";
    }

    SignallingMessage m = decoded({adj_a, adj_a + 12});
    EXPECT_EQ(m.key, 0x3Cu);
    EXPECT_EQ(m.nac, 0x293);
    EXPECT_EQ(0, std::memcmp(m.raw, adj_a, 12));
    const SigSite &a = m.payload.site;
    EXPECT_EQ(a.system, 0xE94);
    EXPECT_EQ(a.rfss, 1);
    EXPECT_EQ(a.site_id, 0x4A);
    EXPECT_EQ(a.channel_t.identifier, 2);
    EXPECT_EQ(a.channel_t.number, 0x0FC);
    EXPECT_EQ(a.channel_r.number, 0x0FC);
    EXPECT_EQ(a.service_class, 0x60);
    EXPECT_EQ(a.wacn, 0xBEE00u) << "the current site's WACN: its identity is known";
    EXPECT_EQ(a.lra, 0);
    EXPECT_EQ(a.explicit_, 0);
    EXPECT_EQ((std::vector<u8>{a.flags, a.flags + 4}), (std::vector<u8>{0, 0, 1, 1}));

    m = decoded({adj_b, adj_b + 12});
    EXPECT_EQ(m.payload.site.site_id, 0x47);
    EXPECT_EQ(m.payload.site.channel_t.identifier, 2);
    EXPECT_EQ(m.payload.site.channel_t.number, 0x04E);

    m = decoded({iden, iden + 12});
    EXPECT_EQ(m.key, 0x34u);
    const SigIdentifier &id = m.payload.identifier;
    EXPECT_EQ(id.identifier, 0);
    EXPECT_EQ(id.spacing, 5000u);
    EXPECT_EQ(id.base_frequency, 150800000u);
    EXPECT_EQ(id.slots, 1);
    EXPECT_EQ(id.base_frequency + 1004 * id.spacing, 155820000u) << "channel 1004";

    channel(P25_NET_TRUNKED, 1);
    EXPECT_EQ(decoded({adj_a, adj_a + 12}).payload.site.wacn, 0u) << "site identity pending";
}

// Random blocks with crcmod's CRC-16/GSM pass the check; any one flipped bit of the twelve
// octets fails it.
TEST(TsbkCrc, RandomBlocksAgainstCrcmodAndEveryFlippedBit) {
    for (const TsbkOracle &c : kTsbkOracle) {
        ASSERT_TRUE(p25rx_block_crc_ok(c.octets));
        for (u32 bit = 0; bit < 96; ++bit) {
            u8 b[12];
            std::memcpy(b, c.octets, 12);
            b[bit / 8] ^= static_cast<u8>(0x80 >> (bit % 8));
            ASSERT_FALSE(p25rx_block_crc_ok(b)) << "bit " << bit;
        }
    }
}

TEST_F(TsbkDecode, KeysOutsideTheTablesPostNothing) {
    SignallingMessage m;
    for (u8 opcode : {0x01, 0x07, 0x3E, 0x11}) {
        EXPECT_FALSE(decode({opcode, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, m)) << +opcode;
    }
    EXPECT_FALSE(decode({0x00, 0x55}, m)) << "another maker's grant";
    EXPECT_TRUE(decode({0x00, MAKER_MFID}, m)) << "the maker's own grant";
    EXPECT_EQ(m.key, sig_maker_key(0x00));
}

TEST_F(TsbkDecode, GrantsAndTheirAddresses) {
    // Group voice grant: emergency and protected, channel 1/0x123, group 0x0042, source 0x00ABCD.
    SignallingMessage m = decoded({0x00, 0x00, 0xC0, 0x11, 0x23, 0x00, 0x42, 0x00, 0xAB, 0xCD});
    EXPECT_EQ(m.payload.group_grant.group, 0x42);
    EXPECT_EQ(m.payload.group_grant.source_id, 0xABCDu);
    EXPECT_EQ(m.payload.group_grant.channel_t.number, 0x123);
    EXPECT_EQ(m.payload.group_grant.emergency, 1);
    EXPECT_EQ(m.payload.group_grant.protected_, 1);
    EXPECT_EQ(m.address, 0xABCDu) << "a group grant is addressed by its source";

    // Unit-to-unit grant: target 0x000102, source 0x000304, both with the site's identity.
    m = decoded({0x04, 0x00, 0x21, 0x11, 0x00, 0x01, 0x02, 0x00, 0x03, 0x04});
    EXPECT_EQ(m.address, 0x102u);
    EXPECT_EQ(m.payload.unit_grant.target.unit_id, 0x102u);
    EXPECT_EQ(m.payload.unit_grant.target.system_id, 0xE94);
    EXPECT_EQ(m.payload.unit_grant.source.wacn, 0xBEE00u);
    EXPECT_EQ(m.payload.unit_grant.channel_t.identifier, 2);

    // A data channel grant whose second channel is 0xF/0xFFF: the same channel, not explicit.
    m = decoded({0x14, 0x00, 0x85, 0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00, 0x07});
    EXPECT_EQ(m.payload.data_channel.channel_r.number, 0x234);
    EXPECT_EQ(m.payload.data_channel.channel_r.identifier, 1);
    EXPECT_EQ(m.payload.data_channel.explicit_, 0);
    EXPECT_EQ(m.payload.data_channel.service_options, 5);
    EXPECT_EQ(m.payload.data_channel.emergency, 1);
    m = decoded({0x14, 0x00, 0x00, 0x12, 0x34, 0x15, 0x67, 0x00, 0x00, 0x07});
    EXPECT_EQ(m.payload.data_channel.channel_r.number, 0x567);
    EXPECT_EQ(m.payload.data_channel.explicit_, 1);

    // The answer request's source has no site identity while it is pending.
    channel(P25_NET_TRUNKED, 1);
    m = decoded({0x05, 0x00, 0x80, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x09});
    EXPECT_EQ(m.payload.unit_grant.emergency, 1);
    EXPECT_EQ(m.payload.unit_grant.source.unit_id, 9u);
    EXPECT_EQ(m.payload.unit_grant.source.system_id, 0);
}

// Transmit offsets: 9 bits of sign and magnitude in 250 kHz for IDEN_UP, 14 bits in spacings for
// the VHF/UHF form; the spacing field counts 125 Hz.
TEST_F(TsbkDecode, IdentifierOffsetsAndSpacing) {
    auto iden_up = [&](u16 offset9, u16 spacing10) {
        // identifier 3 (bits 16-19), bandwidth 0, offset at bit 29, spacing at bit 38, base.
        u8 o[12] = {0x3D, 0x00, 0x30, 0, 0, 0, 0x01, 0xCC, 0x34, 0x80};
        o[3] = static_cast<u8>(offset9 >> 6);
        o[4] = static_cast<u8>((offset9 & 0x3F) << 2 | spacing10 >> 8);
        o[5] = static_cast<u8>(spacing10);
        return std::vector<u8>(o, o + 12);
    };
    SignallingMessage m = decoded(iden_up(0x105, 100));
    EXPECT_EQ(m.payload.identifier.tx_offset, 1250000);
    EXPECT_EQ(m.payload.identifier.spacing, 12500u);
    EXPECT_EQ(m.payload.identifier.identifier, 3);
    EXPECT_EQ(decoded(iden_up(0x005, 100)).payload.identifier.tx_offset, -1250000);

    // VHF/UHF: +2 spacings of 6.25 kHz; TDMA with a field of 3 at bit 20 has two slots.
    const u8 vu[12] = {0x34, 0x00, 0x00, 0x80, 0x08, 0x32, 0x01, 0xCC, 0x34, 0x80};
    m = decoded({vu, vu + 12});
    EXPECT_EQ(m.payload.identifier.spacing, 6250u);
    EXPECT_EQ(m.payload.identifier.tx_offset, 12500);
    const u8 tdma[12] = {0x33, 0x00, 0x03, 0x00, 0x00, 0x32, 0x01, 0xCC, 0x34, 0x80};
    EXPECT_EQ(decoded({tdma, tdma + 12}).payload.identifier.slots, 2);
}

TEST_F(TsbkDecode, ResponsesByChannelAndFlags) {
    // A deny on a conventional channel becomes key 0x46 without an address.
    channel(0);
    SignallingMessage m = decoded({0x27, 0x00, 0x80, 0x10, 0x00, 0x12, 0x34, 0x00, 0x00, 0x55});
    EXPECT_EQ(m.key, SIG_KEY_CONV_DENY);
    EXPECT_EQ(m.address, 0u);
    EXPECT_EQ(m.payload.conv_deny.target_id, 0x55u);
    EXPECT_EQ(m.payload.conv_deny.info_word, 0x1234);

    // On a trunked channel: the queued/deny layout with the additional information.
    channel(P25_NET_TRUNKED);
    m = decoded({0x27, 0x00, 0x80 | 0x05, 0x10, 0x00, 0x12, 0x34, 0x00, 0x00, 0x55});
    EXPECT_EQ(m.key, 0x27u);
    EXPECT_EQ(m.payload.response.aiv, 1);
    EXPECT_EQ(m.payload.response.service_type, 5);
    EXPECT_EQ(m.payload.response.reason, 0x10);
    EXPECT_EQ(m.payload.response.source_id, 0x1234u);
    EXPECT_EQ(m.payload.response.source.system_id, 0xE94);
    EXPECT_EQ(m.address, 0x55u);

    // An acknowledge with both flags carries the target's WACN and system from the block.
    m = decoded({0x20, 0x00, 0xC0 | 0x12, 0xAB, 0xCD, 0xE1, 0x23, 0x00, 0x00, 0x77});
    EXPECT_EQ(m.payload.response.target.wacn, 0xABCDEu);
    EXPECT_EQ(m.payload.response.target.system_id, 0x123);
    EXPECT_EQ(m.payload.response.target.unit_id, 0x77u);
    EXPECT_EQ(m.payload.response.service_type, 0x12);
    // With only the first flag the additional information is the source.
    m = decoded({0x20, 0x00, 0x80, 0x00, 0x00, 0x04, 0x56, 0x00, 0x00, 0x77});
    EXPECT_EQ(m.payload.response.source_id, 0x456u);
    EXPECT_EQ(m.payload.response.target.system_id, 0xE94);
}
