// tests/ui/engine/uisvc_calendar_test.cpp: the UI's calendar arithmetic. The edge cases are a
// table; the zone shifts, the 12-hour form and the month lengths are checked against independent
// oracles (GNU date and Python's calendar, with TZ=UTC) over many values.
#include "ui/engine/uisvc_calendar.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class UisvcCalendarTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        evlog_test_clear();
    }
};

// The lines a command prints, with TZ=UTC.
std::vector<std::string> run_lines(const std::string &command) {
    std::vector<std::string> lines;
    FILE *p = popen(("TZ=UTC LC_ALL=C " + command).c_str(), "r");
    if (p == nullptr) {
        return lines;
    }
    char line[256];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
            s.pop_back();
        }
        lines.push_back(s);
    }
    pclose(p);
    return lines;
}

std::string write_temp(const std::string &text) {
    char path[] = "/tmp/uisvc_calendar_XXXXXX";
    const int fd = mkstemp(path);
    FILE *f = fdopen(fd, "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

std::string shown(const UiTimeOfDay &t, const UiDate &d) {
    char b[64];
    std::snprintf(b, sizeof b, "%02u:%02u:%02u %02u/%02u/%04u %u", t.hour, t.minute, t.second,
                  d.day, d.month, d.year, d.weekday);
    return b;
}

TEST_F(UisvcCalendarTest, MonthLengthsFollowTheGregorianRuleAndAnUnknownMonthIsRecorded) {
    struct Case {
        u8 month;
        u16 year;
        u8 days;
    };
    for (const Case &c : {Case{2, 2024, 29}, Case{2, 2100, 28}, Case{2, 2000, 29},
                          Case{2, 2023, 28}, Case{4, 2023, 30}, Case{12, 2023, 31}}) {
        EXPECT_EQ(uisvc_days_in_month(c.month, c.year), c.days) << +c.month << "/" << c.year;
    }
    EXPECT_FALSE(evlog_test_seen(UISVC_CAL_EVLOG_MONTH));
    for (u8 month : {u8{0}, u8{13}}) {
        evlog_test_clear();
        EXPECT_EQ(uisvc_days_in_month_common(month), 31);
        EXPECT_TRUE(evlog_test_seen(UISVC_CAL_EVLOG_MONTH)) << +month;
    }
}

TEST_F(UisvcCalendarTest, OffsetsCarryTheDateAndNeverReachMidnightPlusOne) {
    struct Case {
        UiTimeOfDay time;
        UiDate date;
        s16 offset;
        bool subtract;
        const char *want;
    };
    const Case cases[] = {
        {{23, 30, 0}, {31, 12, 2023, 0}, 60, false, "00:30:00 01/01/2024 1"},
        {{0, 15, 0}, {1, 3, 2024, 5}, 30, true, "23:45:00 29/02/2024 4"},
        {{23, 0, 0}, {14, 6, 2024, 5}, 60, false, "00:00:00 15/06/2024 6"},
        {{0, 0, 59}, {1, 1, 2024, 1}, 1, true, "23:59:59 31/12/2023 0"},
        {{10, 0, 0}, {14, 6, 2024, 5}, 0, false, "10:00:00 14/06/2024 5"},
    };
    for (const Case &c : cases) {
        UiTimeOfDay t{};
        UiDate d{};
        uisvc_time_apply_offset(&c.time, &c.date, &t, &d, c.offset, c.subtract);
        EXPECT_EQ(shown(t, d), c.want);
    }
    EXPECT_FALSE(evlog_test_seen(UISVC_CAL_EVLOG_DAY_FAR));
    EXPECT_FALSE(evlog_test_seen(UISVC_CAL_EVLOG_WEEKDAY_LEFT));
}

TEST_F(UisvcCalendarTest, TheOutputsMayBeTheInputs) {
    UiTimeOfDay t{23, 30, 0};
    UiDate d{31, 12, 2023, 0};
    uisvc_time_apply_offset(&t, &d, &t, &d, 60, false);
    EXPECT_EQ(shown(t, d), "00:30:00 01/01/2024 1");
}

TEST_F(UisvcCalendarTest, ARepairFarPastTheMonthEndIsRecordedAndStillTakesTheNextMonth) {
    UiDate d{33, 4, 2024, 7};
    uisvc_date_normalise(&d);
    EXPECT_TRUE(evlog_test_seen(UISVC_CAL_EVLOG_DAY_FAR));
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.month, 5);
    EXPECT_EQ(d.weekday, 0u);
    UiDate w{10, 4, 2024, 9};
    evlog_test_clear();
    uisvc_date_normalise(&w);
    EXPECT_TRUE(evlog_test_seen(UISVC_CAL_EVLOG_WEEKDAY_LEFT));
}

TEST_F(UisvcCalendarTest, TwelveHourFormRoundTrips) {
    struct Case {
        u8 hour;
        u8 shown;
        u32 afternoon;
    };
    for (const Case &c : {Case{0, 12, 0}, Case{12, 12, 1}, Case{23, 11, 1}, Case{11, 11, 0}}) {
        const UiDisplayTime d = uisvc_time_to_display({c.hour, 5, 0}, UI_HOUR_FORMAT_12);
        EXPECT_EQ(d.hour, c.shown) << +c.hour;
        EXPECT_EQ(d.afternoon, c.afternoon) << +c.hour;
        EXPECT_EQ(uisvc_time_from_display(d).hour, c.hour);
    }
    const UiDisplayTime d24 = uisvc_time_to_display({13, 5, 0}, 7);  // any other value: 24-hour
    EXPECT_EQ(d24.hour, 13);
    EXPECT_EQ(d24.afternoon, 0u);
    EXPECT_EQ(d24.format, 7u);
}

// Offsets of up to +-90 minutes around midnight, month ends and 29 February of 2023 and 2024,
// against GNU date.
TEST_F(UisvcCalendarTest, ZoneShiftsAgreeWithGnuDate) {
    struct Start {
        u16 year;
        u8 month, day, hour, minute;
    };
    const Start starts[] = {{2023, 12, 31, 23, 30}, {2024, 1, 1, 0, 20},  {2024, 2, 28, 23, 45},
                            {2024, 2, 29, 23, 10},  {2024, 3, 1, 0, 59},  {2023, 2, 28, 23, 1},
                            {2023, 3, 1, 0, 0},     {2024, 4, 30, 22, 31}, {2024, 5, 1, 1, 29},
                            {2100, 2, 28, 23, 50}};
    const s16 offsets[] = {-90, -61, -60, -30, -1, 0, 1, 30, 59, 60, 89, 90};
    std::ostringstream in;
    std::vector<std::string> ours;
    for (const Start &s : starts) {
        char base[40];
        std::snprintf(base, sizeof base, "%04u-%02u-%02u %02u:%02u:00", s.year, s.month, s.day,
                      s.hour, s.minute);
        // The start's weekday from date, so the carried weekday can be compared too.
        const std::vector<std::string> w = run_lines(std::string("date -u -d '") + base + "' +%w");
        ASSERT_EQ(w.size(), 1u) << "GNU date is not installed";
        const UiDate date{s.day, s.month, s.year, static_cast<u32>(std::atoi(w[0].c_str()))};
        const UiTimeOfDay time{s.hour, s.minute, 0};
        for (s16 o : offsets) {
            in << base << " UTC " << (o >= 0 ? "+" : "") << o << " minutes\n";
            UiTimeOfDay t{};
            UiDate d{};
            uisvc_time_apply_offset(&time, &date, &t, &d, o, false);
            ours.push_back(shown(t, d));
        }
    }
    const std::string path = write_temp(in.str());
    const std::vector<std::string> theirs =
        run_lines("date -u -f " + path + " '+%H:%M:%S %d/%m/%Y %w'");
    std::remove(path.c_str());
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i], theirs[i]) << "case " << i;
    }
    EXPECT_FALSE(evlog_test_seen(UISVC_CAL_EVLOG_DAY_LEFT));
}

// Every minute of a day in both forms against date's "%l:%M:%S %p" (12-hour) and "%H:%M:%S".
TEST_F(UisvcCalendarTest, HourFormsAgreeWithGnuDate) {
    std::ostringstream in;
    std::vector<std::string> ours12, ours24;
    for (u32 s = 0; s < 86'400; s += 59) {
        const UiTimeOfDay t = uisvc_seconds_to_time(static_cast<s32>(s));
        ASSERT_EQ(uisvc_time_to_seconds(t), static_cast<s32>(s));
        char line[40];
        std::snprintf(line, sizeof line, "2024-01-01 %02u:%02u:%02u UTC\n", t.hour, t.minute,
                      t.second);
        in << line;
        const UiDisplayTime d = uisvc_time_to_display(t, UI_HOUR_FORMAT_12);
        std::snprintf(line, sizeof line, "%2u:%02u:%02u %s", d.hour, d.minute, d.second,
                      d.afternoon != 0 ? "PM" : "AM");
        ours12.push_back(line);
        const UiDisplayTime e = uisvc_time_to_display(t, UI_HOUR_FORMAT_24);
        std::snprintf(line, sizeof line, "%02u:%02u:%02u", e.hour, e.minute, e.second);
        ours24.push_back(line);
    }
    const std::string path = write_temp(in.str());
    const std::vector<std::string> theirs12 = run_lines("date -u -f " + path + " '+%l:%M:%S %p'");
    const std::vector<std::string> theirs24 = run_lines("date -u -f " + path + " '+%H:%M:%S'");
    std::remove(path.c_str());
    ASSERT_EQ(theirs12.size(), ours12.size());
    ASSERT_EQ(theirs24.size(), ours24.size());
    for (size_t i = 0; i < ours12.size(); ++i) {
        EXPECT_EQ(ours12[i], theirs12[i]);
        EXPECT_EQ(ours24[i], theirs24[i]);
    }
}

TEST_F(UisvcCalendarTest, MonthLengthsAgreeWithPythonsCalendarFrom1900To2100) {
    const std::vector<std::string> theirs = run_lines(
        "python3 -c 'import calendar\nfor y in range(1900, 2101):\n for m in range(1, 13): "
        "print(calendar.monthrange(y, m)[1])'");
    ASSERT_EQ(theirs.size(), 201u * 12u) << "python3 is not installed";
    size_t i = 0;
    for (u16 y = 1900; y <= 2100; ++y) {
        for (u8 m = 1; m <= 12; ++m, ++i) {
            ASSERT_EQ(std::to_string(uisvc_days_in_month(m, y)), theirs[i]) << +m << "/" << y;
        }
    }
}

}  // namespace
