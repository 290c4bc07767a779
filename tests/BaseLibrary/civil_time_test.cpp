// tests/BaseLibrary/civil_time_test.cpp: the firmware's calendar: texts to seconds and back at
// leap years and the 1970, 2038, 2099 and 2106 boundaries, the refusals, and agreement with the
// host C library's gmtime_r and timegm (the oracle, in UTC) over the whole range.
#include "BaseLibrary/civil_time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr s64 REFUSED = -1;   // the parser refuses the text
constexpr s64 TOO_EARLY = -2; // parsed, but the conversion refuses it

struct TextCase {
    const char *text;
    CivilForm form;
    s64 seconds;        // or REFUSED, TOO_EARLY
    const char *shown;  // civil_time_format of the parsed time
};

const TextCase kTextCases[] = {
    // text                    form                   seconds          shown
    {"1970-01-01 00:00:00",    CivilForm::DATE_TIME,  0,               "1970-01-01 00:00:00"},
    {"1969-12-31 23:59:59",    CivilForm::DATE_TIME,  TOO_EARLY,       nullptr},
    {"1969-12-31",             CivilForm::DATE,       TOO_EARLY,       nullptr},
    {"2000-02-29 00:00:00",    CivilForm::DATE_TIME,  951'782'400,     "2000-02-29 00:00:00"},
    {"2024-02-29 12:00:00",    CivilForm::DATE_TIME,  1'709'208'000,   "2024-02-29 12:00:00"},
    {"2024-3-1",               CivilForm::DATE,       1'709'251'200,   "2024-03-01 00:00:00"},
    {"2024-2-9 1:2:3",         CivilForm::DATE_TIME,  1'707'440'523,   "2024-02-09 01:02:03"},
    {"2038-01-19 03:14:07",    CivilForm::DATE_TIME,  2'147'483'647,   "2038-01-19 03:14:07"},
    {"2038-01-19 03:14:08",    CivilForm::DATE_TIME,  2'147'483'648,   "2038-01-19 03:14:08"},
    {"2099-12-31 23:59:59",    CivilForm::DATE_TIME,  4'102'444'799,   "2099-12-31 23:59:59"},
    {"2100-03-01 00:00:00",    CivilForm::DATE_TIME,  4'107'542'400,   "2100-03-01 00:00:00"},
    {"2106-02-07 06:28:15",    CivilForm::DATE_TIME,  4'294'967'295,   "2106-02-07 06:28:15"},
    {"9999-12-31 23:59:59",    CivilForm::DATE_TIME,  253'402'300'799, "9999-12-31 23:59:59"},
    // Days a month does not have: leap years are every fourth, not 1900 or 2100, yet 2000.
    {"2024-02-30",             CivilForm::DATE,       REFUSED,         nullptr},
    {"2023-02-29",             CivilForm::DATE,       REFUSED,         nullptr},
    {"1900-02-29",             CivilForm::DATE,       REFUSED,         nullptr},
    {"2100-02-29",             CivilForm::DATE,       REFUSED,         nullptr},
    {"2024-04-31",             CivilForm::DATE,       REFUSED,         nullptr},
    {"2024-00-10",             CivilForm::DATE,       REFUSED,         nullptr},
    {"2024-01-00",             CivilForm::DATE,       REFUSED,         nullptr},
    {"2024-13-01",             CivilForm::DATE,       REFUSED,         nullptr},
    // Fields out of range, and forms that are not the two.
    {"2024-01-01 24:00:00",    CivilForm::DATE_TIME,  REFUSED,         nullptr},
    {"2024-01-01 23:60:00",    CivilForm::DATE_TIME,  REFUSED,         nullptr},
    {"2024-01-01 23:59:60",    CivilForm::DATE_TIME,  REFUSED,         nullptr},
    {"2024-01-01",             CivilForm::DATE_TIME,  REFUSED,         nullptr},
    {"2024-01-01 10:00:00",    CivilForm::DATE,       REFUSED,         nullptr},
    {"2024-01-01T10:00:00",    CivilForm::DATE_TIME,  REFUSED,         nullptr},
    {"2024-01-01  10:00:00",   CivilForm::DATE_TIME,  REFUSED,         nullptr},
    {" 2024-01-01",            CivilForm::DATE,       REFUSED,         nullptr},
    {"2024-01-01 ",            CivilForm::DATE,       REFUSED,         nullptr},
    {"24-01-01",               CivilForm::DATE,       REFUSED,         nullptr},
    {"12024-01-01",            CivilForm::DATE,       REFUSED,         nullptr},
    {"+024-01-01",             CivilForm::DATE,       REFUSED,         nullptr},
    {"2024-001-01",            CivilForm::DATE,       REFUSED,         nullptr},
    {"2024/01/01",             CivilForm::DATE,       REFUSED,         nullptr},
    {"",                       CivilForm::DATE,       REFUSED,         nullptr},
};

class CivilTimeText : public testing::TestWithParam<TextCase> {};

TEST_P(CivilTimeText, ParsesConvertsAndShowsOrRefuses) {
    const TextCase &c = GetParam();
    struct tm tm {};
    tm.tm_mday = 77;  // a refusal leaves tm as it was
    const bool parsed = civil_time_parse(c.text, c.form, &tm);
    ASSERT_EQ(parsed, c.seconds != REFUSED);
    if (!parsed) {
        EXPECT_EQ(tm.tm_mday, 77);
        return;
    }
    s64 seconds = -99;
    const struct tm before = tm;
    const bool converted = civil_time_to_seconds(&tm, &seconds);
    ASSERT_EQ(converted, c.seconds != TOO_EARLY);
    if (!converted) {
        EXPECT_EQ(seconds, -99);
        EXPECT_EQ(std::memcmp(&tm, &before, sizeof tm), 0);
        return;
    }
    EXPECT_EQ(seconds, c.seconds);
    // The parser's weekday and day of the year are the conversion's.
    EXPECT_EQ(before.tm_wday, tm.tm_wday);
    EXPECT_EQ(before.tm_yday, tm.tm_yday);
    char text[CIVIL_TEXT_BYTES];
    civil_time_format(&tm, text, sizeof text);
    EXPECT_STREQ(text, c.shown);
    struct tm back {};
    ASSERT_TRUE(civil_time_from_seconds(seconds, &back));
    EXPECT_EQ(std::memcmp(&back, &tm, sizeof tm), 0);
}

INSTANTIATE_TEST_SUITE_P(BaseLibrary, CivilTimeText, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase> &row) {
                             std::string name = std::to_string(row.index) + "_";
                             for (const char *p = row.param.text; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Every day from 1970 to 9999 (a stride of 997 days, shifted by a varying time of day) breaks
// down as the host's gmtime_r says, and converts back as its timegm says.
TEST(CivilTime, AgreesWithTheHostLibraryInUtcOverTheWholeRange) {
    constexpr s64 LAST_DAY = 2'932'896;  // 9999-12-31
    for (s64 day = 0; day <= LAST_DAY; day += 997) {
        for (const s64 s : {day * 86'400 + (day % 86'400), day * 86'400, day * 86'400 + 86'399}) {
            SCOPED_TRACE(testing::Message() << "seconds " << s);
            struct tm ours {};
            ASSERT_TRUE(civil_time_from_seconds(s, &ours));
            const time_t t = static_cast<time_t>(s);
            struct tm host {};
            ASSERT_NE(gmtime_r(&t, &host), nullptr);
            EXPECT_EQ(ours.tm_year, host.tm_year);
            EXPECT_EQ(ours.tm_mon, host.tm_mon);
            EXPECT_EQ(ours.tm_mday, host.tm_mday);
            EXPECT_EQ(ours.tm_hour, host.tm_hour);
            EXPECT_EQ(ours.tm_min, host.tm_min);
            EXPECT_EQ(ours.tm_sec, host.tm_sec);
            EXPECT_EQ(ours.tm_wday, host.tm_wday);
            EXPECT_EQ(ours.tm_yday, host.tm_yday);
            s64 back = 0;
            ASSERT_TRUE(civil_time_to_seconds(&ours, &back));
            EXPECT_EQ(back, s);
        }
    }
    struct tm tm {};
    EXPECT_FALSE(civil_time_from_seconds(-1, &tm));
    EXPECT_FALSE(civil_time_from_seconds((LAST_DAY + 1) * 86'400, &tm));
}

// Fields out of range carry and borrow as the host's timegm carries them.
TEST(CivilTime, NormalisesAsTheHostLibrary) {
    struct Fields {
        int year, mon, mday, hour, min, sec;
    };
    const Fields cases[] = {
        {124, 1, 30, 12, 0, 0},      // 30 February
        {124, 0, 0, 0, 0, 0},        // day 0: the last of the month before
        {124, -1, 1, 0, 0, 0},       // month -1: December of the year before
        {123, 25, 1, 0, 0, 0},       // month 25
        {124, 0, 1, -1, 0, 0},       // hour -1
        {124, 0, 1, 23, 59, 60},     // second 60
        {124, 0, 1, 0, 0, 86'400 * 400},
        {124, 0, -400, 0, 0, 0},
        {70, 0, 1, 0, 0, 0},
    };
    for (const Fields &f : cases) {
        SCOPED_TRACE(testing::Message() << f.year << " " << f.mon << " " << f.mday << " " << f.hour
                                        << " " << f.min << " " << f.sec);
        struct tm ours {};
        ours.tm_year = f.year;
        ours.tm_mon = f.mon;
        ours.tm_mday = f.mday;
        ours.tm_hour = f.hour;
        ours.tm_min = f.min;
        ours.tm_sec = f.sec;
        struct tm host = ours;
        s64 seconds = 0;
        ASSERT_TRUE(civil_time_to_seconds(&ours, &seconds));
        EXPECT_EQ(seconds, static_cast<s64>(timegm(&host)));
        EXPECT_EQ(ours.tm_year, host.tm_year);
        EXPECT_EQ(ours.tm_mon, host.tm_mon);
        EXPECT_EQ(ours.tm_mday, host.tm_mday);
        EXPECT_EQ(ours.tm_hour, host.tm_hour);
        EXPECT_EQ(ours.tm_min, host.tm_min);
        EXPECT_EQ(ours.tm_sec, host.tm_sec);
        EXPECT_EQ(ours.tm_wday, host.tm_wday);
        EXPECT_EQ(ours.tm_yday, host.tm_yday);
    }
}

TEST(CivilTime, FormatNeedsRoomForTheWholeText) {
    struct tm tm {};
    ASSERT_TRUE(civil_time_from_seconds(0, &tm));
    char text[CIVIL_TEXT_BYTES] = "untouched";
    civil_time_format(&tm, text, CIVIL_TEXT_BYTES - 1);
    EXPECT_STREQ(text, "untouched");
}

}  // namespace
