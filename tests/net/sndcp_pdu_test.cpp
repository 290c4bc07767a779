// SNDCP PDUs: the activation request and deactivation request as fixed bytes, the user-data
// header added and stripped, the parsers of what the network sends (whole, optional tails,
// short and foreign PDUs), what makes an accept invalid, and the value tables.
#include <cstring>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "net/sndcp_pdu.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using Bytes = std::vector<u8>;

Bytes take(ByteBuffer *b) {
    Bytes out(bbuf_unread(b));
    bbuf_read(b, out.data(), static_cast<u16>(out.size()));
    bbuf_free(b);
    return out;
}

SndcpActivationRequest request(u32 version, u32 nat) {
    SndcpActivationRequest r{};
    r.version = version;
    r.nsapi = 1;
    r.nat = nat;
    r.ip_addr = 0x0A000001;
    r.dsut = SNDCP_DSUT_RADIO;
    r.mdpco = 1 | SNDCP_MDPCO_SCANNING;
    return r;
}

class SndcpPduTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
};

TEST_F(SndcpPduTest, ActivationRequestLayouts) {
    const SndcpActivationRequest v1 = request(1, SNDCP_NAT_IPV4_STATIC);
    EXPECT_EQ(take(sndcp_build_activation_request(&v1)),
              (Bytes{0x01, 0x10, 10, 0, 0, 1, 0x10, 0x00, 0x00, 0x09}));

    // Version 2 without APN and PCO ends in two zero lengths; a dynamic address goes out as 0.
    const SndcpActivationRequest v2 = request(2, SNDCP_NAT_IPV4_DYNAMIC);
    EXPECT_EQ(take(sndcp_build_activation_request(&v2)),
              (Bytes{0x02, 0x11, 0, 0, 0, 0, 0x10, 0x00, 0x00, 0x09, 0, 0}));

    SndcpActivationRequest full = request(2, SNDCP_NAT_IPV4_STATIC);
    const u8 apn[] = {'a', 'b'};
    const u8 pco[] = {0xAA};
    full.apn_len = 2;
    full.apn = apn;
    full.pco_len = 1;
    full.pco = pco;
    full.iphc = 1;
    full.tcpss = 3;
    full.udpss = 4;
    EXPECT_EQ(take(sndcp_build_activation_request(&full)),
              (Bytes{0x02, 0x10, 10, 0, 0, 1, 0x10, 0x01, 0x34, 0x09, 2, 'a', 'b', 1, 0xAA}));

    // A length without octets announces nothing: the PDU holds no octet it does not describe.
    SndcpActivationRequest lengths_only = request(2, SNDCP_NAT_IPV4_STATIC);
    lengths_only.apn_len = 5;
    lengths_only.pco_len = 3;
    EXPECT_EQ(take(sndcp_build_activation_request(&lengths_only)).size(), 12u);
}

TEST_F(SndcpPduTest, DeactivationAndDataHeader) {
    const SndcpDeactivation d{3, SNDCP_DEACT_THIS};
    EXPECT_EQ(take(sndcp_build_deactivation_request(&d)), (Bytes{0x23, 0x01}));

    // Unconfirmed data never carries the header compression; confirmed data does.
    struct Case {
        u32 delivery;
        Bytes header;
    };
    for (const Case &c : {Case{SNDCP_DELIVERY_UNCONFIRMED, {0x42, 0x00}},
                          Case{SNDCP_DELIVERY_CONFIRMED, {0x52, 0x10}}}) {
        u8 *octets = static_cast<u8 *>(mem_alloc(2));
        octets[0] = 0x45;
        octets[1] = 0x4A;
        ByteBuffer *b = bbuf_create_full(octets, 2, BBUF_OWNED);
        const SndcpDataHeader h{c.delivery, 2, 1, 0};
        ASSERT_EQ(sndcp_add_data_header(&h, b), 1);
        Bytes all(4);
        ASSERT_EQ(bbuf_peek(b, 0, all.data(), 4), 4);
        EXPECT_EQ(Bytes(all.begin(), all.begin() + 2), c.header);
        sndcp_strip_data_header(b);
        EXPECT_EQ(take(b), (Bytes{0x45, 0x4A}));
    }
}

TEST_F(SndcpPduTest, AcceptParsing) {
    const Bytes fixed{0x01, 0x3B, 0x2E, 10, 0, 0, 1, 0x01, 0x00, 0x40, 0x01, 0x12, 0x34};
    SndcpActivationAccept a{};
    ASSERT_EQ(sndcp_parse_accept(fixed.data(), 13, &a), SNDCP_PARSE_OK);
    EXPECT_EQ(a.nsapi, 1u);
    EXPECT_EQ(a.pdupm, 3u);
    EXPECT_EQ(a.ready_code, 11u);
    EXPECT_EQ(a.standby_code, 2u);
    EXPECT_EQ(a.nat, 14u);
    EXPECT_EQ(a.ip_addr, 0x0A000001u);
    EXPECT_EQ(a.iphc, 1u);
    EXPECT_EQ(a.mtu_code, 4u);
    EXPECT_EQ(a.udpc, 0u);
    EXPECT_EQ(a.mdpco, 1u);
    EXPECT_EQ(a.dac, 0x1234);
    EXPECT_EQ(a.apn, nullptr);
    EXPECT_EQ(a.pco, nullptr);
    const SndcpAcceptedParams p = sndcp_accept_params(&a);
    EXPECT_EQ(p.mtu_octets, 1500);
    EXPECT_EQ(p.header_compression, 1u);

    struct Case {
        Bytes tail;
        u32 result;
        u8 apn_len;
        u8 pco_len;
    };
    const Case cases[] = {
        {{2, 'x', 'y'}, SNDCP_PARSE_OK, 2, 0},  // the PCO length is missing: none
        {{2, 'x', 'y', 1, 0xEE}, SNDCP_PARSE_OK, 2, 1}, {{0, 2, 0xEE, 0xFF}, SNDCP_PARSE_OK, 0, 2},
        {{3, 'x', 'y'}, SNDCP_PARSE_SHORT, 0, 0},      // the APN runs past the end
        {{1, 'x', 2, 0xEE}, SNDCP_PARSE_SHORT, 1, 0},  // the PCO runs past the end
    };
    for (const Case &c : cases) {
        Bytes pdu = fixed;
        pdu.insert(pdu.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(sndcp_parse_accept(pdu.data(), static_cast<u32>(pdu.size()), &a), c.result);
        if (c.result == SNDCP_PARSE_OK) {
            EXPECT_EQ(a.apn_len, c.apn_len);
            EXPECT_EQ(a.pco_len, c.pco_len);
            if (c.apn_len != 0) {
                EXPECT_EQ(a.apn, pdu.data() + 14);
            }
            if (c.pco_len != 0) {
                EXPECT_EQ(a.pco[0], 0xEE);
            }
        }
    }
    EXPECT_EQ(sndcp_parse_accept(fixed.data(), 12, &a), SNDCP_PARSE_SHORT);
    EXPECT_EQ(sndcp_parse_accept(fixed.data(), 0, &a), SNDCP_PARSE_TYPE);
    const u8 other[13] = {0x31};
    EXPECT_EQ(sndcp_parse_accept(other, 13, &a), SNDCP_PARSE_TYPE);
}

TEST_F(SndcpPduTest, OtherReceivedPdus) {
    const u8 cmd[] = {0x12, 0x31, 2, 'n', 'e', 192, 168, 0, 9};
    SndcpActivationCmd c{};
    ASSERT_EQ(sndcp_parse_activation_cmd(cmd, sizeof cmd, &c), SNDCP_PARSE_OK);
    EXPECT_EQ(c.version, 2u);
    EXPECT_EQ(c.nsapi, 3u);
    EXPECT_EQ(c.nat, 1u);
    EXPECT_EQ(c.apn_len, 2);
    EXPECT_EQ(c.ip_addr, 0xC0A80009u);
    EXPECT_EQ(sndcp_parse_activation_cmd(cmd, sizeof cmd - 1, &c), SNDCP_PARSE_SHORT);
    EXPECT_EQ(sndcp_parse_activation_cmd(cmd, 2, &c), SNDCP_PARSE_SHORT);

    const u8 deact[] = {0x25, 0x00};
    SndcpDeactivation d{};
    ASSERT_EQ(sndcp_parse_deactivation(deact, 2, &d), SNDCP_PARSE_OK);
    EXPECT_EQ(d.nsapi, 5u);
    EXPECT_EQ(d.type, SNDCP_DEACT_ALL);
    EXPECT_EQ(sndcp_parse_deactivation(deact, 1, &d), SNDCP_PARSE_SHORT);

    const u8 reject[] = {0x34, 11};
    SndcpReject r{};
    ASSERT_EQ(sndcp_parse_reject(reject, 2, &r), SNDCP_PARSE_OK);
    EXPECT_EQ(r.nsapi, 4u);
    EXPECT_EQ(r.reason, 11u);

    const u8 udata[] = {0x47, 0x10, 0x45};
    SndcpDataHeader h{};
    ASSERT_EQ(sndcp_parse_data_header(udata, 3, &h), SNDCP_PARSE_OK);
    EXPECT_EQ(h.delivery, SNDCP_DELIVERY_UNCONFIRMED);
    EXPECT_EQ(h.nsapi, 7u);
    EXPECT_EQ(h.pcomp, 1u);
    EXPECT_EQ(sndcp_parse_data_header(udata, 1, &h), SNDCP_PARSE_SHORT);
    const u8 cdata[] = {0x51, 0x00};
    ASSERT_EQ(sndcp_parse_data_header(cdata, 2, &h), SNDCP_PARSE_OK);
    EXPECT_EQ(h.delivery, SNDCP_DELIVERY_CONFIRMED);

    // Types 6-15 are no PDU the network sends.
    for (u8 type = 6; type < 16; ++type) {
        const u8 pdu[] = {static_cast<u8>(type << 4), 0};
        EXPECT_EQ(sndcp_pdu_type(pdu, 2), type);
        EXPECT_EQ(sndcp_parse_data_header(pdu, 2, &h), SNDCP_PARSE_TYPE);
    }
    EXPECT_EQ(sndcp_pdu_type(nullptr, 0), SNDCP_PDU_TYPES);
}

TEST_F(SndcpPduTest, AcceptFaults) {
    struct Case {
        u32 iphc, udpc, mtu, faults;
    };
    const Case cases[] = {
        {0, 0, 1, 0},
        {3, 0, 4, 0},
        {2, 0, 4, SNDCP_ACCEPT_BAD_IPHC},
        {0, 1, 4, SNDCP_ACCEPT_BAD_UDPC},
        {0, 0, 0, SNDCP_ACCEPT_BAD_MTU},
        {0, 0, 5, SNDCP_ACCEPT_BAD_MTU},
        {4, 2, 15, SNDCP_ACCEPT_BAD_IPHC | SNDCP_ACCEPT_BAD_UDPC | SNDCP_ACCEPT_BAD_MTU},
    };
    for (const Case &c : cases) {
        SndcpActivationAccept a{};
        a.iphc = c.iphc;
        a.udpc = c.udpc;
        a.mtu_code = c.mtu;
        EXPECT_EQ(sndcp_accept_faults(&a), c.faults) << c.iphc << " " << c.udpc << " " << c.mtu;
    }
}

TEST_F(SndcpPduTest, ValueTables) {
    const u16 mtu[] = {0, 296, 510, 1020, 1500, 0};
    for (u32 code = 0; code < 6; ++code) {
        EXPECT_EQ(sndcp_mtu_octets(code), mtu[code]);
    }
    EXPECT_TRUE(evlog_test_seen(SNDCP_EVLOG_MTU_CODE));

    bool valid = false;
    EXPECT_EQ(sndcp_ready_code_ms(1, &valid), 1000u);
    EXPECT_TRUE(valid);
    EXPECT_EQ(sndcp_ready_code_ms(14, &valid), 300'000u);
    EXPECT_EQ(sndcp_standby_code_ms(3, &valid), 60'000u);
    EXPECT_EQ(sndcp_standby_code_ms(14, &valid), 259'200'000u);
    EXPECT_EQ(sndcp_standby_code_ms(15, &valid), SNDCP_TIMER_INDEFINITE);
    EXPECT_TRUE(valid);
    EXPECT_EQ(sndcp_ready_code_ms(0, &valid), SNDCP_TIMER_INDEFINITE);
    EXPECT_FALSE(valid);
    EXPECT_EQ(sndcp_standby_code_ms(16, &valid), SNDCP_TIMER_INDEFINITE);
    EXPECT_FALSE(valid);

    EXPECT_STREQ(sndcp_value_name(SndcpField::NAT, 15), "NO_ADDRESS");
    EXPECT_EQ(sndcp_value_name(SndcpField::NAT, 2), nullptr);
    EXPECT_STREQ(sndcp_value_name(SndcpField::IPHC, 7), "RFC1144");
    EXPECT_EQ(sndcp_value_name(SndcpField::IPHC, 2), nullptr);
    EXPECT_STREQ(sndcp_value_name(SndcpField::MDPCO, 11), "PPP/Scanning");
    EXPECT_EQ(sndcp_value_name(SndcpField::MDPCO, 4), nullptr);
    EXPECT_STREQ(sndcp_value_name(SndcpField::STANDBY, 14), "72hrs");
    EXPECT_STREQ(sndcp_value_name(SndcpField::REJECT_REASON, 12),
                 "IPV4_DYNAMIC_ADDRESS_NOT_SUPPORTED");
    EXPECT_EQ(sndcp_value_name(SndcpField::REJECT_REASON, 13), nullptr);
}

}  // namespace
