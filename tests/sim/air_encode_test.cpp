// The air's unit encoders: the CRCs against python3-crcmod, the three TSBKs captured over the
// air rebuilt from their fields, and each unit's octets from its field layout.
#include "sim/air/air_encode.h"

#include <gtest/gtest.h>

#include <vector>

#include "air_oracle.h"

namespace {

using namespace sim::air;

std::vector<u8> of(const AirBlock &b) { return {b.octets.begin(), b.octets.begin() + b.length}; }

TEST(AirEncode, CrcsAgreeWithTheOracle) {
    for (const AirOracleBuffer &c : kAirOracleBuffers) {
        const std::span<const u8> data(c.data.data(), c.length);
        EXPECT_EQ(air_crc16(data), c.crc16) << c.length;
        EXPECT_EQ(air_crc32(data), c.crc32) << c.length;
        EXPECT_EQ(air_crc9(data), c.crc9) << c.length;
    }
}

// Random TSBK bodies: the encoder appends crcmod's CRC, and any single flipped bit of the twelve
// octets makes the check fail.
TEST(AirEncode, TsbkCrcPropertyOverRandomBodies) {
    for (const AirOracleTsbk &t : kAirOracleTsbks) {
        const std::array<u8, 8> args = {t.body[2], t.body[3], t.body[4], t.body[5],
                                        t.body[6], t.body[7], t.body[8], t.body[9]};
        const AirTsbk b = air_tsbk(t.body[0] & 0x3F, t.body[1], args, (t.body[0] & 0x80) != 0,
                                   (t.body[0] & 0x40) != 0);
        ASSERT_TRUE(std::equal(t.body.begin(), t.body.end(), b.begin()));
        ASSERT_EQ(u16(b[10] << 8 | b[11]), t.crc);
        for (u32 bit = 0; bit < 96; ++bit) {
            AirTsbk f = b;
            f[bit / 8] ^= static_cast<u8>(0x80 >> (bit % 8));
            EXPECT_NE(air_crc16(std::span<const u8>(f.data(), 10)), u16(f[10] << 8 | f[11])) << bit;
        }
    }
}

// The three TSBKs captured over the air and published by their receivers' users, built from
// their fields.
TEST(AirEncode, CapturedTsbksFromTheirFields) {
    struct Case {
        u8 opcode;
        std::array<u8, 8> args;
        std::array<u8, 12> on_air;
    };
    // ADJ_STS_BCST: LRA 0, flags 3, system 0xE94, RFSS 1, site, channel id 2 with its number,
    // service class 0x60.
    const auto adj = [](u8 site, u16 number) {
        const u16 sys = 0xE94;
        const u16 ch = static_cast<u16>(2 << 12 | number);
        return std::array<u8, 8>{0x00, static_cast<u8>(0x30 | sys >> 8), static_cast<u8>(sys),
                                 0x01, site, static_cast<u8>(ch >> 8), static_cast<u8>(ch), 0x60};
    };
    // IDEN_UP_VU: identifier 0, bandwidth 5, transmit offset field 0x080 (14 bits), spacing
    // 5,000 Hz (40 x 125), base 150,800,000 Hz (30,160,000 x 5).
    const u32 base = 150'800'000 / 5;
    const u32 spacing = 5'000 / 125;
    const u32 offset = 0x080;
    const u32 w = 0u << 28 | 5u << 24 | offset << 10 | spacing;
    const std::array<u8, 8> iden = {static_cast<u8>(w >> 24), static_cast<u8>(w >> 16),
                                    static_cast<u8>(w >> 8), static_cast<u8>(w),
                                    static_cast<u8>(base >> 24), static_cast<u8>(base >> 16),
                                    static_cast<u8>(base >> 8), static_cast<u8>(base)};
    const Case cases[] = {
        {0x3C, adj(0x4A, 0x0FC), {0xBC, 0x00, 0x00, 0x3E, 0x94, 0x01, 0x4A, 0x20, 0xFC, 0x60, 0xE2, 0x84}},
        {0x3C, adj(0x47, 0x04E), {0xBC, 0x00, 0x00, 0x3E, 0x94, 0x01, 0x47, 0x20, 0x4E, 0x60, 0xA3, 0x6D}},
        {0x34, iden, {0xB4, 0x00, 0x05, 0x02, 0x00, 0x28, 0x01, 0xCC, 0x34, 0x80, 0x44, 0x5A}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(air_tsbk(c.opcode, 0x00, c.args), c.on_air) << int(c.opcode);
    }
    // LCN 1004 of the identifier: 150,800,000 + 1004 x 5,000 = 155,820,000 Hz.
    EXPECT_EQ(base * 5 + 1004 * spacing * 125, 155'820'000u);
}

TEST(AirEncode, TsduMarksOnlyItsLastBlockAndTakesItsTime) {
    const std::array<u8, 8> args{1, 2, 3, 4, 5, 6, 7, 8};
    const AirTsbk t = air_tsbk(0x3A, 0, args, true);
    const AirTsbk three[] = {t, t, t};
    const AirUnit u = air_tsdu(0x293, three);
    ASSERT_EQ(u.blocks.size(), 3u);
    EXPECT_EQ(u.duid, DSP_DUID_TSDU);
    EXPECT_EQ(u.duration_ns, AIR_TSDU3_NS);
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<u8> o = of(u.blocks[i]);
        EXPECT_EQ(u.blocks[i].block_class, AIR_CLASS_TSBK);
        EXPECT_EQ(o[0], i == 2 ? 0xBA : 0x3A);
        EXPECT_EQ(air_crc16(std::span<const u8>(o.data(), 10)), u16(o[10] << 8 | o[11]));
    }
    EXPECT_EQ(air_tsdu(0x293, std::span<const AirTsbk>(three, 1)).duration_ns, AIR_TSDU1_NS);
}

// Each voice unit's octets as the DSP hands them over, from the field layouts.
TEST(AirEncode, VoiceUnitsFromTheirFieldLayouts) {
    AirVoiceHeader h;
    for (u8 i = 0; i < 9; ++i) {
        h.mi[i] = static_cast<u8>(0x11 * (i + 1));
    }
    h.mfid = 0x00;
    h.algid = 0x80;
    h.key_id = 0x1234;
    h.talkgroup = 1;
    struct Case {
        AirUnit unit;
        u16 duid;
        u16 block_class;
        u64 ns;
        std::vector<u8> octets;
    };
    const Case cases[] = {
        {air_hdu(0x293, h), DSP_DUID_HDU, AIR_CLASS_HDU, AIR_HDU_NS,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0x80, 0x12, 0x34, 0x00, 0x01}},
        {air_ldu1(0x293, air_lc_group(1, 1234), 0xDEAD), DSP_DUID_LDU1, AIR_CLASS_LDU1, AIR_LDU_NS,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0xD2, 0xDE, 0xAD}},
        {air_ldu1(0x293, air_lc_group(0xBEEF, 0xABCDEF, 0x80, true), 0), DSP_DUID_LDU1,
         AIR_CLASS_LDU1, AIR_LDU_NS, {0x00, 0x00, 0x80, 0x01, 0xBE, 0xEF, 0xAB, 0xCD, 0xEF, 0, 0}},
        {air_ldu2(0x293, h.mi, 0x84, 0x0102, 0xBEEF), DSP_DUID_LDU2, AIR_CLASS_LDU2, AIR_LDU_NS,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x84, 0x01, 0x02, 0xBE, 0xEF}},
        {air_tdulc(0x293, air_lc_source_extension(0xBEE00, 0x293, 1234)), DSP_DUID_TDULC,
         AIR_CLASS_TDULC, AIR_TDULC_NS,
         {0x49, 0x00, 0xBE, 0xE0, 0x02, 0x93, 0x00, 0x04, 0xD2, 0x00, 0x00}},
        {air_tdulc(0x293, air_lc_unit(0x000102, 0x030405)), DSP_DUID_TDULC, AIR_CLASS_TDULC,
         AIR_TDULC_NS, {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.unit.blocks.size(), 1u);
        EXPECT_EQ(c.unit.nac, 0x293);
        EXPECT_EQ(c.unit.duid, c.duid);
        EXPECT_EQ(c.unit.duration_ns, c.ns);
        EXPECT_EQ(c.unit.blocks[0].block_class, c.block_class);
        EXPECT_EQ(of(c.unit.blocks[0]), c.octets) << c.duid;
    }
    const AirUnit tdu = air_tdu(0x293);
    EXPECT_TRUE(tdu.blocks.empty());
    EXPECT_EQ(tdu.duration_ns, AIR_TDU_NS);
}

// A confirmed PDU: header fields and CRC, serial numbers with their CRC-9, zero pad, and the
// packet CRC in the last 4 data octets over everything before it.
TEST(AirEncode, ConfirmedPduBlocksCarryTheirCrcs) {
    AirDataHeader h;
    h.confirmed = true;
    h.sap = 4;
    h.llid = 1234;
    h.ns = 5;
    std::vector<u8> data(20);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<u8>(i + 1);
    }
    const AirUnit u = air_pdu(0x293, h, data);
    ASSERT_EQ(u.blocks.size(), 3u);  // 20 octets and the CRC: two blocks of 16
    EXPECT_EQ(u.duration_ns, 3 * AIR_PDU_BLOCK_NS);
    const std::vector<u8> hdr = of(u.blocks[0]);
    EXPECT_EQ(hdr, (std::vector<u8>{0x76, 0xC4, 0x00, 0x00, 0x04, 0xD2, 0x82, 0x08, 0x58, 0x00,
                                    hdr[10], hdr[11]}));
    EXPECT_EQ(air_crc16(std::span<const u8>(hdr.data(), 10)), u16(hdr[10] << 8 | hdr[11]));
    std::vector<u8> all;
    for (u32 i = 1; i < 3; ++i) {
        const std::vector<u8> b = of(u.blocks[i]);
        ASSERT_EQ(b.size(), 18u);
        EXPECT_EQ(b[0] >> 1, i - 1);
        std::vector<u8> checked{static_cast<u8>(i - 1)};
        checked.insert(checked.end(), b.begin() + 2, b.end());
        EXPECT_EQ(air_crc9(checked), (b[0] & 1) << 8 | b[1]);
        all.insert(all.end(), b.begin() + 2, b.end());
    }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), all.begin()));
    EXPECT_TRUE(std::all_of(all.begin() + 20, all.end() - 4, [](u8 o) { return o == 0; }));
    const u32 crc = air_crc32(std::span<const u8>(all.data(), all.size() - 4));
    EXPECT_EQ(crc, u32(all[28]) << 24 | u32(all[29]) << 16 | u32(all[30]) << 8 | all[31]);
}

// A multi-block trunking packet: opcode in header octet 7, the message octets in place, 12-octet
// blocks; an exact fit of data and CRC takes no pad block.
TEST(AirEncode, MbtPacketLayout) {
    AirMbt p;
    p.opcode = 0x3C;
    p.mfid = 0x00;
    p.o3 = {0x01, 0x3E, 0x94};
    p.o8 = {0x01, 0x4A};
    for (u8 n : {u8(8), u8(9), u8(20)}) {
        p.data.assign(n, 0xA5);
        const AirUnit u = air_mbt(0x293, p);
        const u32 blocks = (n + 4 + 11) / 12;
        ASSERT_EQ(u.blocks.size(), 1 + blocks) << int(n);
        const std::vector<u8> hdr = of(u.blocks[0]);
        EXPECT_EQ(hdr[0], 0x37);
        EXPECT_EQ(hdr[1], 0xFD);
        EXPECT_EQ(hdr[3], 0x01);
        EXPECT_EQ(hdr[6] & 0x7F, blocks);
        EXPECT_EQ(hdr[7], 0x3C);
        EXPECT_EQ(hdr[9], 0x4A);
        std::vector<u8> all;
        for (size_t i = 1; i < u.blocks.size(); ++i) {
            EXPECT_EQ(u.blocks[i].length, 12);
            const std::vector<u8> b = of(u.blocks[i]);
            all.insert(all.end(), b.begin(), b.end());
        }
        const u32 crc = air_crc32(std::span<const u8>(all.data(), all.size() - 4));
        const size_t e = all.size();
        EXPECT_EQ(crc, u32(all[e - 4]) << 24 | u32(all[e - 3]) << 16 | u32(all[e - 2]) << 8 | all[e - 1]);
    }
}

TEST(AirEncode, DescribeReadsTheUnitsBack) {
    const AirUnit l = air_ldu1(0x293, air_lc_group(1, 1234), 0xDEAD);
    EXPECT_EQ(air_describe(0x293, DSP_DUID_LDU1, of(l.blocks[0])),
              "LDU1 nac=293 LC group tg=1 src=1234 opts=00 ext=0 lsd=DEAD");
    const std::array<u8, 8> args{0, 0x3E, 0x94, 1, 0x4A, 0x20, 0xFC, 0x60};
    const AirTsbk t = air_tsbk(0x3C, 0, args);
    EXPECT_EQ(air_describe(0x293, DSP_DUID_TSDU, t),
              "TSBK nac=293 lb=1 p=0 op=3C mfid=00 args=003E94014A20FC60 crc ok");
    AirTsbk bad = t;
    bad[11] ^= 1;
    EXPECT_NE(air_describe(0x293, DSP_DUID_TSDU, bad).find("crc bad"), std::string::npos);
}

}  // namespace
