// tests/p25sig/p25ovr_test.cpp: the trunking link-control override in the CP task among the
// hunt's sites (one site of the home system, identifier 1: 851 MHz, transmit 45 MHz below):
// - NV item 52's layout, its default, and the console's shapes of 761 (3 for any other);
// - off a trunked network it cannot be set (the state kept in NV comes back) and ending it only
//   records an event;
// - on the trunked network a control-channel override tunes the site, locks the hunt, reports
//   its link and keeps its required state for NV; the queries of trunking link control follow
//   it; a fixed traffic channel outside the band fails and the kept state comes back; one in the
//   band is tuned by trunking on its downlink, receive only;
// - the report's lines, and that of an override that follows the grants ends after its
//   "Traffic Channel Dynamic" line.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/cp_chanstate.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/debug/p25ovr.h"
#include "p25sig/debug/p25ovr_console.h"
#include "storage/nv_store.h"
#include "tests/p25sig/hunt_fixture.h"

namespace {

class P25OvrTest : public HuntTest {
  protected:
    void SetUp() override {
        HuntTest::SetUp();
        add_sites(1);
        force(HUNT_IDLE);  // the hunt runs (an uninitialised one is restarted and has no site yet)
        in_cp([] {
            site_set_current(0, false);
            // The radio knows the site it stands on: its channel identifiers are the home's.
            SiteIdentity id{};
            id.wacn = kWacn;
            id.system_id = kSystem;
            trunk_site_set_identity_for_tests(id);
            trunk_site_set_known_for_tests(1);
            trunk_site_set_net_seen_for_tests(1);
            p25ovr_reset_for_tests();
        });
        evlog_test_clear();
    }
    void TearDown() override {
        in_cp([] { p25ovr_reset_for_tests(); });
        HuntTest::TearDown();
    }
    static void trunked(bool on) {
        in_cp([on] { cp_chanstate_modify()->network_type = on ? P25_NET_TRUNKED : 0; });
    }
    // The console command 761 with values, run in the CP task: its final code.
    static u32 console(std::vector<s32> values) {
        u32 code = 99;
        in_cp([&values, &code] {
            ConsoleCommandMessage c{};
            ConsoleCommandMessage r{};
            cmdarg_init(&c.body.arg, values.empty() ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
            for (s32 v : values) {
                cmdarg_int_append(&c.body.arg, v);
            }
            p25ovr_console(&c, &r);
            code = r.body.code;
        });
        return code;
    }
    // The texts of the console replies the PERS task received, in order.
    static std::vector<std::string> report_lines() {
        std::vector<std::string> out;
        for (const auto &m : fakes().ui_bytes) {
            if (m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            if (r->head.id == CON_MSG_REPLY && r->reply_to == P25OVR_REPORT_TAG &&
                cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT)) {
                out.emplace_back(cmdarg_text_get(&r->body.arg));
            }
        }
        return out;
    }
    static std::vector<u8> nv52() {
        std::vector<u8> b(P25OVR_NV_BYTES);
        in_cp([&b] { (void)nv_read(P25OVR_NV_ITEM, b.data(), P25OVR_NV_BYTES); });
        return b;
    }
};

TEST_F(P25OvrTest, TheRequiredStatesLayoutAndTheConsolesShapes) {
    const u8 bytes[8] = {0, 0, 1, 1, 3, 0, 0x0F, 0xFF};
    const P25OvrRequired r = p25ovr_decode(bytes);
    EXPECT_EQ(r.downlink, 0u);
    EXPECT_EQ(r.control, 0u);
    EXPECT_EQ(r.remain, 1u);
    EXPECT_EQ(r.fixed, 1u);
    EXPECT_EQ(r.identifier, 3u);
    EXPECT_EQ(r.number, 4095u);
    u8 back[8];
    p25ovr_encode(r, back);
    EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
    EXPECT_EQ(nv52(), (std::vector<u8>{1, 1, 1, 1, 0, 0, 0, 0}));  // the default

    for (const std::vector<s32> &bad :
         {std::vector<s32>{0, 1}, {1, 0}, {1, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0},
          {1, 1, 0, 0, 1}, {1, 1, 0, 0, 0, 5}, {1, 1, 0, 0, 1, 16, 1}, {1, 1, 0, 0, 1, 3, 4096},
          {1, 1, 2, 0, 0}, {2}, {1, 0, 0, 0, 0, 0, 0, 0}}) {
        EXPECT_EQ(console(bad), CMDARG_STATUS_BAD_PARAMETERS) << bad.size();
    }
}

TEST_F(P25OvrTest, OffATrunkedNetworkItCannotBeSetAndEndingItOnlyRecordsAnEvent) {
    trunked(false);
    EXPECT_EQ(console({1, 1, 0, 1, 0}), CMDARG_STATUS_FAILED);
    const P25OvrRequired r = in_cp_value(p25ovr_required);
    EXPECT_EQ(r.control, 1u);  // the state kept in NV came back
    EXPECT_EQ(in_cp_value(p25ovr_is_on), 0u);
    EXPECT_EQ(console({0}), CMDARG_STATUS_DONE);
    EXPECT_TRUE(evlog_test_seen(P25OVR_EVLOG_END));
}

TEST_F(P25OvrTest, AControlChannelOverrideTunesLocksAndKeepsItsState) {
    trunked(true);
    // The uplink of this band's control channel is no frequency the radio may receive on.
    EXPECT_EQ(console({1, 0, 1}), CMDARG_STATUS_FAILED);
    EXPECT_EQ(in_cp_value(p25ovr_required).downlink, 1u);
    EXPECT_EQ(console({1, 0, 0}), CMDARG_STATUS_DONE);  // the downlink
    EXPECT_EQ(in_cp_value(p25ovr_is_on), 1u);
    EXPECT_EQ(in_cp_value(p25ovr_reported_link), P25OVR_LINK_CC_DOWN);
    EXPECT_EQ(state(), HUNT_LOCKED);
    EXPECT_EQ(in_cp_value(trunk_get_link_state), TRUNK_LINK_GOTO_CONTROL);
    // Queries of trunking: a control-channel override receives no traffic downlink, transmits
    // on no traffic uplink and does not leave; its uplink is not selected.
    EXPECT_EQ(in_cp_value(p25ovr_rx_downlink), 0u);
    EXPECT_EQ(in_cp_value(p25ovr_tx_uplink), 0u);
    EXPECT_EQ(in_cp_value(p25ovr_may_leave_traffic), 0u);
    EXPECT_EQ(in_cp_value(p25ovr_uplink_selected), 0u);
    in_cp([] { trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC); });
    EXPECT_EQ(in_cp_value<u8>([] { return trunk_return_to_control_channel(1, nullptr); }), 0u);

    // A fixed traffic channel outside the band fails: the state kept for NV item 52 (the
    // control channel's, not the default's remain) comes back.
    EXPECT_EQ(console({1, 1, 0, 0, 1, 1, 4000}), CMDARG_STATUS_FAILED);
    const P25OvrRequired r = in_cp_value(p25ovr_required);
    EXPECT_EQ(r.control, 1u);
    EXPECT_EQ(r.fixed, 0u);
    EXPECT_EQ(r.remain, 0u);

    // A fixed traffic channel in the band: trunking tunes its downlink, receive only, and the
    // report names the channel trunking noted.
    in_cp([] { trunk_link_reset_for_tests(); });  // the first tuning is over
    EXPECT_EQ(console({1, 1, 0, 1, 1, 1, 100}), CMDARG_STATUS_DONE);
    EXPECT_EQ(in_cp_value(p25ovr_reported_link), P25OVR_LINK_TC_DOWN);
    EXPECT_EQ(in_cp_value(trunk_get_link_state), TRUNK_LINK_GOTO_TRAFFIC);
    EXPECT_EQ(in_cp_value(p25ovr_rx_downlink), 1u);
    EXPECT_EQ(in_cp_value(p25ovr_may_leave_traffic), 0u);  // it remains
    fakes().ui_bytes.clear();
    EXPECT_EQ(console({}), CMDARG_STATUS_DONE);
    const std::vector<std::string> lines = report_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Traffic Channel Ident:1 Num:100"), lines.end());
    EXPECT_EQ(lines[lines.size() - 2], "Traffic Channel Fixed: Ident:1 Num:100");
    EXPECT_EQ(lines.back(), "Downlink Freq = " + std::to_string(851'000'000 + 100 * 12'500));

    EXPECT_EQ(console({0}), CMDARG_STATUS_DONE);
    EXPECT_EQ(in_cp_value(p25ovr_is_on), 0u);
    EXPECT_EQ(in_cp_value(p25ovr_reported_link), P25OVR_LINK_NONE);
    EXPECT_EQ(in_cp_value(p25ovr_rx_downlink), 1u);
    EXPECT_EQ(in_cp_value(p25ovr_may_leave_traffic), 1u);
}

// The P25 layer's start (the air log's reset) ends an override without tuning; the required
// state it kept comes back from NV.
TEST_F(P25OvrTest, TheLayersStartLeavesNoOverride) {
    trunked(true);
    EXPECT_EQ(console({1, 0, 0}), CMDARG_STATUS_DONE);
    EXPECT_EQ(in_cp_value(p25ovr_is_on), 1u);
    const size_t tunes = fakes().tunes.size();
    in_cp([] { p25log_reset(); });
    EXPECT_EQ(in_cp_value(p25ovr_is_on), 0u);
    EXPECT_EQ(in_cp_value(p25log_is_monitor_active), 0u);
    EXPECT_EQ(in_cp_value(p25ovr_reported_link), P25OVR_LINK_NONE);
    EXPECT_EQ(in_cp_value(p25ovr_rx_downlink), 1u);
    EXPECT_EQ(fakes().tunes.size(), tunes);
    const P25OvrRequired r = in_cp_value(p25ovr_required);
    EXPECT_EQ(r.control, 1u);
    EXPECT_EQ(r.downlink, 1u);
}

TEST_F(P25OvrTest, TheReportsLinesAndTheEndOfAnOverrideThatFollowsTheGrants) {
    trunked(true);
    ASSERT_EQ(console({1, 0, 0}), CMDARG_STATUS_DONE);
    fakes().ui_bytes.clear();
    EXPECT_EQ(console({}), CMDARG_STATUS_DONE);
    const std::vector<std::string> lines = report_lines();
    const std::vector<std::string> want = {
        "TRUNKING LINK CONTROL OVERRIDE = ON", " ", "CURRENT RADIO STATE:",
        "Trunking Operation = Active", std::string("Hunt State = ") + cc_hunt_state_name(HUNT_LOCKED),
        "Link = Control Channel Downlink"};
    ASSERT_GE(lines.size(), want.size() + 4);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i], want[i]) << i;
    }
    EXPECT_EQ(lines[want.size()].rfind("Freq = ", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 3], "REQUIRED RADIO STATE:");
    EXPECT_EQ(lines[lines.size() - 2], "Link = Control Channel Downlink");
    EXPECT_EQ(lines.back(), "Downlink Freq = " + std::to_string(site_hz(0)));

    in_cp([] { trunk_link_reset_for_tests(); });  // the first tuning is over
    ASSERT_EQ(console({1, 1, 0, 1, 0}), CMDARG_STATUS_DONE);  // follows the grants, remains
    fakes().ui_bytes.clear();
    EXPECT_EQ(console({}), CMDARG_STATUS_DONE);
    const std::vector<std::string> follow = report_lines();
    ASSERT_GE(follow.size(), 3u);
    EXPECT_EQ(follow[follow.size() - 3], "Link = Traffic Channel Downlink");
    EXPECT_EQ(follow[follow.size() - 2], "Remain on Traffic Channel = Yes");
    EXPECT_EQ(follow.back(), "Traffic Channel Dynamic: Follows Rx Traffic Channel Grants");
}

}  // namespace

namespace {

// The hunt's first site not found: without the override the remembered control channel is tuned
// again to be verified; with the override on, the radio stays where the override holds it and
// the hunt learns at once.
TEST_F(P25OvrTest, WithTheOverrideOnAFirstSiteNotFoundTunesNothing) {
    trunked(true);
    for (const bool override_on : {false, true}) {
        SCOPED_TRACE(override_on);
        if (override_on) {
            // The not-found result cleared the current site; the radio stands on it again.
            in_cp([] { site_set_current(0, false); });
            force(HUNT_IDLE);
            ASSERT_EQ(console({1, 0, 0}), CMDARG_STATUS_DONE);
            in_cp([] { trunk_link_reset_for_tests(); });  // the override's tuning is over
        }
        fakes().tunes.clear();
        in_cp([] {
            trunk_mode_remember(852'012'500, 807'012'500);
            cc_hunt_first_site_result(0);
        });
        if (override_on) {
            EXPECT_TRUE(fakes().tunes.empty());
        } else {
            ASSERT_EQ(fakes().tunes.size(), 1u);
            EXPECT_EQ(fakes().tunes[0].rx, 852'012'500u);
            complete_tune(1);
        }
    }
}

}  // namespace
