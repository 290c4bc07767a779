// tests/net/llc_pdu_test.cpp: the packet-data PDU layout: blocks and pad counts at their edges,
// the header fields by kind, and every CRC checked against the air simulator's CRCs (written from
// their definitions apart from the firmware's).
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "callctl/p25_air.h"
#include "hooks/heap.h"
#include "net/llc_pdu.h"
#include "platform/byteorder.h"
#include "sim/air/air_encode.h"
#include "tests/BaseLibrary/baselib_fixture.h"

namespace {

using sim::air::air_crc16;
using sim::air::air_crc32;
using sim::air::air_crc9;

constexpr LlcPduContext kCtx{0x002718, 0x00};

using LlcPdu = BaseLibLeakTest;

// A laid-out PDU; its block buffer is freed with it.
struct Laid {
    LlcTxPdu pdu{};
    Laid() = default;
    Laid(const Laid &) = delete;
    Laid &operator=(const Laid &) = delete;
    ~Laid() {
        if (pdu.block_buffer != nullptr) {
            mem_free(pdu.block_buffer);
        }
    }
};

LlcTxJob job_of(u32 kind, u16 sap, const std::vector<u16> &words) {
    LlcTxJob j{};
    j.kind = kind;
    j.sap = sap;
    j.length = static_cast<u16>(words.size());
    j.data = words.data();
    j.fsnf = LLC_FSNF_UNFRAGMENTED;
    return j;
}

std::vector<u16> octets(u32 n, u8 first = 1) {
    std::vector<u16> w(n);
    for (u32 i = 0; i < n; ++i) {
        w[i] = static_cast<u8>(first + i);
    }
    return w;
}

// The data octets of a laid-out PDU, in order (12 per unconfirmed block, 16 per confirmed one).
std::vector<u8> data_of(const LlcTxPdu &p) {
    std::vector<u8> out;
    const bool conf = p.kind == LLC_PDU_CONFIRMED;
    for (u32 i = 0; i < p.blocks; ++i) {
        const u8 *b = p.block_buffer + i * LLC_BLOCK_BYTES + 1;
        if (conf) {
            out.insert(out.end(), b + 2, b + 18);
        } else {
            out.insert(out.end(), b, b + 12);
        }
    }
    return out;
}

void expect_crcs(const LlcTxPdu &p) {
    EXPECT_EQ(be16_get(p.header + 10), air_crc16(std::span<const u8>(p.header, 10)));
    EXPECT_EQ(p.header[6] & 0x7F, p.blocks);
    if (p.blocks == 0) {
        return;
    }
    const std::vector<u8> d = data_of(p);
    EXPECT_EQ(be32_get(&d[d.size() - 4]), air_crc32(std::span<const u8>(d.data(), d.size() - 4)));
    EXPECT_TRUE(llc_packet_ok(d.data(), static_cast<u32>(d.size())));
    if (p.kind == LLC_PDU_CONFIRMED) {
        for (u32 i = 0; i < p.blocks; ++i) {
            const u8 *b = p.block_buffer + i * LLC_BLOCK_BYTES + 1;
            u8 checked[17];
            checked[0] = static_cast<u8>(i);
            std::copy(b + 2, b + 18, checked + 1);
            EXPECT_EQ(b[0] >> 1, i) << "serial number";
            EXPECT_EQ(((b[0] & 1) << 8 | b[1]), air_crc9(checked)) << "block " << i;
            EXPECT_TRUE(llc_block_ok(b));
        }
    }
}

TEST_F(LlcPdu, BlocksAndPadAtTheirEdges) {
    struct Case {
        u32 kind;
        u16 length;
        u8 encrypted;
        u16 blocks;
        u8 pad;
    };
    for (const Case c : {Case{LLC_PDU_UNCONFIRMED, 8, 0, 1, 0}, Case{LLC_PDU_UNCONFIRMED, 9, 0, 2, 11},
                         Case{LLC_PDU_CONFIRMED, 12, 0, 1, 0}, Case{LLC_PDU_CONFIRMED, 13, 0, 2, 15},
                         Case{LLC_PDU_UNCONFIRMED, 0, 1, 2, 7}, Case{LLC_PDU_UNCONFIRMED, 0, 0, 0, 0},
                         Case{LLC_PDU_UNCONFIRMED, 512, 0, 43, 0}}) {
        const std::vector<u16> w = octets(c.length);
        LlcTxJob j = job_of(c.kind, 4, w);
        j.encrypted = c.encrypted;
        Laid l;
        llc_pdu_layout(&j, &kCtx, &l.pdu);
        EXPECT_EQ(l.pdu.blocks, c.blocks) << c.kind << "/" << c.length;
        EXPECT_EQ(l.pdu.header[7] & 0x1F, c.pad) << c.kind << "/" << c.length;
        expect_crcs(l.pdu);
        if (c.blocks != 0 && c.encrypted == 0) {
            const std::vector<u8> d = data_of(l.pdu);
            for (u32 i = 0; i < c.length; ++i) {
                ASSERT_EQ(d[i], static_cast<u8>(1 + i)) << "user octet " << i;
            }
            for (u32 i = c.length; i < d.size() - 4; ++i) {
                ASSERT_EQ(d[i], 0) << "pad octet " << i;
            }
        }
    }
}

TEST_F(LlcPdu, HeaderFieldsByKind) {
    const std::vector<u16> w = octets(25);
    {  // unconfirmed on the location SAP: the maker's MFID, the own unit, inbound
        LlcTxJob j = job_of(LLC_PDU_UNCONFIRMED, LLC_SAP_LOCATION, w);
        Laid l;
        llc_pdu_layout(&j, &kCtx, &l.pdu);
        const u8 *h = l.pdu.header;
        EXPECT_EQ(h[0], 0x15);
        EXPECT_EQ(h[1], 0xC0 | LLC_SAP_LOCATION);
        EXPECT_EQ(h[2], MAKER_MFID);
        EXPECT_EQ(llc_hdr_llid(h), 0x002718u);
        EXPECT_EQ(h[6], 0x80 | 3);
        EXPECT_EQ(llc_hdr_pad(h), 7);
        expect_crcs(l.pdu);
    }
    {  // broadcast
        LlcTxJob j = job_of(LLC_PDU_UNCONFIRMED, 4, w);
        j.broadcast = 1;
        Laid l;
        llc_pdu_layout(&j, &kCtx, &l.pdu);
        EXPECT_EQ(l.pdu.header[0], 0x35);
        EXPECT_EQ(llc_hdr_llid(l.pdu.header), LLC_LLID_ALL);
        expect_crcs(l.pdu);
    }
    {  // extended addressing: SAP 31 in the header, the first block shaped like a header
        LlcTxJob j = job_of(LLC_PDU_UNCONFIRMED, 4, w);
        j.extended = 1;
        j.extended_llid = 0x123456;
        Laid l;
        llc_pdu_layout(&j, &kCtx, &l.pdu);
        EXPECT_EQ(l.pdu.header[0], 0x35);
        EXPECT_EQ(l.pdu.header[1], 0xC0 | LLC_SAP_EXTENDED);
        EXPECT_EQ(llc_hdr_llid(l.pdu.header), 0x123456u);
        EXPECT_EQ(l.pdu.length, 25 + 12);
        const u8 *b0 = l.pdu.block_buffer + 1;
        EXPECT_EQ(b0[0], 0x15);
        EXPECT_EQ(b0[1], 0xC0 | 4);
        EXPECT_EQ(llc_hdr_llid(b0), 0x002718u);
        EXPECT_TRUE(llc_header_ok(b0));
        expect_crcs(l.pdu);
    }
    {  // the scan preamble: a header alone
        LlcTxJob j{};
        j.kind = LLC_PDU_PREAMBLE;
        j.sap = LLC_SAP_PREAMBLE;
        Laid l;
        llc_pdu_layout(&j, &kCtx, &l.pdu);
        EXPECT_EQ(l.pdu.header[0], 0x35);
        EXPECT_EQ(l.pdu.header[1], 0xC0 | LLC_SAP_PREAMBLE);
        EXPECT_EQ(l.pdu.header[6], 0x80);
        expect_crcs(l.pdu);
    }
    {  // a response with extended addressing answers the source
        LlcTxJob j{};
        j.kind = LLC_PDU_RESPONSE;
        j.response_code = LLC_RESP_ACK | 3;
        j.extended = 1;
        j.extended_llid = 0x000042;
        Laid l;
        llc_pdu_layout(&j, &kCtx, &l.pdu);
        EXPECT_EQ(l.pdu.header[0], 0x23);
        EXPECT_EQ(llc_hdr_response_code(l.pdu.header), LLC_RESP_ACK);
        EXPECT_EQ(llc_hdr_response_ns(l.pdu.header), 3);
        EXPECT_EQ(llc_hdr_llid(l.pdu.header), 0x42u);
        EXPECT_EQ(l.pdu.header[6] & 0x80, 0);
        EXPECT_EQ(u32{l.pdu.header[7]} << 16 | u32{l.pdu.header[8]} << 8 | l.pdu.header[9], 0x2718u);
        expect_crcs(l.pdu);
    }
}

TEST_F(LlcPdu, ConfirmedBlocksCarrySerialNumbersAndTheSequenceRestartsOnSyn) {
    llc_pdu_restart_sequence();
    const std::vector<u16> w = octets(40);  // 44 octets: 3 blocks
    LlcTxJob syn = job_of(LLC_PDU_CONFIRMED, LLC_SAP_SNDCP, w);
    Laid a;
    llc_pdu_layout(&syn, &kCtx, &a.pdu);
    EXPECT_EQ(a.pdu.blocks, 3);
    EXPECT_EQ(a.pdu.header[0], 0x56);
    EXPECT_EQ(llc_hdr_syn(a.pdu.header), 1);
    EXPECT_EQ(llc_hdr_ns(a.pdu.header), 0);
    EXPECT_EQ(llc_hdr_fsnf(a.pdu.header), LLC_FSNF_UNFRAGMENTED);
    expect_crcs(a.pdu);

    LlcTxJob next = job_of(LLC_PDU_CONFIRMED, 4, w);
    next.fsnf = 9;
    Laid b;
    llc_pdu_layout(&next, &kCtx, &b.pdu);
    EXPECT_EQ(llc_hdr_syn(b.pdu.header), 0);
    EXPECT_EQ(llc_hdr_ns(b.pdu.header), 1);
    EXPECT_EQ(llc_hdr_fsnf(b.pdu.header), 9);
    EXPECT_EQ(llc_fsnf_class(9), 3u);
    expect_crcs(b.pdu);
}

TEST_F(LlcPdu, ReceiveSideClassAndMfidFilter) {
    const u8 unconfirmed[1] = {0x15};
    EXPECT_EQ(llc_hdr_format_class(unconfirmed, 0), 0u);
    EXPECT_EQ(llc_hdr_format_class(unconfirmed, 1), 1u) << "the monitor forces bit 5";
    const u8 confirmed[1] = {0x76};
    EXPECT_EQ(llc_hdr_format_class(confirmed, 0), 2u);
    const u8 response[1] = {0x03};
    EXPECT_EQ(llc_hdr_format_class(response, 1), 3u);
    EXPECT_TRUE(llc_mfid_passes(0, 4));
    EXPECT_TRUE(llc_mfid_passes(MAKER_MFID, 4));
    EXPECT_TRUE(llc_mfid_passes(LLC_MFID_REGISTRATION, LLC_SAP_REGISTRATION));
    EXPECT_FALSE(llc_mfid_passes(LLC_MFID_REGISTRATION, 4));
    EXPECT_FALSE(llc_mfid_passes(0x90 + 1, 4));
}

}  // namespace
