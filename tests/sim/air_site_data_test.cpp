// The trunked sites' data channel service in the air: the data service bits of the system service
// broadcast, the data channel grant, page and announcement read back with the blocks' field
// layouts (independently of the firmware's decoder), and the answers to the radio's data channel
// requests, page responses and releases as the air log shows them.
#include "sim/air/site_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hw/dsp/dsp_model.h"
#include "sim/air/air.h"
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

// An inbound TSBK: opcode, octets 2 and 3, a 24-bit field at octets 4-6, the unit at 7-9.
std::vector<u8> inbound(u8 opcode, u8 o2, u8 o3, u32 a24, u32 unit) {
    return {static_cast<u8>(0x80 | opcode),
            0,
            o2,
            o3,
            static_cast<u8>(a24 >> 16),
            static_cast<u8>(a24 >> 8),
            static_cast<u8>(a24),
            static_cast<u8>(unit >> 16),
            static_cast<u8>(unit >> 8),
            static_cast<u8>(unit),
            0,
            0};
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

TEST(AirSiteData, TheBlocksCarryTheDataChannelAndTheServiceBits) {
    AirSite s;
    s.iden = 2;
    s.base_hz = 851'006'250;
    s.spacing_hz = 6'250;
    s.channel = 0x1F;
    EXPECT_EQ(site_data_channel(s), 0x1Fu + 40u)
        << "by default 40 channels above the control channel";
    s.data_channel = 0x155;
    EXPECT_EQ(site_data_hz(s), 851'006'250u + 0x155u * 6'250u);

    const AirTsbk g = site_data_grant(s, 0x53, 0x00ABCD);
    EXPECT_EQ(bits(g, 2, 6), OP_SN_DATA_CHN_GNT);
    EXPECT_EQ(bits(g, 16, 8), 0x03u) << "service options only; neither emergency nor protected";
    EXPECT_EQ(bits(g, 24, 4), 2u);
    EXPECT_EQ(bits(g, 28, 12), 0x155u);
    EXPECT_EQ(bits(g, 40, 16), 0xFFFFu) << "one channel for both directions";
    EXPECT_EQ(bits(g, 56, 24), 0x00ABCDu);

    const AirTsbk p = site_data_page(0x1234);
    EXPECT_EQ(bits(p, 2, 6), OP_SN_DATA_PAGE_REQ);
    EXPECT_EQ(bits(p, 56, 24), 0x1234u);

    const AirTsbk a = site_data_announce(s, true, false);
    EXPECT_EQ(bits(a, 2, 6), OP_SN_DATA_CHN_ANN_EXP);
    EXPECT_EQ(bits(a, 24, 1), 1u);  // autonomous access
    EXPECT_EQ(bits(a, 25, 1), 0u);  // requested access
    EXPECT_EQ(bits(a, 32, 16), 0x2155u);
    EXPECT_EQ(bits(a, 48, 16), 0xFFFFu);

    // SYS_SRV_BCST: the data bits in both the available (octets 3-5) and supported (6-8) words.
    for (bool on : {false, true}) {
        s.data_service = on;
        for (const AirTsbk &t : site_cycle({s}, 0)) {
            if (bits(t, 2, 6) == OP_SYS_SRV_BCST) {
                EXPECT_EQ(bits(t, 24, 24) & SITE_DATA_SERVICE_BITS,
                          on ? SITE_DATA_SERVICE_BITS : 0u);
                EXPECT_EQ(bits(t, 48, 24) & SITE_DATA_SERVICE_BITS,
                          on ? SITE_DATA_SERVICE_BITS : 0u);
            }
        }
    }
}

class AirSiteDataTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        ASSERT_EQ(start_dsp(), 1);
        std::string error;
        ASSERT_TRUE(load("", &error)) << error;
        attach();
        ASSERT_TRUE(command("site add sys 0x123 wacn 0xBEE00 ch 5", &error)) << error;
        uplink =
            static_cast<u32>(static_cast<s64>(site_cc_hz(sites()[0])) + sites()[0].tx_offset_hz);
    }
    void TearDown() override {
        detach();
        DspTest::TearDown();
    }
    u32 uplink = 0;
};

TEST_F(AirSiteDataTest, RequestsArePagedGrantedQueuedOrDeniedAsTheSiteIsTold) {
    std::string error;
    const auto request = [&] {
        site_on_inbound(uplink, inbound(OP_SN_DATA_CHN_REQ, 0x50, 0xFF, 0xFF0000, 0x1234),
                        khw_now_ns());
    };
    // Without its data service the site denies.
    request();
    EXPECT_EQ(lines_with("site 0 < SN-DATA_CHN_REQ opts=50 mask=FFFF unit=4660").size(), 1u);
    EXPECT_EQ(lines_with("site 0 > DENY_RSP svc=12").size(), 1u);

    ASSERT_TRUE(command("site data 0 on", &error)) << error;
    request();
    EXPECT_EQ(lines_with("site 0 > SN-DATA_CHN_GNT opts=00 ch=102D unit=4660").size(), 1u);
    std::string channels;
    ASSERT_TRUE(command("channels", &channels));
    EXPECT_NE(channels.find("851.568750 nac=293 rssi=-700 carrier=on"), std::string::npos)
        << "the data channel is a channel of its own:\n"
        << channels;

    ASSERT_TRUE(command("site datachn 0 queue", &error)) << error;
    request();
    EXPECT_EQ(lines_with("site 0 > QUE_RSP svc=12").size(), 1u);
    ASSERT_TRUE(command("site datachn 0 denyrsp", &error)) << error;
    ASSERT_TRUE(command("site reason 0 0x11", &error)) << error;
    request();
    EXPECT_EQ(lines_with("site 0 > DENY_RSP svc=12 reason=11 unit=4660").size(), 1u);
    ASSERT_TRUE(command("site datachn 0 mute", &error)) << error;
    const size_t before = log_lines().size();
    request();
    EXPECT_EQ(log_lines().size(), before + 2) << "the request and 'answers nothing'";
    ASSERT_TRUE(command("site datachn 0 accept", &error)) << error;

    // The site's page; the radio's proceed is granted, its deny is not.
    ASSERT_TRUE(command("site datapage 0 0x1234", &error)) << error;
    EXPECT_EQ(lines_with("site 0 > SN-DATA_PAGE_REQ unit=4660").size(), 1u);
    site_on_inbound(uplink, inbound(OP_SN_DATA_PAGE_RES, 0x50, DATA_PAGE_DENY, 0, 0x1234),
                    khw_now_ns());
    EXPECT_EQ(lines_with("SN-DATA_PAGE_RES opts=50 answer=21 unit=4660").size(), 1u);
    EXPECT_EQ(lines_with("SN-DATA_CHN_GNT").size(), 1u);
    site_on_inbound(uplink, inbound(OP_SN_DATA_PAGE_RES, 0x50, DATA_PAGE_PROCEED, 0, 0x1234),
                    khw_now_ns());
    EXPECT_EQ(lines_with("SN-DATA_CHN_GNT").size(), 2u);

    // The release: CAN_SRV_REQ for the data channel service, logged and acknowledged.
    site_on_inbound(uplink, inbound(OP_CAN_SRV_REQ, SERVICE_DATA_CHANNEL, 0, 0, 0x1234),
                    khw_now_ns());
    EXPECT_EQ(lines_with("site 0 < CAN_SRV_REQ svc=12").size(), 1u);
    EXPECT_EQ(lines_with("site 0 > ACK_RSP_FNE svc=23 unit=4660").size(), 1u);

    ASSERT_TRUE(command("site dataann 0 auto", &error)) << error;
    EXPECT_EQ(lines_with("SN-DATA_CHN_ANN_EXP auto=1 requested=0 ch=102D").size(), 1u);
}

TEST(AirSiteData, BadDataLinesAreRefused) {
    for (const char *line :
         {"site data 0", "site data 0 maybe", "site datachn 0 fail", "site datachn x accept",
          "site datapage 0", "site datapage 0 0x1000000", "site dataann 0 sometimes"}) {
        EXPECT_NE(check_command(line), "") << line;
    }
    for (const char *line : {"site data 0 on", "site datachn 0 denyrsp", "site datapage 0 0x1234",
                             "site dataann 0 auto requested"}) {
        EXPECT_EQ(check_command(line), "") << line;
    }
}
