// tests/api/api_time_test.cpp: time/v0 (disabled until the UI's clock report, the PUT checks in
// their order, a set time read back and reported to the radio's services) and
// system/v0/versions (the one entry's texts).
#include "api/api_time.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "board/platform.h"
#include "board/platform_table.h"
#include "board/rtc.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/api/api_periph_fixture.h"
#include "ui/engine/uimsg_clock_bt.h"

namespace {

using apitest::PbBody;
using apitest::PbField;

class ApiTimeTest : public apitest::ApiPeriphTest {
  protected:
    static void enable_clock(bool on) {
        ui_message(uimsg_1d07::ID, uimsg_1d07::BYTES, {on ? 0x01000000u : 0u});
    }
    static std::vector<u8> date(s64 y, s64 mo, s64 d, s64 h = 12, s64 mi = 34, s64 s = 56) {
        PbBody b;
        const s64 values[] = {y, mo, d, h, mi, s};
        for (u8 tag = 1; tag <= 6; ++tag) {
            if (values[tag - 1] >= 0) {
                b.v(tag, static_cast<u64>(values[tag - 1]));
            }
        }
        return b.b;
    }
};

TEST_F(ApiTimeTest, TheClockAnswersOnlyOnceTheUiReportsItEnabled) {
    coaptest::Reply r = answer(COAP_GET, "time/v0");
    EXPECT_EQ(r.code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(text(r), "Clock disabled");
    EXPECT_EQ(text(answer(COAP_PUT, "time/v0", {}, date(2024, 1, 1))), "Clock disabled");
    enable_clock(true);
    EXPECT_TRUE(api_time_clock_enabled());
    ASSERT_EQ(answer(COAP_PUT, "time/v0", {}, date(2024, 1, 1)).code, COAP_CHANGED);
    enable_clock(false);
    EXPECT_EQ(text(answer(COAP_GET, "time/v0")), "Clock disabled");
    // Methods outside the resource's set never reach the handler.
    EXPECT_EQ(answer(COAP_DELETE, "time/v0").code, COAP_METHOD_NOT_ALLOWED);
    EXPECT_EQ(answer(COAP_POST, "system/v0/versions").code, COAP_METHOD_NOT_ALLOWED);
}

TEST_F(ApiTimeTest, PutChecksTheDateInOrderBeforeTheClockSeesIt) {
    enable_clock(true);
    struct Case {
        std::vector<u8> body;
        u32 code;
        const char *text;
    };
    const Case cases[] = {
        {{}, COAP_BAD_REQUEST, "Required parameters not supplied"},
        {{0x0A, 0x05}, COAP_BAD_REQUEST, "pb_Time decoding error"},
        {date(2024, 1, 1, 12, 0, -1), COAP_BAD_REQUEST, "Required parameters not supplied"},
        {date(2038, 13, 40), COAP_BAD_REQUEST, "Year outside allowed range of 2000-2037"},
        {date(1999, 1, 1), COAP_BAD_REQUEST, "Year outside allowed range of 2000-2037"},
        {date(2023, 2, 29), COAP_BAD_REQUEST, "Feb 29 is only valid on leap years"},
        {date(2023, 2, 30), COAP_BAD_REQUEST, "Parameters out of allowed range"},
        {date(2023, 4, 31), COAP_BAD_REQUEST, "Parameters out of allowed range"},
        {date(2023, 11, 31), COAP_BAD_REQUEST, "Parameters out of allowed range"},
        {date(2023, 0, 1), COAP_BAD_REQUEST, "Parameters out of allowed range"},
        {date(2023, 1, 0), COAP_BAD_REQUEST, "Parameters out of allowed range"},
        {date(2023, 1, 1, 24, 0, 0), COAP_BAD_REQUEST, "Parameters out of allowed range"},
        {date(2023, 1, 1, 0, 60, 0), COAP_BAD_REQUEST, "Parameters out of allowed range"},
        {date(2023, 1, 1, 0, 0, 60), COAP_BAD_REQUEST, "Parameters out of allowed range"},
        {date(2024, 2, 29), COAP_CHANGED, ""},
        {date(2000, 2, 29), COAP_CHANGED, ""},
        {date(2037, 12, 31, 23, 59, 59), COAP_CHANGED, ""},
    };
    for (const Case &c : cases) {
        const coaptest::Reply r = answer(COAP_PUT, "time/v0", {}, c.body);
        EXPECT_EQ(r.code, c.code) << c.text;
        if (c.code != COAP_CHANGED) {
            EXPECT_EQ(text(r), c.text);
        }
    }
}

TEST_F(ApiTimeTest, ASetTimeIsReadBackSetByHandAndReportedToTheServices) {
    enable_clock(true);
    rtc_set_time_source(1);  // as the GPS receiver sets it
    apitest::pers_messages().clear();
    ASSERT_EQ(answer(COAP_PUT, "time/v0", {}, date(2024, 2, 29, 23, 59, 58)).code, COAP_CHANGED);
    bool reported = false;
    for (const apitest::Bytes &m : apitest::pers_messages()) {
        reported = reported || apitest::id_of(m) == uimsg_1d03::ID;
    }
    EXPECT_TRUE(reported);

    const coaptest::Reply r = answer(COAP_GET, "time/v0");
    ASSERT_EQ(r.code, COAP_CONTENT);
    const std::vector<PbField> f = apitest::pb_fields(r.payload);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].tag, 1u);
    const std::vector<PbField> t = apitest::pb_fields(f[0].bytes);
    std::vector<u64> got;
    for (const PbField &x : t) {
        got.push_back(x.value);
    }
    EXPECT_EQ(got, (std::vector<u64>{2024, 2, 29, 23, 59, 58}));
    EXPECT_EQ(f[1].tag, 2u);
    EXPECT_EQ(f[1].value, 0u);  // set by hand, not by the GPS receiver
}

TEST_F(ApiTimeTest, DayOfTheCalendar) {
    struct Case {
        u32 y, m, d;
        bool ok;
    } const cases[] = {{2024, 2, 29, true},  {2023, 2, 29, false}, {2000, 2, 29, true},
                       {2100, 2, 29, false}, {2023, 4, 30, true},  {2023, 4, 31, false},
                       {2023, 12, 31, true}, {2023, 13, 1, false}, {2023, 6, 0, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(api_time_day_valid(c.y, c.m, c.d), c.ok) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST_F(ApiTimeTest, VersionsNameThePlatformTheUnitAndTheSchemas) {
    attach_flash_with_dsp_image();
    ASSERT_EQ(board_platforms_ready(), 0);
    const coaptest::Reply early = answer(COAP_GET, "system/v0/versions");
    EXPECT_EQ(early.code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(text(early), "Device information incomplete");
    board_platforms_init();
    const coaptest::Reply r = answer(COAP_GET, "system/v0/versions");
    ASSERT_EQ(r.code, COAP_CONTENT) << r.payload;
    const std::vector<PbField> top = apitest::pb_fields(r.payload);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].tag, 1u);
    std::map<u32, std::string> entry;
    for (const PbField &x : apitest::pb_fields(top[0].bytes)) {
        EXPECT_TRUE(entry.emplace(x.tag, x.bytes).second) << x.tag;
    }
    const u8 type = board_platform_type();
    ASSERT_NE(board_platform_product(type), nullptr);
    EXPECT_EQ(entry[2], board_platform_product(type));
    EXPECT_EQ(entry[5], board_platform_hostname(type));
    EXPECT_EQ(entry[7], std::to_string(db_unit_identity_word()));
    char schema[8];
    std::snprintf(schema, sizeof schema, "%04u", db_schema_version(1) % 10000u);
    EXPECT_EQ(entry[8], schema);
    EXPECT_EQ(entry[8].size(), 4u);
    EXPECT_EQ(entry[9].size(), 4u);
    EXPECT_EQ(entry[10].size(), 4u);
    EXPECT_EQ(entry.count(1), 0u);
    EXPECT_EQ(entry.count(4), 0u);
}

}  // namespace
