// tests/location/locrep_signal_test.cpp: the 19-byte position block of the periodic signalling:
// fixed bytes for a valid fix at the last second of the day, a stale fix, no GPS function, the
// alternating header bytes, and the polls the two rates answer.
#include <gtest/gtest.h>

#include <vector>

#include "location/locrep_signal.h"
#include "tests/BaseLibrary/baselib_fixture.h"

namespace {

using LocrepSignal = BaseLibTest;
using Bytes = std::vector<u8>;

// 23:59:59 UTC, 48°07.0380' N, 11°31.5210' W, 12.5 kn, course 271.3, 9 satellites.
GpsFix late_fix(u32 status) {
    GpsFix f{};
    f.status = status;
    f.hour = 23;
    f.minute = 59;
    f.second = 59;
    f.lat_degrees = 48;
    f.lat_minutes = 7;
    f.lat_fraction = 380;
    f.lat_hemisphere = GPS_NORTH;
    f.lon_degrees = 11;
    f.lon_minutes = 31;
    f.lon_fraction = 5210;
    f.lon_hemisphere = GPS_WEST;
    f.speed = {12, 5};
    f.course = {271, 3};
    f.satellites_seen_last = 9;
    return f;
}

Bytes fill(const GpsFix &f, u32 mode, u8 flag, u8 with_position, u8 *toggle) {
    Bytes b(LOCREP_SIGNAL_BLOCK, 0xEE);
    locrep_signal_fill(b.data(), &f, mode, flag, with_position, toggle);
    return b;
}

TEST_F(LocrepSignal, BlocksForAValidAStaleAndNoFixAndTheLastSecondOfTheDay) {
    u8 toggle = 0;
    // 86399 = 0x1517F: 0x51 0x7F and bit 16 in byte 18; course 2713 = 0xA99, speed 125 = 0x07D.
    EXPECT_EQ(fill(late_fix(GPS_STATUS_VALID), 1, 0, 1, &toggle),
              (Bytes{0x01, 0x2A, 0x2B, 0xA4, 0x0E, 0x01, 0x7C, 0x07, 48, 0x14, 0x5A, 0x80 | 31, 11,
                     0x51, 0x7F, 0x99, 0x7D, 0x0A, 0x80 | 0x10 | 9}));
    // The next block with header 0x01 takes the other pair; a flagged poll sets 0x40.
    EXPECT_EQ(fill(late_fix(GPS_STATUS_STALE), 1, 1, 1, &toggle),
              (Bytes{0x01, 0x2C, 0x2D, 0xA4, 0x0E, 0x01, 0x7C, 0x07, 48, 0x14, 0x5A, 0x80 | 31, 11,
                     0x51, 0x7F, 0, 0, 0, 0x80 | 0x40}));
    EXPECT_EQ(toggle, 0);
    // Header 0x03 leaves byte 2 and the toggle alone; without a GPS function no position.
    Bytes b = fill(late_fix(GPS_STATUS_VALID), 7, 0, 0, &toggle);
    EXPECT_EQ(b, (Bytes{0x03, 0x2A, 0xEE, 0xA4, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30}));
    EXPECT_EQ(toggle, 0);
    // No fix: time and position stay 0.
    b = fill(late_fix(GPS_STATUS_NO_FIX), 1, 0, 1, &toggle);
    EXPECT_EQ(Bytes(b.begin() + 5, b.end()), Bytes(14, 0));
}

TEST_F(LocrepSignal, PollsByRate) {
    SessPeriodicGetter getter = nullptr;
    const SessPeriodicContext plain{1, 0};
    const SessPeriodicContext flagged{1, 1};
    EXPECT_EQ(locrep_signal_poll(&plain, &getter), 0u);  // never set up
    struct Case {
        u16 rate;
        u32 plain;
        u32 flagged;
    };
    for (const Case c : {Case{1, 1, 1}, Case{2, 0, 1}, Case{3, 0, 0}}) {
        locrep_signal_activate_for_tests(c.rate, 1);
        EXPECT_EQ(locrep_signal_poll(&plain, &getter), c.plain) << c.rate;
        EXPECT_EQ(locrep_signal_poll(&flagged, &getter), c.flagged) << c.rate;
    }
    locrep_signal_activate_for_tests(1, 0);
    getter = nullptr;
    ASSERT_EQ(locrep_signal_poll(&flagged, &getter), 1u);
    ASSERT_NE(getter, nullptr);
    const u8 *block = static_cast<const u8 *>(getter());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0x01);
    EXPECT_EQ(block[18], 0x40 | 0x30);
    locrep_signal_reset_for_tests();
    EXPECT_EQ(getter(), nullptr);  // not active: no block
}

}  // namespace
