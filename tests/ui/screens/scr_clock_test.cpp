// tests/ui/screens/scr_clock_test.cpp: the clock screen's field steps, a table of the wraps at
// both ends of every field in both directions.
#include "ui/screens/scr_clock.h"

#include <gtest/gtest.h>

namespace {

struct TimeCase {
    const char *name;
    u32 format, field;
    u8 hour, minute;
    u32 afternoon;
    bool up;
    u8 want_hour, want_minute;
    u32 want_afternoon;
};

TEST(ScrClockSteps, TimeFieldsWrapAtBothEnds) {
    const TimeCase cases[] = {
        {"12h hour 12 up", 1, 0, 12, 0, 0, true, 1, 0, 0},
        {"12h hour 1 down", 1, 0, 1, 0, 0, false, 12, 0, 0},
        {"12h hour 11 up", 1, 0, 11, 0, 1, true, 12, 0, 1},
        {"24h hour 0 down", 0, 0, 0, 0, 0, false, 23, 0, 0},
        {"24h hour 23 up", 0, 0, 23, 0, 0, true, 0, 0, 0},
        {"minute 59 up", 0, 1, 5, 59, 0, true, 5, 0, 0},
        {"minute 0 down", 0, 1, 5, 0, 0, false, 5, 59, 0},
        {"mark toggles up", 1, 2, 5, 0, 0, true, 5, 0, 1},
        {"mark toggles down", 1, 2, 5, 0, 1, false, 5, 0, 0},
    };
    for (const TimeCase &c : cases) {
        ClockScreen r{};
        r.time = {c.hour, c.minute, 0, c.format, c.afternoon};
        r.time_field = c.field;
        scr_clock_step_time(&r, c.up);
        EXPECT_EQ(r.time.hour, c.want_hour) << c.name;
        EXPECT_EQ(r.time.minute, c.want_minute) << c.name;
        EXPECT_EQ(r.time.afternoon, c.want_afternoon) << c.name;
    }
}

struct DateCase {
    const char *name;
    u32 field;
    UiDate date;
    bool up;
    UiDate want;
};

TEST(ScrClockSteps, DateFieldsWrapAtBothEnds) {
    const DateCase cases[] = {
        {"day 31 up", 0, {31, 1, 2024, 0}, true, {1, 1, 2024, 0}},
        {"day 1 down", 0, {1, 1, 2024, 0}, false, {31, 1, 2024, 0}},
        {"month 12 up", 1, {5, 12, 2024, 0}, true, {5, 1, 2024, 0}},
        {"month 1 down", 1, {5, 1, 2024, 0}, false, {5, 12, 2024, 0}},
        {"year 2099 up", 2, {5, 1, 2099, 0}, true, {5, 1, 2000, 0}},
        {"year 2000 down", 2, {5, 1, 2000, 0}, false, {5, 1, 2099, 0}},
        {"year 2023 up", 2, {5, 1, 2023, 0}, true, {5, 1, 2024, 0}},
    };
    for (const DateCase &c : cases) {
        ClockScreen r{};
        r.date = c.date;
        r.date_field = c.field;
        scr_clock_step_date(&r, c.up);
        EXPECT_EQ(r.date.day, c.want.day) << c.name;
        EXPECT_EQ(r.date.month, c.want.month) << c.name;
        EXPECT_EQ(r.date.year, c.want.year) << c.name;
    }
}

}  // namespace
