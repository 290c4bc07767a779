// tests/location/gps_fix_test.cpp: the GPS byte stream and the fix built from it, in simulated
// time with the PERS task's messages kept: sentence framing and checksums (either case, several
// "$" in a line, lines too long or too short), the RMC and GGA field parsers' range rules, RMC
// and GGA of one second merged into one fix and a GGA 2,001 ms later standing alone, the status
// rules after start, the age limit of a valid fix, the indications, the talker rewrite and the
// sentence forward, and the fixed-point position.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "location/gps_fix.h"
#include "location/gps_request.h"
#include "location/nmea.h"
#include "ports/port.h"
#include "runtime/timer.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

// "$" body "*" checksum CR LF.
std::string sentence(const std::string &body, bool lower_case = false) {
    u8 sum = 0;
    for (char c : body) {
        sum ^= static_cast<u8>(c);
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, lower_case ? "%02x" : "%02X", sum);
    return "$" + body + "*" + hex + "\r\n";
}

const std::string kRmc = "GPRMC,123456,A,4807.0380,N,01131.5210,E,012.5,084.4,090324,003.1,W";
const std::string kGga = "GPGGA,123456,4807.0380,N,01131.5210,E,1,08,0.9,545.4,M,46.9,M,,";

// A port that hands out the bytes the test put into it.
struct FakePort {
    PortHandle handle;
    std::string bytes;
};
FakePort g_port;

const PortOps kFakeOps = [] {
    PortOps ops{};
    ops.rx_available = [](PortHandle *) { return static_cast<u16>(g_port.bytes.size()); };
    ops.read = [](PortHandle *, void *buf, u16 len) -> u16 {
        const u16 n = static_cast<u16>(std::min<size_t>(len, g_port.bytes.size()));
        std::memcpy(buf, g_port.bytes.data(), n);
        g_port.bytes.erase(0, n);
        return n;
    };
    return ops;
}();

class GpsFixTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        gps_fix_reset_for_tests();
        nmea_reset_for_tests();
        port_handle_init(&g_port.handle, 2, &kFakeOps);
        g_port.bytes.clear();
        // Watchdogs off (no-data period and fix-lost time-out 0) unless a test starts its own.
        gps_fix_start(0, 0, 0, 0);
        nmea_rx_alloc();
        pers_.clear();
    }
    void TearDown() override {
        gps_fix_reset_for_tests();
        nmea_reset_for_tests();
        UiEngineTest::TearDown();
    }
    // Feeds bytes through the stream split until the port is empty.
    static void feed(const std::string &bytes) {
        g_port.bytes += bytes;
        for (int guard = 0; guard < 1000 && !g_port.bytes.empty(); ++guard) {
            gps_stream_receive(&g_port.handle);
        }
    }
    static GpsFix current() {
        GpsFix f;
        gps_get_current_fix(&f);
        return f;
    }
    // The indication codes sent to PERS, in order.
    static std::vector<u32> indications() {
        run();  // the PERS task takes what was sent
        std::vector<u32> codes;
        for (const Bytes &m : sent(pers_, GPS_MSG_INDICATION)) {
            codes.push_back(be32(m, 12));
        }
        return codes;
    }
};

TEST_F(GpsFixTest, FramingAcceptsGoodSentencesAndCountsOnlyBadChecksums) {
    const struct {
        const char *name;
        std::string line;
        bool accepted;
        u32 checksum_errors;
    } cases[] = {
        {"upper-case checksum", sentence(kGga), true, 0},
        {"lower-case checksum", sentence(kGga, true), true, 0},
        {"the empty GGA of the manual", "$GPGGA,,,,,,0,,,,,,,,*66\r", true, 0},
        {"a GN talker", sentence("GNRMC" + kRmc.substr(5)), true, 0},
        {"bad checksum", "$" + kGga + "*00\r\n", false, 1},
        {"no checksum", "$" + kGga + "\r\n", false, 0},
        {"a bare CR after the dollar", "$\r", false, 0},
        {"a type outside the table", sentence("GPVTG,,T,,M,0.0,N,0.0,K"), false, 0},
        {"too long", sentence(kGga + std::string(80, '0')), false, 0},
        {"a bad candidate before the sentence", "$GPXYZ,1" + sentence(kGga), true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gps_fix_reset_for_tests();
        nmea_reset_for_tests();
        gps_fix_start(0, 0, 0, 0);
        nmea_rx_alloc();
        feed(c.line);
        const GpsFix f = current();
        EXPECT_EQ(f.kind != GPS_KIND_NONE, c.accepted);
        EXPECT_EQ(nmea_checksum_errors(), c.checksum_errors);
    }
}

TEST_F(GpsFixTest, FieldsOutOfRangeZeroTheirGroupAndSetTheErrorByte) {
    const struct {
        const char *name;
        std::string body;
        bool gga;
        void (*check)(const GpsFix &);
    } cases[] = {
        {"course 360.0", "GPRMC,123456,A,4807.0380,N,01131.5210,E,012.5,360.0,090324,003.1,W",
         false,
         [](const GpsFix &f) {
             EXPECT_EQ(f.course.whole, 0);
             EXPECT_EQ(f.error, 1);
         }},
        {"latitude 9000.0000", "GPRMC,123456,A,9000.0000,N,01131.5210,E,012.5,084.4,090324,003.1,W",
         false,
         [](const GpsFix &f) {
             EXPECT_EQ(f.error, 1);
             EXPECT_EQ(f.lat_degrees, 0);
             EXPECT_EQ(f.lat_hemisphere, u32{GPS_NORTH});
             EXPECT_EQ(f.lon_degrees, 11);  // the longitude is parsed on
         }},
        {"altitude -40000.0", "GPGGA,123456,4807.0380,N,01131.5210,E,1,08,0.0,-40000.0,M,46.9,M,,",
         true,
         [](const GpsFix &f) {
             EXPECT_EQ(f.altitude.whole, -32768);
             EXPECT_EQ(f.error, 1);
         }},
        {"altitude -0.5 keeps its sign", "GPGGA,123456,4807.0380,N,01131.5210,E,1,08,0.9,-0.5,M,46.9,M,,",
         true,
         [](const GpsFix &f) {
             EXPECT_EQ(f.altitude.whole, 0);
             EXPECT_EQ(f.altitude.tenths, 5);
             EXPECT_EQ(f.altitude.negative, 1);
             EXPECT_EQ(f.error, 0);
         }},
        {"hour 24", "GPRMC,240000,A,4807.0380,N,01131.5210,E,012.5,084.4,090324,003.1,W", false,
         [](const GpsFix &f) {
             EXPECT_EQ(f.hour, 0);
             EXPECT_EQ(f.error, 1);
         }},
        {"month 13", "GPRMC,123456,A,4807.0380,N,01131.5210,E,012.5,084.4,091324,003.1,W", false,
         [](const GpsFix &f) {
             EXPECT_EQ(f.month, 0);
             EXPECT_EQ(f.error, 1);
         }},
        {"a good RMC", kRmc, false,
         [](const GpsFix &f) {
             EXPECT_EQ(f.error, 0);
             EXPECT_EQ(f.status, u32{GPS_STATUS_VALID});
             EXPECT_EQ(f.hour * 10000 + f.minute * 100 + f.second, 123456);
             EXPECT_EQ(f.lat_degrees * 100 + f.lat_minutes, 4807);
             EXPECT_EQ(f.lat_fraction, 380);
             EXPECT_EQ(f.lon_hemisphere, u32{GPS_EAST});
             EXPECT_EQ(f.lon_fraction, 5210);
             EXPECT_EQ(f.speed.whole, 12);
             EXPECT_EQ(f.speed.tenths, 5);
             EXPECT_EQ(f.day * 10000 + f.month * 100 + f.year, 90324);
             EXPECT_EQ(f.variation.whole, 3);
             EXPECT_EQ(f.variation_direction, u32{GPS_WEST});
         }},
        {"a good GGA", kGga, true,
         [](const GpsFix &f) {
             EXPECT_EQ(f.error, 0);
             EXPECT_EQ(f.satellites_in_use, 8);
             EXPECT_EQ(f.hdop.tenths, 9);
             EXPECT_EQ(f.altitude.whole, 545);
             EXPECT_EQ(f.altitude.tenths, 4);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GpsFix f;
        gps_fix_clear(&f);
        const char *fields = std::strchr(c.body.c_str(), ',');
        if (c.gga) {
            nmea_parse_gga(fields, &f);
        } else {
            nmea_parse_rmc(fields, &f);
        }
        c.check(f);
    }
}

TEST_F(GpsFixTest, RmcAndGgaOfOneSecondMergeAndAGgaTwoSecondsLaterStandsAlone) {
    feed(sentence(kRmc));
    advance_ms(500);
    feed(sentence(kGga));
    GpsFix f;
    EXPECT_EQ(gps_get_current_fix(&f), 1u);
    EXPECT_EQ(f.rmc_present, 1);
    EXPECT_EQ(f.gga_present, 1);
    EXPECT_EQ(f.kind, u32{GPS_KIND_GGA});
    EXPECT_EQ(f.speed.whole, 12);  // from the RMC part
    EXPECT_EQ(f.altitude.whole, 545);
    EXPECT_EQ(std::string(f.rmc_text), "$" + kRmc + sentence(kRmc).substr(kRmc.size() + 1, 3));

    // 2,001 ms after the last RMC: the GGA stands alone, and replaces the fix (newer, valid).
    advance_ms(1501);
    feed(sentence(kGga));
    EXPECT_EQ(gps_get_current_fix(&f), 1u);
    EXPECT_EQ(f.rmc_present, 0);
    EXPECT_EQ(f.gga_present, 1);

    // Read 2,001 ms after the sentence that made it valid, the fix is stale.
    advance_ms(2001);
    EXPECT_EQ(gps_get_current_fix(&f), 0u);
    EXPECT_EQ(f.status, u32{GPS_STATUS_STALE});
}

TEST_F(GpsFixTest, BeforeTheFirstValidFixNoFixCountsAsUndeterminedAndIndicationsFollowTheState) {
    feed(sentence("GPRMC,123457,V,,,,,,,090324,,"));
    EXPECT_EQ(current().status, u32{GPS_STATUS_UNDETERMINED});
    feed(sentence(kRmc));
    EXPECT_EQ(current().status, u32{GPS_STATUS_VALID});
    advance_ms(100);
    feed(sentence("GPRMC,123458,V,,,,,,,090324,,"));
    EXPECT_EQ(current().status, u32{GPS_STATUS_STALE}) << "a valid fix ages";
    // The first sentence after the start (8), no fix (12), valid (14), no fix again (12).
    EXPECT_EQ(indications(), (std::vector<u32>{GPS_IND_DATA_AGAIN, GPS_IND_NO_FIX,
                                               GPS_IND_FIX_VALID, GPS_IND_NO_FIX}));
    // An unknown kind is ignored.
    gps_process_sentence(3, "$GPXXX,1*00");
    EXPECT_EQ(current().status, u32{GPS_STATUS_STALE});
}

TEST_F(GpsFixTest, TheWatchdogsTellOfSilenceAndTheFirstFixLostNeedsThreeMinutes) {
    gps_fix_start(5000, 1, 60000, 1);
    pers_.clear();
    feed(sentence(kRmc));
    ASSERT_EQ(current().status, u32{GPS_STATUS_VALID});
    feed(sentence("GPRMC,123457,V,,,,,,,090324,,"));  // no fix: indication 12
    advance_ms(4000);
    feed(sentence("GPRMC,123501,V,,,,,,,090324,,"));
    // 60 s after the last valid fix, not 180 s: a valid fix was seen.
    advance_ms(57000);
    feed(sentence("GPRMC,123558,V,,,,,,,090324,,"));
    EXPECT_EQ(indications().back(), u32{GPS_IND_FIX_LOST});
    // Silence for the no-data period: the fix carries the receiver error, indication 7.
    advance_ms(6000);
    run();
    EXPECT_EQ(current().receiver_error, 1);
    EXPECT_EQ(indications().back(), u32{GPS_IND_NO_DATA});
    feed(sentence(kRmc));
    EXPECT_EQ(indications()[indications().size() - 2], u32{GPS_IND_DATA_AGAIN});

}

// The time of the last valid fix starts at the clock's zero: with the fix processing started at
// the radio's start, the first fix-lost indication comes no earlier than 180 s after it.
TEST_F(GpsFixTest, WithoutAValidFixSinceTheStartTheFixLostIndicationWaitsThreeMinutes) {
    gps_fix_start(0, 0, 60000, 1);
    pers_.clear();
    const std::string no_fix = sentence("GPRMC,123457,V,,,,,,,090324,,");
    feed(no_fix);
    ASSERT_LT(sys_time_ms(), 170000u);
    advance_ms(170000 - sys_time_ms());
    feed(no_fix);
    EXPECT_EQ(indications().back(), u32{GPS_IND_NO_FIX});
    advance_ms(11000);
    feed(no_fix);
    EXPECT_EQ(indications().back(), u32{GPS_IND_FIX_LOST});
}

TEST_F(GpsFixTest, AGnSentenceIsStoredWithTheTalkerOfTheChosenConstellation) {
    nmea_set_talker_mode(1);
    feed(sentence("GNRMC" + kRmc.substr(5)));
    const GpsFix f = current();
    EXPECT_EQ(std::string(f.rmc_text) + "\r\n", sentence(kRmc)) << "GP with its own checksum";
    nmea_set_talker_mode(0);
}

NmeaForwarded g_forwarded;
u32 g_forward_calls;

TEST_F(GpsFixTest, TheForwardHandsOnOneMatchingSentenceRewrittenToTheAskedTalker) {
    g_forward_calls = 0;
    const u32 id = nmea_forward_callback_register([](const NmeaForwarded *f) {
        g_forwarded = *f;
        ++g_forward_calls;
    });
    ASSERT_NE(id, 0u);
    auto request = [&](const char *address, u32 callback_id) {
        alignas(8) u8 m[NMEA_FORWARD_REQUEST_BYTES] = {};
        reinterpret_cast<TaskMessage *>(m)->length = NMEA_FORWARD_REQUEST_BYTES;
        std::memcpy(m + 9, address, 5);
        m[18] = 0x42;
        std::memcpy(m + 20, &callback_id, 4);
        nmea_forward_request(reinterpret_cast<TaskMessage *>(m));
    };
    // An id nobody registered arms nothing.
    evlog_test_clear();
    request("GPGGA", id + 1);
    EXPECT_TRUE(recorded(NMEA_EVLOG_FORWARD_ID));
    feed(sentence(kGga));
    EXPECT_EQ(g_forward_calls, 0u);

    // A GN request is served by a GP sentence, rewritten to GN; an RMC does not match.
    request("GNGGA", id);
    feed(sentence(kRmc));
    EXPECT_EQ(g_forward_calls, 0u);
    feed(sentence(kGga));
    ASSERT_EQ(g_forward_calls, 1u);
    EXPECT_EQ(std::string(g_forwarded.text) + "\r\n", sentence("GNGGA" + kGga.substr(5)));
    EXPECT_EQ(g_forwarded.tag, 0x42);
    feed(sentence(kGga));
    EXPECT_EQ(g_forward_calls, 1u) << "one sentence per request";

    // A GL request is not served by a GP sentence; it waits for its own.
    request("GLGGA", id);
    feed(sentence(kGga));
    EXPECT_EQ(g_forward_calls, 1u);
    nmea_forward_cancel();
}

TEST_F(GpsFixTest, ThePositionInFixedPoint) {
    feed(sentence(kRmc));
    GpsFix f = current();
    EXPECT_EQ(gps_fix_to_position(&f).latitude, 481173000);
    EXPECT_EQ(gps_fix_to_position(&f).accuracy, GPS_ACCURACY_INVALID) << "no GGA part";
    feed(sentence("GPGGA,123456,4807.0380,S,01131.5210,W,1,08,0.0,-12.5,M,46.9,M,,"));
    f = current();
    const GpsPosition p = gps_fix_to_position(&f);
    EXPECT_EQ(p.latitude, -481173000);
    EXPECT_EQ(p.longitude, -115253500);
    EXPECT_EQ(p.altitude, -1250);
    EXPECT_EQ(p.accuracy, 670u) << "HDOP 0.0 counts as 1.0";
    f.error = 1;
    EXPECT_EQ(gps_fix_to_position(&f).accuracy, GPS_ACCURACY_INVALID);
}

}  // namespace
