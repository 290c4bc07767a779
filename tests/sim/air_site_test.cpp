// The trunked sites' control channels in the air: the broadcast cycle read back with the field
// layouts of the signalling blocks (independently of the firmware's decoder), the control
// channel's frequency from its identifier, the pace of the stream, silence and loss.
#include "sim/air/site.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/hw/dsp/dsp_model.h"
#include "sim/air/air.h"
#include "air_oracle.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

using namespace sim::air;

u32 bits(const AirTsbk &t, u32 first, u32 n) {
    u64 v = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 b = first + i;
        v = v << 1 | ((t[b / 8] >> (7 - b % 8)) & 1u);
    }
    return static_cast<u32>(v);
}

AirSite site_a() {
    AirSite s;
    s.system_id = 0x2A1;
    s.wacn = 0xBEE07;
    s.rfss = 3;
    s.site = 9;
    s.nac = 0x2A5;
    s.iden = 2;
    s.base_hz = 851'006'250;
    s.spacing_hz = 6'250;
    s.channel = 0x1F;
    return s;
}

TEST(AirSiteCycle, TheCycleCarriesTheSiteAndItsChannelIdentifier) {
    AirSite b = site_a();
    b.rfss = 4;
    b.site = 2;
    b.channel = 0x40;
    b.connected = false;
    const std::vector<AirSite> all = {site_a(), b};
    const std::vector<AirTsbk> c = site_cycle(all, 0);
    ASSERT_EQ(c.size() % 3, 0u) << "whole TSDUs";
    std::vector<u8> ops;
    for (const AirTsbk &t : c) {
        ops.push_back(t[0] & 0x3F);
        EXPECT_EQ(air_crc16(std::span<const u8>(t.data(), 10)), (t[10] << 8) | t[11]);
    }
    EXPECT_EQ(std::vector<u8>(ops.begin(), ops.begin() + 6),
              (std::vector<u8>{OP_NET_STS_BCST, OP_IDEN_UP, OP_RFSS_STS_BCST, OP_SYS_SRV_BCST,
                               OP_ADJ_STS_BCST, OP_SCCB}));
    const AirTsbk &net = c[0];
    EXPECT_EQ(bits(net, 24, 20), 0xBEE07u);
    EXPECT_EQ(bits(net, 44, 12), 0x2A1u);
    EXPECT_EQ(bits(net, 56, 16), 0x201Fu) << "identifier 2, channel 0x1F";
    const AirTsbk &iden = c[1];
    EXPECT_EQ(bits(iden, 16, 4), 2u);
    EXPECT_EQ(bits(iden, 38, 10) * 125, 6'250u);
    EXPECT_EQ(bits(iden, 48, 32) * 5, 851'006'250u);
    EXPECT_EQ(bits(iden, 29, 9), 45'000'000u / 250'000) << "negative offset: sign bit clear";
    // The control channel the radio must tune: base + number x spacing.
    EXPECT_EQ(site_cc_hz(site_a()), 851'006'250u + 0x1F * 6'250u);
    const AirTsbk &rfss = c[2];
    EXPECT_EQ(bits(rfss, 27, 1), 1u) << "network connection";
    EXPECT_EQ(bits(rfss, 28, 12), 0x2A1u);
    EXPECT_EQ(rfss[5], 3u);
    EXPECT_EQ(rfss[6], 9u);
    EXPECT_EQ(c[3][2], 0u) << "the registration period: four hours, no steps";
    const AirTsbk &adj = c[4];
    EXPECT_EQ(adj[5], 4u);
    EXPECT_EQ(adj[6], 2u);
    EXPECT_EQ(bits(adj, 26, 2), 0b10u) << "valid, no network connection";
    EXPECT_EQ(bits(adj, 56, 16), 0x2040u);

    AirSite vu = site_a();
    vu.vu_iden = true;
    const AirTsbk iden_vu = site_cycle({vu}, 0)[1];
    EXPECT_EQ(iden_vu[0] & 0x3F, OP_IDEN_UP_VU);
    EXPECT_EQ(bits(iden_vu, 24, 14), 45'000'000u / 6'250) << "offset in spacings, sign clear";

    AirSite periodic = site_a();
    periodic.registration_period = 9;
    EXPECT_EQ(site_cycle({periodic}, 0)[3][2], 9u) << "SYS_SRV_BCST's first octet";
}

class AirSiteTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        ASSERT_EQ(start_dsp(), 1);
        std::string error;
        ASSERT_TRUE(load("", &error)) << error;
        attach();
    }
    void TearDown() override {
        dsp_model_set_rx_frequency(0);
        detach();
        DspTest::TearDown();
    }
};

TEST_F(AirSiteTest, ASiteStreamsFortyBlocksASecondUntilSilenced) {
    std::string error;
    ASSERT_TRUE(command("site add sys 0x2A1 wacn 0xBEE07 rfss 3 site 9 nac 0x2A5 iden 2 "
                        "base 851.00625 spacing 6250 ch 31 rssi -650", &error)) << error;
    ASSERT_EQ(sites().size(), 1u);
    EXPECT_EQ(sites()[0].base_hz, 851'006'250u) << "the fraction's leading zeros are decimal";
    const u32 hz = site_cc_hz(sites()[0]);
    set_tuned_override(hz);
    dsp_model_set_rx_frequency(hz);  // no synthesizer here: the DSP measures where the air is tuned
    kernel_advance_ms(1000);
    const u64 first_second = site_tsbks_sent(0);
    EXPECT_GE(first_second, 36u);
    EXPECT_LE(first_second, 42u);
    EXPECT_EQ(dsp_model_level_now(), -650);

    ASSERT_TRUE(command("site silence 0 on", &error)) << error;
    kernel_advance_ms(500);
    const u64 at_silence = site_tsbks_sent(0);
    kernel_advance_ms(1000);
    EXPECT_EQ(site_tsbks_sent(0), at_silence) << "nothing while silent";
    EXPECT_EQ(dsp_model_level_now(), DSP_MODEL_NOISE_FLOOR) << "and no carrier";

    ASSERT_TRUE(command("site silence 0 off", &error)) << error;
    ASSERT_TRUE(command("site loss 0 2", &error)) << error;
    kernel_advance_ms(1000);
    const u64 lossy = site_tsbks_sent(0) - at_silence;
    EXPECT_GE(lossy, 18u);
    EXPECT_LE(lossy, 21u) << "every second TSDU dropped";
}

TEST_F(AirSiteTest, BadSiteLinesAreRefused) {
    for (const char *line : {"site", "site add spacing 100", "site add base 851.000001",
                             "site add sys", "site silence x on", "site silence 0 maybe",
                             "site add colour 3", "site loc 0 maybe", "site dereg 0",
                             "site reason 0 256", "site reg 0 accept id 5 more",
                             "site call", "site call 0 tg 70000", "site call 0 end never",
                             "site call 0 src", "site period 0 256"}) {
        EXPECT_NE(check_command(line), "") << line;
    }
    EXPECT_EQ(check_command("site add ch 3 rssi -900 vu"), "");
    for (const char *line : {"site loc 0 denyrsp", "site dereg 0 ack", "site aff 0 queue",
                             "site reason 0 0x10", "site reg 0 refuse id 48879", "site period 0 255",
                             "site call 0 tg 1 src 0x7001 ms 1500 end silence emergency"}) {
        EXPECT_EQ(check_command(line), "") << line;
    }
}

// Each inbound request the site knows, answered by its own response or, when told, by an
// acknowledge, a queued response or a denial for the request's service; read back with the
// blocks' field layouts.
TEST(AirSiteAnswers, EachRequestGetsItsResponseOrTheAnswerTheSiteIsToldToGive) {
    const AirSite site = site_a();
    constexpr u32 kUnit = 0x001234;
    const std::vector<u8> u_reg{0xAC, 0, 0x40, 0xBE, 0xE0, 0x72, 0xA1, 0x00, 0x12, 0x34};
    const std::vector<u8> grp_aff{0xA8, 0, 0, 0x02, 0xA1, 0x01, 0x01, 0x00, 0x12, 0x34};
    const std::vector<u8> loc_reg{0xAD, 0, 0x40, 0, 1, 0x01, 0x01, 0x00, 0x12, 0x34};
    const std::vector<u8> de_reg{0xAB, 0, 0, 0xBE, 0xE0, 0x72, 0xA1, 0x00, 0x12, 0x34};
    struct Case {
        const char *name;
        const std::vector<u8> *request;
        AirAnswer answer;
        u8 opcode;  // 0: none
    } cases[] = {
        {"U_REG accept", &u_reg, AirAnswer::ACCEPT, 0x2C},
        {"GRP_AFF refuse", &grp_aff, AirAnswer::REFUSE, 0x28},
        {"LOC_REG deny", &loc_reg, AirAnswer::DENY, 0x2B},
        {"U_DE_REG accept", &de_reg, AirAnswer::ACCEPT, 0x2F},
        {"U_REG ack", &u_reg, AirAnswer::ACK, 0x20},
        {"GRP_AFF queue", &grp_aff, AirAnswer::QUEUE, 0x21},
        {"LOC_REG denyrsp", &loc_reg, AirAnswer::DENY_RSP, 0x27},
        {"U_DE_REG mute", &de_reg, AirAnswer::MUTE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AirSiteAnswers answers;
        answers.reg = answers.aff = answers.loc = answers.dereg = c.answer;
        answers.reason = 0x30;
        AirTsbk t{};
        ASSERT_EQ(site_answer_for(site, answers, *c.request, &t), c.opcode != 0);
        if (c.opcode == 0) {
            continue;
        }
        EXPECT_EQ(bits(t, 2, 6), c.opcode);
        EXPECT_EQ(bits(t, 8, 8), 0u);       // standard MFID
        EXPECT_EQ(bits(t, 56, 24), kUnit);  // addressed to the requesting unit
        const u8 service = (*c.request)[0] & 0x3F;
        switch (c.opcode) {
        case 0x20:
        case 0x21:
        case 0x27:
            EXPECT_EQ(bits(t, 18, 6), service);
            EXPECT_EQ(bits(t, 16, 1), 0u);  // no additional information
            if (c.opcode != 0x20) {
                EXPECT_EQ(bits(t, 24, 8), 0x30u);
            }
            break;
        case 0x2B:
            EXPECT_EQ(bits(t, 22, 2), 2u);  // deny
            EXPECT_EQ(bits(t, 24, 16), 0x0101u);
            EXPECT_EQ(bits(t, 40, 8), site.rfss);
            EXPECT_EQ(bits(t, 48, 8), site.site);
            break;
        case 0x2F:
            EXPECT_EQ(bits(t, 24, 20), site.wacn);
            EXPECT_EQ(bits(t, 44, 12), site.system_id);
            break;
        case 0x28: EXPECT_EQ(bits(t, 22, 2), 3u); break;
        default: EXPECT_EQ(bits(t, 18, 2), 0u); break;
        }
    }
}

// A group voice request is answered by a channel grant of the site's traffic channel for the
// requested talkgroup with the requesting unit as source; the traffic channel carries the call
// (HDU, LDU1 with the group's link control, LDU2) and one of three ends.
TEST(AirSiteTraffic, AGroupVoiceRequestIsGrantedAndACallEndsAsTold) {
    AirSite site = site_a();
    site.traffic_channel = 0x123;
    EXPECT_EQ(site_traffic_hz(site), 851'006'250u + 0x123u * 6'250u);
    const std::vector<u8> grp_v_req{0x80, 0, 0x80, 0, 0, 0x00, 0x07, 0x00, 0x12, 0x34};
    AirTsbk t{};
    ASSERT_TRUE(site_answer_for(site, AirSiteAnswers{}, grp_v_req, &t));
    EXPECT_EQ(bits(t, 2, 6), OP_GRP_V_CH_GRANT);
    EXPECT_EQ(bits(t, 16, 8), 0x80u);             // the emergency option carried over
    EXPECT_EQ(bits(t, 24, 4), site.iden);         // the traffic channel
    EXPECT_EQ(bits(t, 28, 12), 0x123u);
    EXPECT_EQ(bits(t, 40, 16), 7u);               // the talkgroup
    EXPECT_EQ(bits(t, 56, 24), 0x001234u);        // the requesting unit as source
    struct Case {
        AirCallEnd end;
        u16 last_duid;  // 0: no end unit
    } cases[] = {{AirCallEnd::TDULC, DSP_DUID_TDULC}, {AirCallEnd::TDU, DSP_DUID_TDU},
                 {AirCallEnd::SILENCE, 0}};
    for (const Case &c : cases) {
        AirSiteCall call;
        call.talkgroup = 7;
        call.source = 0x7001;
        call.duration_ms = 720;
        call.end = c.end;
        const std::vector<AirUnit> units = site_call_units(site, call);
        ASSERT_GE(units.size(), 5u);
        EXPECT_EQ(units[0].duid, DSP_DUID_HDU);
        EXPECT_EQ(units[1].duid, DSP_DUID_LDU1);
        EXPECT_EQ(units[2].duid, DSP_DUID_LDU2);
        // LDU1's link control: LCO 0, talkgroup at octets 4-5, source at 6-8.
        const auto &lc = units[1].blocks[0].octets;
        EXPECT_EQ(lc[0] & 0x3F, 0);
        EXPECT_EQ((lc[4] << 8) | lc[5], 7);
        EXPECT_EQ((lc[6] << 16) | (lc[7] << 8) | lc[8], 0x7001);
        if (c.last_duid == 0) {
            EXPECT_TRUE(units.back().duid == DSP_DUID_LDU1 || units.back().duid == DSP_DUID_LDU2);
        } else {
            EXPECT_EQ(units.back().duid, c.last_duid);
        }
        if (c.end == AirCallEnd::TDULC) {
            const auto &term = units.back().blocks[0].octets;
            EXPECT_EQ(term[0] & 0x3F, 15);  // call termination, all units
            EXPECT_EQ((term[6] << 16) | (term[7] << 8) | term[8], 0xFFFFFF);
        }
    }
}

}  // namespace

// The supplementary requests: an emergency alarm is acknowledged for service 0x27 or, when the
// site is told, not at all (so the radio's repeats show); a call alert request is acknowledged
// naming the called unit; the radio's unit acknowledge is only logged; the site's own page.
TEST(AirSiteAnswers, AlarmAndCallAlertRequestsAndTheSitesOwnPage) {
    const AirSite site = site_a();
    const std::vector<u8> alarm{0xA7, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x03, 0xE9};
    const std::vector<u8> page{0x9F, 0, 0, 0, 0x00, 0x07, 0xD2, 0x00, 0x03, 0xE9};
    const std::vector<u8> ack_u{0xA0, 0, 0x1F, 0, 0x00, 0x07, 0xD2, 0x00, 0x03, 0xE9};
    AirSiteAnswers answers;
    AirTsbk t{};
    ASSERT_TRUE(site_answer_for(site, answers, alarm, &t));
    EXPECT_EQ(bits(t, 2, 6), 0x20u);
    EXPECT_EQ(bits(t, 18, 6), 0x27u);
    EXPECT_EQ(bits(t, 56, 24), 1001u);
    ASSERT_TRUE(site_answer_for(site, answers, page, &t));
    EXPECT_EQ(bits(t, 2, 6), 0x20u);
    EXPECT_EQ(bits(t, 16, 2), 2u);  // AIV 1, EX 0: the additional information is a unit
    EXPECT_EQ(bits(t, 18, 6), 0x1Fu);
    EXPECT_EQ(bits(t, 24, 32), 2002u);
    EXPECT_EQ(bits(t, 56, 24), 1001u);
    EXPECT_FALSE(site_answer_for(site, answers, ack_u, &t));
    answers.alarm = AirAnswer::MUTE;
    EXPECT_FALSE(site_answer_for(site, answers, alarm, &t));
    answers.page = AirAnswer::DENY_RSP;
    ASSERT_TRUE(site_answer_for(site, answers, page, &t));
    EXPECT_EQ(bits(t, 2, 6), 0x27u);
    EXPECT_EQ(bits(t, 18, 6), 0x1Fu);

    const AirTsbk alert = site_call_alert_tsbk(2002, 1001);
    EXPECT_EQ(bits(alert, 2, 6), 0x1Fu);
    EXPECT_EQ(bits(alert, 32, 24), 1001u);  // the paged unit
    EXPECT_EQ(bits(alert, 56, 24), 2002u);  // the caller
    for (const char *line : {"site alarm 0 accept", "site page 0 fail", "site alert 0 1",
                             "site alert 0 1 0x1000000"}) {
        EXPECT_NE(check_command(line), "") << line;
    }
    for (const char *line : {"site alarm 0 mute", "site page 0 denyrsp", "site alert 0 2002 1001"}) {
        EXPECT_EQ(check_command(line), "") << line;
    }
}

// A site told so answers a group voice request with a queued response or a denial for service
// 0x00 and the site's reason, or not at all.
TEST(AirSiteAnswers, AGroupVoiceRequestIsQueuedDeniedOrLeftUnansweredWhenTold) {
    const AirSite site = site_a();
    const std::vector<u8> grp_v_req{0x80, 0, 0x00, 0, 0, 0x00, 0x07, 0x00, 0x03, 0xE9};
    struct Case {
        AirAnswer answer;
        u8 opcode;  // 0: none
    } cases[] = {{AirAnswer::QUEUE, 0x21}, {AirAnswer::DENY_RSP, 0x27}, {AirAnswer::MUTE, 0}};
    for (const Case &c : cases) {
        AirSiteAnswers answers;
        answers.voice = c.answer;
        answers.reason = 0x40;
        AirTsbk t{};
        ASSERT_EQ(site_answer_for(site, answers, grp_v_req, &t), c.opcode != 0) << c.opcode;
        if (c.opcode == 0) {
            continue;
        }
        EXPECT_EQ(bits(t, 2, 6), c.opcode);
        EXPECT_EQ(bits(t, 18, 6), 0x00u);  // the group voice service
        EXPECT_EQ(bits(t, 24, 8), 0x40u);  // the site's reason
        EXPECT_EQ(bits(t, 56, 24), 1001u);
    }
    for (const char *line : {"site voice 0 ack", "site voice 0 fail"}) {
        EXPECT_NE(check_command(line), "") << line;
    }
    for (const char *line : {"site voice 0 queue", "site voice 0 accept", "site voice 0 mute"}) {
        EXPECT_EQ(check_command(line), "") << line;
    }
}

namespace {

// The radio's inbound block: opcode, MFID 0, octets 2..9, two CRC octets (not checked here).
std::vector<u8> inbound(u8 opcode, u8 o2, u8 o3, u32 a24, u32 b24) {
    return {static_cast<u8>(0x80 | opcode), 0, o2, o3,
            static_cast<u8>(a24 >> 16), static_cast<u8>(a24 >> 8), static_cast<u8>(a24),
            static_cast<u8>(b24 >> 16), static_cast<u8>(b24 >> 8), static_cast<u8>(b24), 0, 0};
}

std::vector<std::string> lines_with(const std::string &needle) {
    std::vector<std::string> out;
    for (const std::string &l : log_lines()) {
        if (l.find(needle) != std::string::npos) {
            out.push_back(l);
        }
    }
    return out;
}

}  // namespace

TEST_F(AirSiteTest, AUnitCallPagesTheCalledUnitWhoseScriptDecidesTheGrant) {
    std::string error;
    ASSERT_TRUE(command("site add sys 0x123 wacn 0xBEE00 ch 5", &error)) << error;
    const u32 uplink = static_cast<u32>(static_cast<s64>(site_cc_hz(sites()[0])) + sites()[0].tx_offset_hz);
    ASSERT_TRUE(command("site peer 0x4444 deny 50", &error)) << error;
    ASSERT_TRUE(command("site peer 0x5555 silent", &error)) << error;
    EXPECT_FALSE(command("site peer 0x5555 maybe", &error));
    // A unit without a script proceeds: paged, then granted with both ids.
    site_on_inbound(uplink, inbound(OP_UU_V_REQ, 0, 0, 0x3333, 0x1234), khw_now_ns());
    EXPECT_EQ(lines_with("UU_V_REQ opts=00 target=13107 unit=4660").size(), 1u);
    EXPECT_EQ(lines_with("UU_ANS_REQ opts=00 target=13107 src=4660").size(), 1u);
    EXPECT_EQ(lines_with("unit 13107 > UU_ANS_RSP answer=20").size(), 1u);
    EXPECT_EQ(lines_with("UU_V_CH_GRANT ch=1019 target=13107 src=4660").size(), 1u);
    // A refusing unit: DENY_RSP for service 0x04; a silent one: nothing after the page.
    site_on_inbound(uplink, inbound(OP_UU_V_REQ, 0, 0, 0x4444, 0x1234), khw_now_ns());
    EXPECT_EQ(lines_with("DENY_RSP svc=04").size(), 1u);
    site_on_inbound(uplink, inbound(OP_UU_V_REQ, 0, 0, 0x5555, 0x1234), khw_now_ns());
    EXPECT_EQ(lines_with("unit 21845 answers nothing").size(), 1u);
    // The radio's own answer to a page: proceed is granted to it, wait is not.
    site_on_inbound(uplink, inbound(OP_UU_ANS_RSP, 0, 0x22, 0x7001, 0x1234), khw_now_ns());
    site_on_inbound(uplink, inbound(OP_UU_ANS_RSP, 0, 0x20, 0x7001, 0x1234), khw_now_ns());
    EXPECT_EQ(lines_with("UU_V_CH_GRANT ch=1019 target=4660 src=28673").size(), 1u);
    // The page the site sends by the scenario's word.
    ASSERT_TRUE(command("site uucall 0 0x7001 0x1234", &error)) << error;
    EXPECT_EQ(lines_with("UU_ANS_REQ opts=00 target=4660 src=28673").size(), 1u);
}

TEST_F(AirSiteTest, TheTelephoneDialRequestIsDecodedWithItsCrcAndAnAnsweredRingIsGranted) {
    std::string error;
    ASSERT_TRUE(command("site add sys 0x123 wacn 0xBEE00 ch 5", &error)) << error;
    const u32 uplink = static_cast<u32>(static_cast<s64>(site_cc_hz(sites()[0])) + sites()[0].tx_offset_hz);
    // The 20-digit dial request with the CRC-32 the oracle computed: two unconfirmed blocks.
    AirDataHeader h;
    h.outbound = false;
    h.sap = AIR_SAP_TRUNKING;
    h.llid = 0x1234;
    const std::array<u8, 12> header = air_data_header(h, 2, 0);
    std::vector<u8> data(kAirOracleDial.body.begin(), kAirOracleDial.body.end());
    for (int shift = 24; shift >= 0; shift -= 8) {
        data.push_back(static_cast<u8>(kAirOracleDial.crc32 >> shift));
    }
    for (bool good : {true, false}) {
        SCOPED_TRACE(good);
        std::vector<u8> body = data;
        if (!good) {
            body[5] ^= 0x01;  // a digit changed on the way: the CRC no longer holds
        }
        AirPacket p;
        ASSERT_TRUE(air_packet_start(header, &p));
        air_packet_add(&p, std::span<const u8>(body.data(), 12));
        air_packet_add(&p, std::span<const u8>(body.data() + 12, 12));
        ASSERT_TRUE(p.complete());
        site_on_packet(uplink, p, khw_now_ns());
    }
    EXPECT_EQ(lines_with("TELE_INT_DIAL_REQ digits=12345678901234567890 unit=4660 crc32 ok").size(), 1u);
    EXPECT_EQ(lines_with("crc32 bad").size(), 1u);
    EXPECT_EQ(lines_with("TELE_INT_CH_GRANT ch=1019 unit=4660").size(), 1u) << "only the good one granted";
    // The site rings the radio; its ringing answer is not granted, its proceed answer is.
    ASSERT_TRUE(command("site phone 0 0x1234 5551234", &error)) << error;
    EXPECT_FALSE(command("site phone 0 0x1234 55512345678", &error)) << "more than ten digits";
    EXPECT_EQ(lines_with("TELE_INT_ANS_REQ digits=5551234 target=4660").size(), 1u);
    site_on_inbound(uplink, inbound(OP_TELE_INT_ANS, 0x04, 0x22, 0, 0x1234), khw_now_ns());
    EXPECT_EQ(lines_with("TELE_INT_CH_GRANT").size(), 1u);
    site_on_inbound(uplink, inbound(OP_TELE_INT_ANS, 0x04, 0x20, 0, 0x1234), khw_now_ns());
    EXPECT_EQ(lines_with("TELE_INT_ANS_RSP opts=04 answer=20 unit=4660").size(), 1u);
    EXPECT_EQ(lines_with("TELE_INT_CH_GRANT ch=1019 unit=4660").size(), 2u);
    // The digits of a dial request's data, and data that is none.
    std::string digits;
    EXPECT_TRUE(site_dial_digits({0x08, 3, 0x04, 0x9A, 0xB0}, &digits));
    EXPECT_EQ(digits, "9*#");
    EXPECT_FALSE(site_dial_digits({0x08, 35, 0x04}, &digits)) << "more than 34 digits";
    EXPECT_FALSE(site_dial_digits({0x08, 4, 0x04, 0x12}, &digits)) << "shorter than its count";
    EXPECT_FALSE(site_dial_digits({0x0A, 1, 0x04, 0x10}, &digits));
}

// The authentication model: the answer a unit's key gives (fixed bytes computed with
// python3-cryptography: key 00..0F, seed 01..0A, challenge 0B..0F) and the command's lines.
// (The booted radio reads the demand and answers it: tests/system/trunk_auth_boot_test.cpp.)
TEST_F(AirSiteTest, TheAuthenticationModelsAnswerAndLines) {
    std::array<u8, 16> key{};
    std::array<u8, 10> seed{};
    std::array<u8, 5> challenge{};
    for (u32 i = 0; i < 16; ++i) {
        key[i] = static_cast<u8>(i);
    }
    for (u32 i = 0; i < 10; ++i) {
        seed[i] = static_cast<u8>(1 + i);
    }
    for (u32 i = 0; i < 5; ++i) {
        challenge[i] = static_cast<u8>(11 + i);
    }
    EXPECT_EQ(site_auth_answer(key, seed, challenge), (std::array<u8, 4>{0x1B, 0xE3, 0x51, 0x72}));

    for (const char *line : {"site auth", "site auth 0", "site auth 0 0011",
                             "site auth 0 000102030405060708090A0B0C0D0E0G",
                             "site auth 0 000102030405060708090A0B0C0D0E0F hold",
                             "site auth 0 off withhold"}) {
        EXPECT_NE(check_command(line), "") << line;
    }
    for (const char *line : {"site auth 0 000102030405060708090a0b0c0d0e0f",
                             "site auth 0 000102030405060708090A0B0C0D0E0F withhold",
                             "site auth 0 off"}) {
        EXPECT_EQ(check_command(line), "") << line;
    }
}

// The status and message services: the radio's status and message updates are acknowledged for
// their service (or as the site is told), and the site's own status update, query, message
// update and extended function carry their fields where the radio's decoder reads them.
TEST(AirSiteAnswers, StatusAndMessageServicesBothWays) {
    const AirSite site = site_a();
    const std::vector<u8> status{0x98, 0, 0x12, 0x34, 0x00, 0x07, 0xD2, 0x00, 0x03, 0xE9};
    const std::vector<u8> message{0x9C, 0, 0x00, 0x2A, 0x00, 0x07, 0xD2, 0x00, 0x03, 0xE9};
    const std::vector<u8> answer{0x99, 0, 0x00, 0x05, 0x00, 0x07, 0xD2, 0x00, 0x03, 0xE9};
    AirSiteAnswers answers;
    AirTsbk t{};
    for (const auto &[request, service] : {std::pair{status, 0x18u}, std::pair{message, 0x1Cu}}) {
        SCOPED_TRACE(service);
        ASSERT_TRUE(site_answer_for(site, answers, request, &t));
        EXPECT_EQ(bits(t, 2, 6), 0x20u);
        EXPECT_EQ(bits(t, 18, 6), service);
        EXPECT_EQ(bits(t, 56, 24), 1001u);
    }
    EXPECT_FALSE(site_answer_for(site, answers, answer, &t)) << "a query's answer is only logged";
    answers.status = AirAnswer::DENY_RSP;
    ASSERT_TRUE(site_answer_for(site, answers, status, &t));
    EXPECT_EQ(bits(t, 2, 6), 0x27u);
    answers.status = AirAnswer::MUTE;
    EXPECT_FALSE(site_answer_for(site, answers, message, &t));

    const AirTsbk update = site_unit_service_tsbk(OP_STS_UPDT, 2002, 1001, 0x0105);
    EXPECT_EQ(bits(update, 2, 6), 0x18u);
    EXPECT_EQ(bits(update, 16, 16), 0x0105u);
    EXPECT_EQ(bits(update, 32, 24), 1001u);
    EXPECT_EQ(bits(update, 56, 24), 2002u);
    const AirTsbk msg = site_unit_service_tsbk(OP_MSG_UPDT, 2002, 1001, 42);
    EXPECT_EQ(bits(msg, 2, 6), 0x1Cu);
    EXPECT_EQ(bits(msg, 16, 16), 42u);
    const AirTsbk fn = site_ext_function_tsbk(1001, 0x007F, 2002);
    EXPECT_EQ(bits(fn, 2, 6), 0x24u);
    EXPECT_EQ(bits(fn, 16, 16), 0x007Fu);
    EXPECT_EQ(bits(fn, 32, 24), 2002u);
    EXPECT_EQ(bits(fn, 56, 24), 1001u);
    for (const char *line : {"site sts 0 2002 1001", "site stsq 0 2002", "site msg 0 2002 1001 70000",
                             "site extfn 0 1001 0x1007F 1", "site status 0 accept"}) {
        EXPECT_NE(check_command(line), "") << line;
    }
    for (const char *line : {"site sts 0 2002 1001 5", "site stsq 0 2002 1001", "site msg 0 2002 1001 42",
                             "site extfn 0 1001 0x7F 2002", "site status 0 mute"}) {
        EXPECT_EQ(check_command(line), "") << line;
    }
}

// A site with a two-slot identifier announces it after its own (IDEN_UP_TDMA: channel type 3,
// the site's base, spacing and offset), and a two-slot call is the slot's signal, MAC_PTT, the
// group voice channel user every 360 ms, MAC_END_PTT, MAC_HANGTIME and the signal's end.
TEST(AirSiteTdma, TheIdentifierAndTheCallsBursts) {
    AirSite s = site_a();
    s.tdma_iden = 3;
    const std::vector<AirTsbk> c = site_cycle({s}, 0);
    ASSERT_GE(c.size(), 3u);
    const AirTsbk &t = c[2];
    EXPECT_EQ(t[0] & 0x3F, OP_IDEN_UP_TDMA);
    EXPECT_EQ(bits(t, 16, 4), 3u) << "identifier";
    EXPECT_EQ(bits(t, 20, 4), 3u) << "two slots";
    EXPECT_EQ(bits(t, 24, 14), 45'000'000u / 6'250) << "offset in spacings, sign clear";
    EXPECT_EQ(bits(t, 38, 10) * 125, 6'250u);
    EXPECT_EQ(bits(t, 48, 32) * 5, 851'006'250u);
    EXPECT_EQ(site_colour_code(s), s.nac & 0xFFF);

    const std::vector<AirTdmaBurst> b = site_tdma_bursts({1, 0x012C, 0x00BEEF, 1000, 0});
    ASSERT_GE(b.size(), 6u);
    EXPECT_TRUE(b.front().signal_change && b.front().present);
    EXPECT_TRUE(b.back().signal_change && !b.back().present);
    EXPECT_EQ(b[1].octets[0] >> 5, MAC_PTT_OPCODE);
    EXPECT_EQ((std::vector<u8>(b[1].octets.begin() + 13, b[1].octets.begin() + 18)),
              (std::vector<u8>{0x00, 0xBE, 0xEF, 0x01, 0x2C}));
    EXPECT_EQ(b[2].octets[0] >> 5, MAC_ACTIVE_OPCODE);
    EXPECT_EQ((std::vector<u8>(b[2].octets.begin() + 1, b[2].octets.begin() + 8)),
              (std::vector<u8>{0x01, 0x00, 0x01, 0x2C, 0x00, 0xBE, 0xEF}));
    EXPECT_EQ(b[b.size() - 3].octets[0] >> 5, MAC_END_PTT_OPCODE);
    EXPECT_EQ(b[b.size() - 2].octets[0] >> 5, MAC_HANGTIME_OPCODE);
    for (size_t i = 1; i < b.size(); ++i) {
        EXPECT_GT(b[i].at_ns, b[i - 1].at_ns);
    }
    EXPECT_TRUE(site_tdma_command({"site", "tdma", "0", "2", "cc", "0x2A5"}, false).empty());
    EXPECT_TRUE(site_tdma_command({"site", "tdmacall", "0", "1", "300", "2002", "2000"}, false).empty());
    EXPECT_FALSE(site_tdma_command({"site", "tdmacall", "0", "2", "300", "2002", "2000"}, false).empty())
        << "slot 2";
    EXPECT_FALSE(site_tdma_command({"site", "tdma", "0", "16"}, false).empty());
}
