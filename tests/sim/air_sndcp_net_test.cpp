// The SNDCP network side of the air: the ActivationAccept and the response packet it sends, read
// back with fixed octets; a packet on a data channel uplink answered as the network is told (the
// confirmed one acknowledged, the request accepted, rejected or left unanswered, user data kept);
// bad lines refused.
#include "sim/air/sndcp_net.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/site.h"
#include "sim/air/site_data.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

using namespace sim::air;

std::vector<std::string> lines_with(const std::string &needle) {
    std::vector<std::string> out;
    for (const std::string &l : log_lines()) {
        if (l.find(needle) != std::string::npos) {
            out.push_back(l);
        }
    }
    return out;
}

// A packet as the air gathers it from the radio's transmission.
AirPacket packet_of(bool confirmed, u8 sap, u32 llid, const std::vector<u8> &data) {
    AirDataHeader h;
    h.confirmed = confirmed;
    h.outbound = false;
    h.sap = sap;
    h.llid = llid;
    h.ns = 3;
    const AirUnit u = air_pdu(0x123, h, data);
    AirPacket p{};
    EXPECT_TRUE(air_packet_start(std::span<const u8>(u.blocks[0].octets.data(), 12), &p));
    for (size_t i = 1; i < u.blocks.size(); ++i) {
        air_packet_add(&p, std::span<const u8>(u.blocks[i].octets.data(), u.blocks[i].length));
    }
    return p;
}

}  // namespace

TEST(AirSndcpNet, TheAcceptAndTheAcknowledgeHaveTheirLayouts) {
    SndcpNetSettings s;
    s.mtu_code = 4;
    s.ready_code = 6;
    s.standby_code = 14;
    s.iphc = 1;
    s.udpc = 0;
    s.dac = 0x1234;
    const std::vector<u8> accept = sndcp_net_accept_pdu(s, 1, 0x0A000001);
    EXPECT_EQ(accept, (std::vector<u8>{0x01, 0x06, 0xE1, 0x0A, 0x00, 0x00, 0x01, 0x01, 0x00, 0x40,
                                       0x00, 0x12, 0x34}));
    const std::array<u8, 12> ack = sndcp_net_ack_header(1001, 5);
    EXPECT_EQ(ack[0], 0x23);  // outbound response packet
    EXPECT_EQ(ack[1], 0x0D);  // ACK, N(R) 5
    EXPECT_EQ((u32{ack[3]} << 16 | u32{ack[4]} << 8 | ack[5]), 1001u);
    EXPECT_EQ(ack[6], 0x80);
    EXPECT_EQ(u32{ack[10]} << 8 | ack[11], air_crc16(std::span<const u8>(ack.data(), 10)));
}

class AirSndcpNetTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        ASSERT_EQ(start_dsp(), 1);
        std::string error;
        ASSERT_TRUE(load("", &error)) << error;
        attach();
        ASSERT_TRUE(command("site add sys 0x123 wacn 0xBEE00 ch 5", &error)) << error;
        const AirSite &s = sites()[0];
        uplink = static_cast<u32>(static_cast<s64>(site_data_hz(s)) + s.tx_offset_hz);
    }
    void TearDown() override {
        detach();
        DspTest::TearDown();
    }
    u32 uplink = 0;
};

TEST_F(AirSndcpNetTest, PacketsOnTheDataChannelAreAnsweredAsTheNetworkIsTold) {
    std::string error;
    const std::vector<u8> request{0x01, 0x10, 0x0A, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01};
    // Elsewhere than a data channel uplink: not the network's.
    EXPECT_FALSE(
        sndcp_net_on_packet(uplink + 100'000, packet_of(true, 6, 1001, request), khw_now_ns()));

    EXPECT_TRUE(sndcp_net_on_packet(uplink, packet_of(true, 6, 1001, request), khw_now_ns()));
    EXPECT_EQ(lines_with("sndcp > ACK ns=3 unit=1001").size(), 1u);
    EXPECT_EQ(lines_with("sndcp < ActivationReq version=1 nsapi=1 nat=0 addr=10.0.0.1").size(), 1u);
    EXPECT_EQ(lines_with("sndcp > ActivationAccept nsapi=1 mtu=4 ready=6 standby=3 addr=10.0.0.1 "
                         "iphc=0 udpc=0 dac=0001 unit=1001 pdu=0106310A000001000040000001")
                  .size(),
              1u);

    ASSERT_TRUE(command("sndcp accept mtu 3 addr 10.1.2.3 iphc 1", &error)) << error;
    sndcp_net_on_packet(uplink, packet_of(false, 6, 1001, request), khw_now_ns());
    EXPECT_EQ(lines_with("sndcp > ACK").size(), 1u) << "an unconfirmed packet is not acknowledged";
    EXPECT_EQ(
        lines_with("ActivationAccept nsapi=1 mtu=3 ready=6 standby=3 addr=10.1.2.3 iphc=1").size(),
        1u);

    ASSERT_TRUE(command("sndcp reject 9", &error)) << error;
    sndcp_net_on_packet(uplink, packet_of(false, 6, 1001, request), khw_now_ns());
    EXPECT_EQ(lines_with("sndcp > ActivationReject nsapi=1 reason=9 unit=1001 pdu=3109").size(),
              1u);
    ASSERT_TRUE(command("sndcp mute", &error)) << error;
    sndcp_net_on_packet(uplink, packet_of(false, 6, 1001, request), khw_now_ns());
    EXPECT_EQ(lines_with("sndcp answers nothing").size(), 1u);

    sndcp_net_on_packet(uplink, packet_of(false, 6, 1001, {0x21, 0x01}), khw_now_ns());
    EXPECT_EQ(lines_with("sndcp < DeactivationReq nsapi=1 type=1 unit=1001").size(), 1u);
    sndcp_net_on_packet(uplink, packet_of(true, 0, 1001, {0x51, 0x00, 0x45, 0x00, 0xAB}),
                        khw_now_ns());
    ASSERT_EQ(sndcp_net_received().size(), 1u);
    EXPECT_EQ(sndcp_net_received()[0], (std::vector<u8>{0x45, 0x00, 0xAB}));
    EXPECT_EQ(
        lines_with("sndcp < CUserData nsapi=1 pcomp=0 len=3 unit=1001 datagram=4500AB").size(), 1u);
    // Garbage is logged, never fatal.
    sndcp_net_on_packet(uplink, packet_of(false, 6, 1001, {0x71}), khw_now_ns());
    sndcp_net_on_packet(uplink, packet_of(false, 6, 1001, {}), khw_now_ns());
    EXPECT_EQ(lines_with("sndcp < control PDU type=7").size(), 1u);

    // What the network sends goes to the data channel the unit was heard on.
    ASSERT_TRUE(command("sndcp send 1001 1 4500AB", &error)) << error;
    EXPECT_EQ(lines_with("sndcp > UUserData nsapi=1 unit=1001 pdu=41004500AB").size(), 1u);
    ASSERT_TRUE(command("sndcp deactivate 1001 1", &error)) << error;
    EXPECT_EQ(lines_with("sndcp > DeactivationReq nsapi=1 type=1 unit=1001 pdu=2101").size(), 1u);
    ASSERT_TRUE(command("sndcp send 77 1 45", &error)) << error;
    EXPECT_EQ(lines_with("sndcp has no data channel for unit 77").size(), 1u);
}

TEST_F(AirSndcpNetTest, UserDataForAUnitOffItsDataChannelWaitsForThePageAndItsGrant) {
    std::string error;
    ASSERT_TRUE(command("site data 0 on", &error)) << error;
    ASSERT_TRUE(command("sndcp accept ready 1", &error)) << error;  // 1 s
    const std::vector<u8> request{0x01, 0x10, 0x0A, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01};
    sndcp_net_on_packet(uplink, packet_of(false, 6, 1001, request), khw_now_ns());
    // Within the Ready time the datagram goes at once.
    ASSERT_TRUE(command("sndcp send 1001 1 4501", &error)) << error;
    EXPECT_EQ(lines_with("sndcp > UUserData nsapi=1 unit=1001 pdu=41004501").size(), 1u);
    kernel_advance_ms(1500);
    // Then it is held and the unit paged, again every 2 s.
    ASSERT_TRUE(command("sndcp send 1001 1 4502", &error)) << error;
    ASSERT_TRUE(command("sndcp send 1001 2 4503", &error)) << error;
    EXPECT_EQ(lines_with("sndcp pages unit 1001 for 2 octets of nsapi 1").size(), 1u);
    kernel_advance_ms(2100);
    EXPECT_EQ(lines_with("SN-DATA_PAGE_REQ unit=1001").size(), 2u);
    EXPECT_EQ(lines_with("pdu=41004502").size(), 0u);
    // The unit's proceed brings the grant, and what was held follows it in order.
    const std::vector<u8> proceed{
        OP_SN_DATA_PAGE_RES, 0, 0x10, DATA_PAGE_PROCEED, 0, 0, 0, 0x00, 0x03, 0xE9};
    ASSERT_TRUE(site_data_inbound(0, proceed, khw_now_ns()));
    kernel_advance_ms(1000);
    const std::vector<std::string> held = lines_with("(held) unit=1001");
    ASSERT_EQ(held.size(), 2u);
    EXPECT_NE(held[0].find("nsapi=1 (held) unit=1001 pdu=41004502"), std::string::npos);
    EXPECT_NE(held[1].find("nsapi=2 (held) unit=1001 pdu=42004503"), std::string::npos);
    // A unit that never answers: four pages, then what was held is dropped.
    kernel_advance_ms(1500);
    ASSERT_TRUE(command("sndcp send 1001 1 4504", &error)) << error;
    kernel_advance_ms(9000);
    EXPECT_EQ(lines_with("SN-DATA_PAGE_REQ unit=1001").size(), 2u + 4u);
    EXPECT_EQ(lines_with("sndcp gives up paging unit 1001: 1 datagrams dropped").size(), 1u);
    EXPECT_EQ(lines_with("pdu=41004504").size(), 0u);
}

TEST(AirSndcpNet, BadLinesAreRefused) {
    for (const char *line :
         {"sndcp", "sndcp accept mtu", "sndcp accept mtu 256", "sndcp accept addr 1.2.3",
          "sndcp accept addr 1.2.3.256", "sndcp accept colour 3", "sndcp accept dac 0x10000",
          "sndcp reject", "sndcp reject 300", "sndcp mute now", "sndcp send 1001 1 4",
          "sndcp send 1001 1 XY", "sndcp send 1001 16 45", "sndcp deactivate 0x1000000 1",
          "sndcp delay -1"}) {
        EXPECT_NE(check_command(line), "") << line;
    }
    for (const char *line :
         {"sndcp accept", "sndcp accept mtu 5 ready 15 standby 14 addr 10.0.0.9 udpc 1 dac 3",
          "sndcp reject 11", "sndcp mute", "sndcp delay 200", "sndcp send 1001 1 4500",
          "sndcp deactivate 1001 2"}) {
        EXPECT_EQ(check_command(line), "") << line;
    }
}
