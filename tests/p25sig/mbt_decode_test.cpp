// tests/p25sig/mbt_decode_test.cpp: trunking control packets of a data header and blocks: the
// packet CRC-32 against crcmod, the header format, the extended addresses with their site
// fallback, the single block a maker packet carries, and packets too short for their key.
#include <cstddef>
#include <cstring>
#include <vector>

#include "BaseLibrary/crc.h"
#include "callctl/sess_mode.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/trunking/trunk_link.h"
#include "tests/p25sig/p25sig_fixture.h"
#include "tsbk_oracle.h"

namespace {

// A packet: the header (format 23 unless given, MFID, unit, blocks to follow, opcode) and the
// octets of the tables' positions o12 onwards, sealed with the CRC-32 in the last four octets.
struct Packet {
    std::vector<u8> o;
    Packet(u8 mfid, u8 opcode, u32 unit, u8 blocks, u8 format = 0x17) : o(12 + 12 * blocks, 0) {
        o[0] = format;
        o[2] = mfid;
        o[3] = static_cast<u8>(unit >> 16);
        o[4] = static_cast<u8>(unit >> 8);
        o[5] = static_cast<u8>(unit);
        o[6] = blocks;
        o[7] = opcode;
    }
    Packet &set(u32 at, std::initializer_list<u8> v) {
        std::memcpy(&o[at], v.begin(), v.size());
        return *this;
    }
    P25RxPacket sealed(u16 nac = 0x293) const {
        std::vector<u8> b = o;
        const u32 crc = crc_crc32_msb(&b[12], static_cast<u32>(b.size() - 16));
        for (u32 i = 0; i < 4; ++i) {
            b[b.size() - 4 + i] = static_cast<u8>(crc >> (24 - 8 * i));
        }
        P25RxPacket p{};
        p.nac = nac;
        p.format = b[0] & 0x1F;
        p.count = static_cast<u16>(b.size());
        std::memcpy(p.octets, b.data(), b.size());
        return p;
    }
};

class MbtDecode : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        in_cp([] {
            P25ChannelState *s = cp_chanstate_modify();
            s->network_type = P25_NET_TRUNKED;
            s->site_system_id = 0x2A1;
            s->site_wacn = 0x92B3C;
            s->own_unit_id = 0x00BEEF;
            sess_set_mode_event_hook(capture);
        });
        posted().clear();
    }
    static std::vector<SignallingMessage> &posted() {
        static std::vector<SignallingMessage> m;
        return m;
    }
    static void capture(u32, u32 event, uintptr_t argument) {
        if (event == P25RX_EV_MESSAGE) {
            posted().push_back(*reinterpret_cast<const SignallingMessage *>(argument));
        }
    }
    static void decode(const P25RxPacket &p) {
        in_cp([&p] { tsbk_decode_mbt(&p); });
    }
};

}  // namespace

// The packet CRC-32 (CKSUM without the length) of random packets as crcmod computes it.
TEST_F(MbtDecode, PacketCrcAgainstCrcmod) {
    for (const MbtOracle &c : kMbtOracle) {
        P25RxPacket p{};
        p.format = 0x17;
        p.nac = 0x293;
        p.count = static_cast<u16>(12 + 12 * c.blocks);
        const u8 header[12] = {0x17, 0, 0, 0, 0, 0, static_cast<u8>(c.blocks), 0x3A};
        std::memcpy(p.octets, header, 12);
        std::memcpy(p.octets + 12, c.data, 12 * c.blocks - 4);
        for (u32 i = 0; i < 4; ++i) {
            p.octets[p.count - 4 + i] = static_cast<u8>(c.crc >> (24 - 8 * i));
        }
        EXPECT_TRUE(tsbk_mbt_crc_ok(&p));
        posted().clear();
        decode(p);
        EXPECT_EQ(posted().size(), 1u);
        p.octets[12 + c.blocks * 5] ^= 0x10;
        EXPECT_FALSE(tsbk_mbt_crc_ok(&p));
        posted().clear();
        decode(p);
        EXPECT_TRUE(posted().empty()) << "a bad CRC drops the packet whatever its key";
    }
    EXPECT_EQ(p25log_view().tsbk_crc_fails, 12u);
}

TEST_F(MbtDecode, OnlyTheTrunkingFormatIsDecoded) {
    decode(Packet(0, 0x3A, 0, 1, 0x16).set(12, {0x11, 0x22}).sealed());
    EXPECT_TRUE(posted().empty());
    decode(Packet(0, 0x3A, 0, 1).set(12, {0x11, 0x22}).sealed());
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].payload.site.rfss, 0x11);
    EXPECT_EQ(posted()[0].payload.site.site_id, 0x22);
    EXPECT_EQ(posted()[0].nac, 0x293);
}

// An extended unit-to-unit grant (two blocks): channel at o22, address at o19, the source's
// identity at o16 with its system at bits 116-127 and WACN at 96-115, the target at o29 with the
// WACN split between bits 72-79 and 208-219.
TEST_F(MbtDecode, ExtendedUnitGrantAddressesAndTheSiteFallback) {
    Packet full(0, 0x04, 0x000123, 2);
    full.set(8, {0x80, 0xAB})                       // emergency; WACN high octet 0xAB
        .set(12, {0x12, 0x34, 0x5C, 0x00, 0x00, 0x00, 0x77})  // WACN 0x12345, system 0xC00, unit
        .set(19, {0x00, 0x04, 0x56, 0x31, 0x11, 0xFF, 0xFF})
        .set(26, {0xCD, 0xEF, 0x99})                // WACN low 0xCDE, system 0xF99
        .set(29, {0x00, 0x08, 0x88});
    decode(full.sealed());
    ASSERT_EQ(posted().size(), 1u);
    SignallingMessage m = posted()[0];
    EXPECT_EQ(m.key, 0x04u);
    EXPECT_EQ(m.extended, 1);
    EXPECT_EQ(m.address, 0x456u);
    const SigUnitGrant &g = m.payload.unit_grant;
    EXPECT_EQ(g.emergency, 1);
    EXPECT_EQ(g.source_id, 0x123u);
    EXPECT_EQ(g.channel_t.identifier, 3);
    EXPECT_EQ(g.channel_t.number, 0x111);
    EXPECT_EQ(g.channel_r.number, 0x111) << "the same channel";
    EXPECT_EQ(g.explicit_, 0);
    EXPECT_EQ(g.source.wacn, 0x12345u);
    EXPECT_EQ(g.source.system_id, 0xC00);
    EXPECT_EQ(g.source.unit_id, 0x77u);
    EXPECT_EQ(g.target.wacn, 0xABCDEu);
    EXPECT_EQ(g.target.system_id, 0xF99);
    EXPECT_EQ(g.target.unit_id, 0x888u);

    // A target whose three parts are 0 is the grant's address on the current site.
    posted().clear();
    decode(Packet(0, 0x04, 0x000123, 2).set(19, {0x00, 0x04, 0x56}).sealed());
    ASSERT_EQ(posted().size(), 1u);
    const P25Address t = posted()[0].payload.unit_grant.target;
    EXPECT_EQ(t.unit_id, 0x456u);
    EXPECT_EQ(t.system_id, 0x2A1);
    EXPECT_EQ(t.wacn, 0x92B3Cu);
    EXPECT_EQ(posted()[0].payload.unit_grant.source.unit_id, 0x123u);
}

// A packet too short for the fields of its key is dropped and recorded, never read past its end.
TEST_F(MbtDecode, APacketShorterThanItsKeyIsDropped) {
    decode(Packet(0, 0x04, 0x000123, 1).sealed());
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(evlog_test_seen(P25RX_EVLOG_MBT_SHORT));
    decode(Packet(0, 0x3B, 0, 1).sealed());
    EXPECT_EQ(posted().size(), 1u) << "20 octets are within a one-block packet";
    // Key 0x1E of more than one block decides its length by a bit of octet 17: a packet that
    // ended before it is dropped without reading there. The decoder gets a heap block of exactly
    // the octets collected, so the sanitizer build sees a read past them.
    posted().clear();
    evlog_test_clear();
    Packet big(0, 0x1E, 0, 1);
    big.o.resize(17);
    big.o[6] = 2;
    const P25RxPacket p = big.sealed();
    const size_t head = offsetof(P25RxPacket, octets);
    std::vector<u8> exact(head + p.count);
    std::memcpy(exact.data(), &p, exact.size());
    decode(*reinterpret_cast<const P25RxPacket *>(exact.data()));
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(evlog_test_seen(P25RX_EVLOG_MBT_SHORT));
}

TEST_F(MbtDecode, StatusUpdateSourceByBlockCount) {
    decode(Packet(0, 0x18, 0x000042, 1).set(14, {0x00, 0x0A, 0x0B, 0x5, 0x6}).sealed());
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].payload.unit_service.source_id, 0xA0Bu);
    EXPECT_EQ(posted()[0].payload.unit_service.status[0], 5);
    EXPECT_EQ(posted()[0].payload.unit_service.target.system_id, 0x2A1) << "the site's";
    posted().clear();
    decode(Packet(0, 0x18, 0x000042, 2).set(22, {0x00, 0x0C, 0x0D}).set(29, {0, 0, 9}).sealed());
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].payload.unit_service.source_id, 0xC0Du);
    EXPECT_EQ(posted()[0].payload.unit_service.target.unit_id, 9u);
}

// The maker's packet 0x0F carries one single block for one unit.
TEST_F(MbtDecode, ACarriedSingleBlockIsDecodedForThisRadioOnly) {
    auto carrier = [](u32 unit) {
        // The block ADJ_STS_BCST: octets 0 and 1 at o8 and o9, 2 to 9 at o12 to o19.
        return Packet(MAKER_MFID, 0x0F, unit, 1)
            .set(8, {0xBC, 0x00})
            .set(12, {0x00, 0x3E, 0x94, 0x01, 0x4A, 0x20, 0xFC, 0x60})
            .sealed(0x2F0);
    };
    decode(carrier(0x00BEEE));
    EXPECT_TRUE(posted().empty()) << "another unit's";
    decode(carrier(0x00BEEF));
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].key, 0x3Cu);
    EXPECT_EQ(posted()[0].nac, 0x2F0);
    EXPECT_EQ(posted()[0].payload.site.site_id, 0x4A);
    // On a traffic channel of kind 2 the packet's octet-0 bit 5 must be set.
    posted().clear();
    in_cp([] { trunk_set_traffic_kind(2); });
    decode(carrier(0x00BEEF));
    EXPECT_TRUE(posted().empty());
}
