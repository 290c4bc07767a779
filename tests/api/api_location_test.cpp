// tests/api/api_location_test.cpp: the location group through the socket and its body with fixed
// fixes: GET location/v0 without a fix answers 5.03, after an RMC sentence the position; POST
// without a report client answers 5.03; subscriptions/v0 answers 2.05 without a body; the body's
// hemispheres, its optional parts by sentence, the fix's age and time.
#include "api/api_location.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_pb.h"
#include "location/gps_fix.h"
#include "tests/api/api_group_fixture.h"

namespace {

using coaptest::Reply;
using coaptest::Wire;

pb_LocationInfo decode(const std::string &payload) {
    pb_LocationInfo info = pb_LocationInfo_init_zero;
    pb_istream_t in =
        pb_istream_from_buffer(reinterpret_cast<const pb_byte_t *>(payload.data()), payload.size());
    EXPECT_TRUE(pb_decode(&in, pb_LocationInfo_fields, &info));
    return info;
}

// An NMEA sentence with its checksum.
std::string nmea(const std::string &body) {
    u8 sum = 0;
    for (char c : body)
        sum ^= static_cast<u8>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

class ApiLocationTest : public apitest::ApiGroupTest {
  protected:
    void SetUp() override {
        api_location_test_reset();
        ApiGroupTest::SetUp();
    }
    static Reply get(const char *path) {
        Wire w;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        send(w);
        std::vector<Reply> r = take();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? Reply{} : r[0];
    }
};

TEST_F(ApiLocationTest, NoFixNoReportClientThenAFixFromAnRmcSentence) {
    EXPECT_EQ(request(COAP_GET, "location/v0"), COAP_SERVICE_UNAVAILABLE) << "No GPS fix";
    EXPECT_EQ(request(COAP_POST, "location/v0"), COAP_SERVICE_UNAVAILABLE)
        << "locrep cannot send report";
    EXPECT_EQ(request(COAP_DELETE, "location/v0"), COAP_METHOD_NOT_ALLOWED);
    const Reply subs = get("subscriptions/v0");
    EXPECT_EQ(subs.code, COAP_CONTENT);
    EXPECT_TRUE(subs.payload.empty()) << "the list is empty";

    static const std::string rmc =
        nmea("GPRMC,123519,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W");
    msg_post_call(TASK_PERS, [](void *) {
        gps_fix_reset_for_tests();
        gps_fix_start(0, 0, 0, 0);  // no watchdogs
        gps_process_sentence(GPS_KIND_RMC, rmc.c_str());
    });
    run();
    const Reply r = get("location/v0");
    ASSERT_EQ(r.code, COAP_CONTENT);
    const pb_LocationInfo info = decode(r.payload);
    EXPECT_NEAR(info.latitude, 48 + 7.038 / 60, 1e-9);
    EXPECT_NEAR(info.longitude, 11 + 31.0 / 60, 1e-9);
    EXPECT_FALSE(info.has_altitude_m) << "an RMC sentence has no altitude";
    EXPECT_FLOAT_EQ(info.speed_knots, 22.4f);
    EXPECT_FLOAT_EQ(info.course_deg, 84.4f);
    EXPECT_EQ(info.position_source, 1u);
    EXPECT_EQ(info.fix_time.year, 2094);
    EXPECT_EQ(info.fix_time.hour, 12u);
    EXPECT_EQ(info.fix_time.second, 19u);
}

TEST(ApiLocationBody, HemispheresPartsAgeAndTime) {
    GpsFix fix{};
    fix.status = GPS_STATUS_STALE;
    fix.lat_degrees = 12;
    fix.lat_minutes = 30;
    fix.lat_hemisphere = GPS_SOUTH;
    fix.lon_degrees = 45;
    fix.lon_minutes = 15;
    fix.lon_hemisphere = GPS_WEST;
    fix.received_at = 0x1'0000'0000ull + 1'000;  // the age is taken on the low 32 bits
    fix.year = 26;
    fix.month = 12;
    fix.day = 16;
    fix.hour = 7;
    fix.minute = 45;
    fix.second = 9;
    struct Case {
        u8 rmc, gga;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        fix.rmc_present = c.rmc;
        fix.gga_present = c.gga;
        fix.altitude = {-12, 5, 1};
        fix.speed = {3, 2, 0};
        fix.course = {359, 9, 0};
        u8 out[API_LOCATION_BODY_MAX];
        u32 n = 0;
        ASSERT_TRUE(api_location_encode(&fix, 0x2'0000'0000ull + 4'999, out, sizeof out, &n));
        const pb_LocationInfo info = decode(std::string(reinterpret_cast<char *>(out), n));
        EXPECT_DOUBLE_EQ(info.latitude, -12.5);
        EXPECT_DOUBLE_EQ(info.longitude, -45.25);
        EXPECT_EQ(info.age_s, 3u) << "a stale fix answers with its age";
        EXPECT_EQ(info.has_altitude_m, c.gga != 0);
        if (c.gga != 0) {
            EXPECT_FLOAT_EQ(info.altitude_m, -12.5f) << "the tenths take the whole part's sign";
        }
        EXPECT_EQ(info.has_speed_knots, c.rmc != 0);
        EXPECT_EQ(info.has_course_deg, c.rmc != 0);
        if (c.rmc != 0) {
            EXPECT_FLOAT_EQ(info.speed_knots, 3.2f);
            EXPECT_FLOAT_EQ(info.course_deg, 359.9f);
        }
        EXPECT_TRUE(info.has_fix_time);
        EXPECT_EQ(info.fix_time.year, 2026);
        EXPECT_EQ(info.fix_time.month, 12u);
        EXPECT_EQ(info.fix_time.day, 16u);
        EXPECT_EQ(info.fix_time.minute, 45u);
        EXPECT_FALSE(info.fix_time.has_reserved7);
    }
    // The altitude keeps the sign of its text, also below one metre.
    struct Altitude {
        GpsTenths value;
        float metres;
    };
    fix.gga_present = 1;
    for (const Altitude a : {Altitude{{0, 5, 1}, -0.5f}, Altitude{{0, 5, 0}, 0.5f},
                             Altitude{{-3, 2, 1}, -3.2f}, Altitude{{7, 0, 0}, 7.0f}}) {
        fix.altitude = a.value;
        u8 out[API_LOCATION_BODY_MAX];
        u32 n = 0;
        ASSERT_TRUE(api_location_encode(&fix, 0, out, sizeof out, &n));
        const pb_LocationInfo info = decode(std::string(reinterpret_cast<char *>(out), n));
        EXPECT_FLOAT_EQ(info.altitude_m, a.metres);
    }
}

}  // namespace
