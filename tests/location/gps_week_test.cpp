// tests/location/gps_week_test.cpp: the GPS week and seconds of week of a UTC time, against
// Python's datetime with the leap seconds listed by the dates on which they took effect (an
// oracle independent of the firmware's table of seconds).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "location/gps_assist.h"

namespace {

struct tm at(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

// "week seconds" lines from Python, one per UTC time (one interpreter for all of them).
std::vector<std::pair<unsigned, unsigned>> oracle(const std::vector<struct tm> &times) {
    std::string list;
    for (const struct tm &t : times) {
        char one[64];
        std::snprintf(one, sizeof one, "(%d,%d,%d,%d,%d,%d),", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        list += one;
    }
    const std::string cmd =
        "python3 -c \"\n"
        "from datetime import datetime as D\n"
        "steps=['1981-07-01','1982-07-01','1983-07-01','1985-07-01','1988-01-01','1990-01-01',"
        "'1991-01-01','1992-07-01','1993-07-01','1994-07-01','1996-01-01','1997-07-01',"
        "'1999-01-01','2006-01-01','2009-01-01','2012-07-01','2015-07-01','2017-01-01']\n"
        "for a in [" + list + "]:\n"
        "  t=D(*a)\n"
        "  leap=sum(1 for s in steps if t>=D.fromisoformat(s))\n"
        "  n=int((t-D(1980,1,6)).total_seconds())+leap\n"
        "  print(n//604800, n%604800)\"";
    std::vector<std::pair<unsigned, unsigned>> out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        unsigned w = 0;
        unsigned sec = 0;
        while (std::fscanf(p, "%u %u", &w, &sec) == 2) {
            out.emplace_back(w, sec);
        }
        pclose(p);
    }
    return out;
}

TEST(GpsWeek, WeeksAndSecondsAgreeWithPython) {
    const std::vector<struct tm> times = {
        at(1980, 1, 6, 0, 0, 0),    at(1981, 6, 30, 23, 59, 59), at(1981, 7, 1, 0, 0, 0),
        at(1999, 8, 21, 23, 59, 47), at(2016, 12, 31, 23, 59, 59), at(2017, 1, 1, 0, 0, 0),
        at(2024, 1, 1, 0, 0, 0),    at(2026, 12, 15, 8, 30, 0),   at(2038, 1, 19, 3, 14, 8),
    };
    const auto expected = oracle(times);
    ASSERT_EQ(expected.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        const struct tm &t = times[i];
        SCOPED_TRACE(::testing::Message() << t.tm_year + 1900 << "-" << t.tm_mon + 1 << "-"
                                          << t.tm_mday);
        const unsigned ow = expected[i].first;
        const unsigned os = expected[i].second;
        u16 week = 0;
        u32 seconds = 0;
        ASSERT_EQ(gps_time_to_gps_week(&t, GPS_LEAP_FROM_TABLE, &week, &seconds), 1u);
        EXPECT_EQ(week, ow);
        EXPECT_EQ(seconds, os);
    }
    // The example: 2024-01-01 is week 2295, 86418 s.
    const struct tm y2024 = at(2024, 1, 1, 0, 0, 0);
    u16 week = 0;
    u32 seconds = 0;
    ASSERT_EQ(gps_time_to_gps_week(&y2024, GPS_LEAP_FROM_TABLE, &week, &seconds), 1u);
    EXPECT_EQ(week, 2295);
    EXPECT_EQ(seconds, 86418u);
    // A given leap count is taken as it is.
    ASSERT_EQ(gps_time_to_gps_week(&y2024, 0, &week, &seconds), 1u);
    EXPECT_EQ(seconds, 86400u);
}

TEST(GpsWeek, TimesBeforeTheEpochAreRefused) {
    u16 week = 7;
    u32 seconds = 7;
    const struct tm before = at(1980, 1, 5, 23, 59, 59);
    EXPECT_EQ(gps_time_to_gps_week(&before, GPS_LEAP_FROM_TABLE, &week, &seconds), 0u);
    const struct tm too_early = at(1960, 1, 1, 0, 0, 0);
    EXPECT_EQ(gps_time_to_gps_week(&too_early, GPS_LEAP_FROM_TABLE, &week, &seconds), 0u);
    EXPECT_EQ(week, 7);
}

}  // namespace
