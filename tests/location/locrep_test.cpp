// tests/location/locrep_test.cpp: the compact location report's layouts: the three lengths, the
// fix codes in the header, the hemisphere and hundred-degree bits, and the 21-byte form's altitude
// and HDOP.
#include <gtest/gtest.h>

#include <vector>

#include "location/gps_fix.h"
#include "location/locrep.h"
#include "tests/BaseLibrary/baselib_fixture.h"

namespace {

using Locrep = BaseLibTest;

// 12:34:56 UTC, 48°07.0380' N, 11°31.5210' E, day 9, 12.5 kn, 545.4 m, HDOP 0.9.
GpsFix example_fix(u32 status = GPS_STATUS_VALID) {
    GpsFix f{};
    f.status = status;
    f.hour = 12;
    f.minute = 34;
    f.second = 56;
    f.day = 9;
    f.month = 3;
    f.lat_degrees = 48;
    f.lat_minutes = 7;
    f.lat_fraction = 380;
    f.lat_hemisphere = GPS_NORTH;
    f.lon_degrees = 11;
    f.lon_minutes = 31;
    f.lon_fraction = 5210;
    f.lon_hemisphere = GPS_EAST;
    f.speed = {12, 5};
    f.altitude = {545, 4};
    f.hdop = {0, 9};
    return f;
}

std::vector<u8> encode(const GpsFix &f, u16 length, u32 unit, u8 flags = 0) {
    std::vector<u8> out(LOCREP_PDU_MAX, 0xEE);
    const u16 n = locrep_encode_pdu(&f, out.data(), length, unit, flags);
    out.resize(n);
    return out;
}

TEST_F(Locrep, TheExampleFixGivesTheSeventeenBytesOfTheReport) {
    EXPECT_EQ(encode(example_fix(), LOCREP_PDU_SHORT, 2718),
              (std::vector<u8>{0x80, 0x27, 0x18, 0x92, 0xB4, 0xD6, 0x84, 0x88, 0x70, 0x38, 0xA1, 0x1B,
                               0x15, 0x21, 0x89, 0x01, 0x25}));
}

TEST_F(Locrep, FixCodesAndFlagsInTheHeader) {
    struct Case {
        u32 status;
        u8 receiver_error;
        u8 flags;
        u8 header;
        size_t length;
    };
    for (const Case c : {Case{GPS_STATUS_VALID, 0, 0, 0x80, 17}, Case{GPS_STATUS_STALE, 0, 0, 0x81, 17},
                         Case{GPS_STATUS_VALID, 1, 0, 0x82, 3}, Case{GPS_STATUS_STALE, 1, 0, 0x82, 3},
                         Case{GPS_STATUS_UNDETERMINED, 0, 0, 0x82, 3},
                         Case{GPS_STATUS_NO_FIX, 0, 0, 0x83, 3},
                         Case{GPS_STATUS_VALID, 0, 0x04 | 0x08, 0x8C, 17}}) {
        GpsFix f = example_fix(c.status);
        f.receiver_error = c.receiver_error;
        const std::vector<u8> pdu = encode(f, LOCREP_PDU_SHORT, 2718, c.flags);
        ASSERT_EQ(pdu.size(), c.length) << c.status << "/" << int{c.receiver_error};
        EXPECT_EQ(pdu[0], c.header) << c.status << "/" << int{c.receiver_error};
        EXPECT_EQ(pdu[1], 0x27);
        EXPECT_EQ(pdu[2], 0x18);
    }
    // The long unit's form ends after its five unit bytes.
    EXPECT_EQ(encode(example_fix(GPS_STATUS_NO_FIX), LOCREP_PDU_LONG_UNIT, 12345678),
              (std::vector<u8>{0x93, 0x12, 0x34, 0x56, 0x78}));
}

TEST_F(Locrep, TheLongUnitMovesEverythingAfterItByTwo) {
    const std::vector<u8> pdu = encode(example_fix(), LOCREP_PDU_LONG_UNIT, 12345678);
    ASSERT_EQ(pdu.size(), 19u);
    EXPECT_EQ(pdu[0], 0x90);
    EXPECT_EQ((std::vector<u8>(pdu.begin() + 1, pdu.begin() + 5)), (std::vector<u8>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ((std::vector<u8>(pdu.begin() + 5, pdu.end())),
              (std::vector<u8>{0x92, 0xB4, 0xD6, 0x84, 0x88, 0x70, 0x38, 0xA1, 0x1B, 0x15, 0x21, 0x89,
                               0x01, 0x25}));
}

TEST_F(Locrep, HemispheresAndTheHundredDegreeBit) {
    GpsFix f = example_fix();
    f.lat_hemisphere = GPS_SOUTH;
    f.lon_hemisphere = GPS_WEST;
    f.lon_degrees = 123;
    const std::vector<u8> pdu = encode(f, LOCREP_PDU_SHORT, 0);
    EXPECT_EQ(pdu[6], 0x80 | 0x10 | 0x20 | 4);
    EXPECT_EQ(pdu[10], 0xA0 | 0x10 | 2) << "longitude 123: the hundreds bit, then the tens digit";
    EXPECT_EQ(pdu[11], 0x3B);
}

TEST_F(Locrep, TheAltitudeFormAddsAltitudeAndHdopAndClampsBelowSeaLevel) {
    GpsFix f = example_fix();
    u8 out[LOCREP_PDU_MAX] = {};
    u16 n = 0;
    locrep_build_report_pdu_long(&f, out, &n, LOCREP_NO_CHANNEL);
    ASSERT_EQ(n, LOCREP_PDU_WITH_ALTITUDE);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ((std::vector<u8>(out + 17, out + 21)), (std::vector<u8>{0x05, 0x45, 0x00, 0x09}));
    f.altitude = {-12, 0, 1};
    locrep_build_report_pdu_long(&f, out, &n, LOCREP_NO_CHANNEL);
    EXPECT_EQ(out[17], 0);
    EXPECT_EQ(out[18], 0);
    f.status = GPS_STATUS_NO_FIX;
    locrep_build_report_pdu_long(&f, out, &n, LOCREP_NO_CHANNEL);
    EXPECT_EQ(n, 3);
}

TEST_F(Locrep, ServiceKindsOfTheJobKinds) {
    const u32 expected[] = {4, 7, 5, 8, 9, 6, 4};
    for (u32 kind = 0; kind <= 6; ++kind) {
        EXPECT_EQ(locrep_service_kind(kind), expected[kind]) << kind;
    }
}

}  // namespace
