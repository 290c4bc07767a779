// tests/location/loc_unitpos_test.cpp: the positions other units report: the fix parsed from a
// report's sentences, the one-second hold-off per unit, 0x1CFB with distance, bearing and age,
// NV item 60 written once a minute at most and read back after a restart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "location/gps_fix.h"
#include "location/gps_geo.h"
#include "location/loc_unitpos.h"
#include "keys/keystore.h"
#include "location/locrep_route.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "platform/byteorder.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

const char kRmc[] = "$GPRMC,101500,A,4807.5000,N,01132.0000,E,003.0,045.0,090324,,*00";
const char kGga[] = "$GPGGA,101501,4807.5000,N,01132.0000,E,1,07,1.1,520.0,M,46.9,M,,*00";

UnitRecord unit(u32 id, const char *alias = "") {
    UnitRecord u{};
    u.unit_id = id;
    u.alias_length = static_cast<u8>(std::strlen(alias));
    std::strncpy(u.alias, alias, sizeof u.alias - 1);
    return u;
}

class LocUnitposTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        nvdefer_reset_for_tests();
        gps_fix_reset_for_tests();
        loc_unitpos_reset_for_tests();
        loc_unitpos_set_services({.unit_addressable = [](u32 id) -> u8 { return id < 1000 ? 1 : 0; }});
    }
    void TearDown() override {
        loc_unitpos_reset_for_tests();
        gps_fix_reset_for_tests();
        nvdefer_reset_for_tests();
        nv_test_unload();
        UiEngineTest::TearDown();
    }
    static std::vector<Bytes> positions() {
        run();
        return sent(pers_, LOC_UNITPOS_MSG);
    }
    static std::string nv_text() {
        u8 b[LOC_UNITPOS_NV_BYTES] = {};
        if (nv_read(LOC_UNITPOS_NV_ITEM, b, sizeof b) != 1) {
            return "(none)";
        }
        return std::to_string(be32_get(b)) + "/" + reinterpret_cast<const char *>(b + 4) + "/" +
               reinterpret_cast<const char *>(b + 37);
    }
};

TEST_F(LocUnitposTest, TheFixComesFromTheGpSentencesFoundInTheText) {
    struct Case {
        std::string text;
        u32 status;
        u8 rmc, gga;
    };
    const std::vector<Case> cases = {
        {std::string("free text ") + kRmc + " " + kGga, GPS_STATUS_VALID, 1, 1},
        {kGga, GPS_STATUS_VALID, 0, 1},
        {kRmc, GPS_STATUS_VALID, 1, 0},
        {"$GNRMC,101500,A,4807.5000,N,01132.0000,E,003.0,045.0,090324,,", GPS_STATUS_UNDETERMINED, 0, 0},
        {"$GPRMC,1015", GPS_STATUS_UNDETERMINED, 0, 0},
        {"", GPS_STATUS_UNDETERMINED, 0, 0},
    };
    for (const Case &c : cases) {
        GpsFix f;
        nmea_parse_fix_text(c.text.c_str(), &f);
        EXPECT_EQ(f.status, c.status) << c.text;
        if (c.status != GPS_STATUS_UNDETERMINED) {
            EXPECT_EQ(f.rmc_present, c.rmc) << c.text;
            EXPECT_EQ(f.gga_present, c.gga) << c.text;
            EXPECT_EQ(f.lat_degrees, 48u);
            EXPECT_EQ(f.lat_minutes, 7u);
            EXPECT_EQ(f.lat_fraction, 5000u);
        }
    }
}

TEST_F(LocUnitposTest, AcceptedPositionsAreShownWithDistanceAndHeldOffForASecondPerUnit) {
    gps_fix_start(0, 0, 0, 0);
    gps_process_sentence(GPS_KIND_RMC,
                         "$GPRMC,101500,A,4807.0380,N,01131.5210,E,000.0,000.0,090324,,*00");
    const std::string both = std::string(kRmc) + kGga;
    UnitRecord a = unit(501, "Alpha");
    gps_accept_unit_position(&a, both.c_str(), 1);
    gps_accept_unit_position(&a, both.c_str(), 1);  // the same unit inside the second: dropped
    UnitRecord b = unit(2002);
    gps_accept_unit_position(&b, nullptr, 1);  // another unit, no position
    gps_accept_unit_position(&b, kRmc, 0);     // text after none inside the second: taken
    gps_accept_unit_position(&b, kGga, 0);     // text after text: dropped
    advance_ms(1100);
    run();
    gps_accept_unit_position(&b, kGga, 0);  // the second is over
    const std::vector<Bytes> p = positions();
    ASSERT_EQ(p.size(), 4u);

    GpsFix unit_fix;
    GpsFix own;
    nmea_parse_fix_text(both.c_str(), &unit_fix);
    (void)gps_get_current_fix(&own);
    EXPECT_EQ(p[0].size(), LOC_UNITPOS_BYTES);
    EXPECT_EQ(be32(p[0], 12), LOC_UNITPOS_FROM_AIR);
    EXPECT_EQ(be32(p[0], 16), 501u);
    EXPECT_EQ(p[0][20], 1);  // addressable
    EXPECT_EQ(p[0][21], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p[0].data() + 22)), "Alpha");
    EXPECT_EQ(be32(p[0], 56), GPS_STATUS_VALID);
    EXPECT_EQ(p[0][124], 1);
    EXPECT_EQ(be32(p[0], 128), static_cast<u32>(gps_fix_distance(&unit_fix, &own)));
    EXPECT_EQ(be16(p[0], 132), gps_fix_bearing(&own, &unit_fix));
    EXPECT_EQ(be32(p[0], 136), 0u);
    EXPECT_EQ(p[0][140], 1);
    EXPECT_EQ(p[0][141], 1);

    EXPECT_EQ(be32(p[1], 16), 2002u);
    EXPECT_EQ(p[1][20], 0);
    EXPECT_EQ(be32(p[1], 56), GPS_STATUS_UNDETERMINED);
    EXPECT_EQ(p[1][124], 0);
    EXPECT_EQ(be32(p[2], 12), LOC_UNITPOS_FROM_TEXT);
    EXPECT_EQ(p[2][140], 1);
    EXPECT_EQ(p[2][141], 0);
    EXPECT_EQ(p[3][140], 0);
    EXPECT_EQ(p[3][141], 1);
}

TEST_F(LocUnitposTest, NvItem60IsWrittenOnceAMinuteAtMostAndReadBackAfterARestart) {
    run();
    pers_.clear();
    gps_resend_last_unit_position();  // nothing stored yet
    ASSERT_EQ(positions().size(), 1u);
    EXPECT_EQ(be32(positions()[0], 12), LOC_UNITPOS_NONE_STORED);
    EXPECT_EQ(be32(positions()[0], 136), 0xFFFFFFFFu);

    UnitRecord a = unit(601, "Alpha");
    gps_accept_unit_position(&a, kRmc, 1);
    EXPECT_EQ(nv_text(), std::string("601/Alpha/") + kRmc);
    advance_ms(2000);
    run();
    UnitRecord b = unit(602);
    const std::string long_text = std::string(kGga) + std::string(300, 'x');
    gps_accept_unit_position(&b, long_text.c_str(), 1);
    EXPECT_EQ(nv_text(), std::string("601/Alpha/") + kRmc);  // held: written less than a minute ago

    // Asked now, the held position answers; then the power-down flush writes it (240 characters).
    run();
    pers_.clear();
    gps_resend_last_unit_position();
    EXPECT_EQ(be32(positions()[0], 12), LOC_UNITPOS_STORED);
    EXPECT_EQ(be32(positions()[0], 16), 602u);
    EXPECT_EQ(be32(positions()[0], 136), 0u);
    EXPECT_EQ(nvdefer_flush_all(), 1u);
    EXPECT_EQ(nv_text(), "602//" + long_text.substr(0, LOC_UNITPOS_TEXT_MAX));

    // After a restart: the stored unit and its fix, with no acceptance since the start.
    loc_unitpos_reset_for_tests();
    run();
    pers_.clear();
    loc_unitpos_on_message([] {
        static u8 m[20] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        head->length = sizeof m;
        head->id = LOC_UNITPOS_MSG_REQUEST;
        return head;
    }());
    ASSERT_EQ(positions().size(), 1u);
    const Bytes r = positions()[0];
    EXPECT_EQ(be32(r, 12), LOC_UNITPOS_STORED);
    EXPECT_EQ(be32(r, 16), 602u);
    EXPECT_EQ(r[21], 0);
    EXPECT_EQ(be32(r, 56), GPS_STATUS_VALID);
    EXPECT_EQ(r[141], 1);
    EXPECT_EQ(be32(r, 136), 0xFFFFFFFFu);
}

// 0x1CFC kind 1: with the location key (no key group, or the group's key held) the unit is asked
// through the emergency side's unit request and 0x1CFA kind 4 names it; without it the user
// interface hears 0x1CBD with result 5 and no unit is asked.
TEST_F(LocUnitposTest, AUnitIsAskedForItsPositionOnlyWithTheLocationKey) {
    static std::vector<u32> asked;
    static u16 group;
    static u16 held_key;
    loc_emg_reset_for_tests();
    loc_emg_register(nullptr, [](u32 unit_id, u32) { asked.push_back(unit_id); }, nullptr);
    locrep_route_set_services({.network_group = [] { return group; },
                               .find_key = [](u16 id) -> const KeyRecord * {
                                   static const KeyRecord key{};
                                   return id == held_key ? &key : nullptr;
                               }});
    struct Case {
        u16 group;
        u16 held_key;
        bool asks;
    };
    for (const Case c : {Case{0, 0, true}, Case{7, 7, true}, Case{7, 8, false}}) {
        SCOPED_TRACE(c.group * 100 + c.held_key);
        group = c.group;
        held_key = c.held_key;
        asked.clear();
        run();
        pers_.clear();
        EXPECT_EQ(lip_location_key_ready(), c.asks ? 1 : 0);
        u8 m[20] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        head->length = sizeof m;
        head->id = LOC_UNITPOS_MSG_REQUEST;
        be32_put(m + 12, 1);
        be32_put(m + 16, 0x00ABCDEF);
        loc_unitpos_on_message(head);
        run();
        const std::vector<Bytes> state = sent(pers_, LOC_EMG_MSG_STATE);
        const std::vector<Bytes> missing = sent(pers_, LOC_UNITPOS_MSG_KEY_MISSING);
        if (c.asks) {
            EXPECT_EQ(asked, std::vector<u32>{0x00ABCDEF});
            ASSERT_EQ(state.size(), 1u);
            EXPECT_EQ(be32(state[0], 12), 4u);
            EXPECT_EQ(be32(state[0], 16), 0x00ABCDEFu);
            EXPECT_TRUE(missing.empty());
        } else {
            EXPECT_TRUE(asked.empty());
            EXPECT_TRUE(state.empty());
            ASSERT_EQ(missing.size(), 1u);
            const Bytes &n = missing[0];
            ASSERT_EQ(n.size(), LOC_UNITPOS_KEY_MISSING_BYTES);
            EXPECT_EQ(n[8], 4);
            EXPECT_EQ(n[9], 2);
            EXPECT_EQ(n[11], 2);
            EXPECT_EQ(be32(n, 48), 5u);
            EXPECT_EQ(be32(n, 12), 0u);
        }
    }
    locrep_route_set_services({});
    loc_emg_reset_for_tests();
}

}  // namespace
