// tests/instrumentation/rtc_console_test.cpp: the "RTC" console command against the time of day
// and the clock chip model: showing, setting the date and time or the date alone, the forms it
// accepts and refuses, misuse, and the same dates under another host time zone.
#include "instrumentation/commands/rtc_console.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/board/rtc_fixture.h"

namespace {

constexpr time_t T_2024_02_29_120000 = 1'709'208'000;

class RtcConsoleTest : public RtcFixture {};

// The console: a command record with a tokenized line and a fresh reply.
struct Console {
    ConsoleCommandMessage command{};
    ConsoleCommandMessage reply{};
    u32 run(const char *line, u32 id = RTC_CONSOLE_COMMAND) {
        command.body.code = id;
        cmdarg_parse_line(&command.body.arg, line);
        cmdarg_reply_init(&reply.body, id);
        reply.body.code = 0xFF;
        rtc_console_command(&command, &reply);
        return reply.body.code;
    }
    std::string text() const {
        const CmdArg *arg = &reply.body.arg;
        return cmdarg_is_tag(arg, CMDARG_TAG_TEXT) != 0 ? cmdarg_text_get(arg) : "";
    }
};

}  // namespace

TEST_F(RtcConsoleTest, NoTokenWithoutAValidTimeSaysSo) {
    start();  // a fresh chip: the oscillator had stopped
    Console con;
    EXPECT_EQ(con.run(""), CMDARG_STATUS_DONE);
    EXPECT_EQ(con.text(), "RTC does NOT have valid time.");
}

TEST_F(RtcConsoleTest, SetsAndShowsTheTime) {
    start();
    Console con;
    EXPECT_EQ(con.run("2024-02-29 12:00:00"), CMDARG_STATUS_DONE);
    EXPECT_EQ(con.text(), "");
    EXPECT_EQ(rtc_get_time(nullptr), T_2024_02_29_120000);
    advance_ms(5000);
    EXPECT_EQ(con.run(""), CMDARG_STATUS_DONE);
    EXPECT_EQ(con.text(), "2024-02-29 12:00:05");
    // A date alone keeps the time of day.
    EXPECT_EQ(con.run("2030-07-01"), CMDARG_STATUS_DONE);
    struct tm tm {};
    rtc_get_time(&tm);
    EXPECT_EQ(tm.tm_year, 130);
    EXPECT_EQ(tm.tm_mon, 6);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 12);
    EXPECT_EQ(tm.tm_min, 0);
    EXPECT_EQ(tm.tm_sec, 5);
    service();
    EXPECT_EQ(rtc_model_time(), rtc_get_time(nullptr));
}

// The host's time zone is not the radio's: the date set, shown and written to the chip stay
// those typed.
TEST_F(RtcConsoleTest, TheDatesStayTheSameUnderAnotherHostTimeZone) {
    setenv("TZ", "IST-5:30", 1);  // Asia/Kolkata's offset, with no time-zone files needed
    tzset();
    start();
    Console con;
    EXPECT_EQ(con.run("2024-02-29 23:30:00"), CMDARG_STATUS_DONE);
    EXPECT_EQ(rtc_get_time(nullptr), T_2024_02_29_120000 + 11 * 3600 + 30 * 60);
    struct tm tm {};
    rtc_get_time(&tm);
    EXPECT_EQ(tm.tm_mday, 29);
    EXPECT_EQ(tm.tm_hour, 23);
    EXPECT_EQ(con.run(""), CMDARG_STATUS_DONE);
    EXPECT_EQ(con.text(), "2024-02-29 23:30:00");
    service();
    EXPECT_EQ(rtc_model_reg(4), 0x23);  // hours
    EXPECT_EQ(rtc_model_reg(5), 0x29);  // day
}

// Month, day, hour, minute and second may have one digit, as the console always took them.
TEST_F(RtcConsoleTest, AcceptsOneDigitFields) {
    start();
    Console con;
    EXPECT_EQ(con.run("2024-2-9 1:2:3"), CMDARG_STATUS_DONE);
    EXPECT_EQ(rtc_get_time(nullptr), 1'707'440'523);  // 2024-02-09 01:02:03
}

struct RefusalCase {
    const char *name;
    const char *line;
    const char *text;
};
class RtcConsoleRefusal : public RtcConsoleTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RtcConsoleRefusal, RepliesCode3AndLeavesTheTime) {
    const RefusalCase &c = GetParam();
    start();  // not valid: a fresh chip
    Console con;
    EXPECT_EQ(con.run(c.line), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(con.text(), c.text);
    EXPECT_EQ(rtc_get_time(nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Console, RtcConsoleRefusal,
    testing::Values(
        RefusalCase{"month_13", "2024-13-01 00:00:00", "Invalid date/time string"},
        RefusalCase{"year_1999", "1999-12-31", "Invalid date/time string"},
        RefusalCase{"year_2100", "2100-01-01 00:00:00", "Invalid date/time string"},
        RefusalCase{"day_30_of_february", "2024-02-30 00:00:00", "Invalid date/time string"},
        RefusalCase{"day_29_of_february_2023", "2023-02-29 00:00:00", "Invalid date/time string"},
        RefusalCase{"day_31_of_april", "2024-04-31 00:00:00", "Invalid date/time string"},
        RefusalCase{"hour_24", "2024-01-01 24:00:00", "Invalid date/time string"},
        RefusalCase{"second_60", "2024-01-01 23:59:60", "Invalid date/time string"},
        RefusalCase{"two_digit_year", "24-01-01 10:00:00", "Invalid date/time string"},
        RefusalCase{"not_a_date", "tomorrow", "Invalid date/time string"},
        RefusalCase{"trailing_text", "2024-01-01 10:00:00x", "Invalid date/time string"},
        RefusalCase{"time_without_seconds", "2024-01-01 10:00", "Invalid date/time string"},
        RefusalCase{"date_only_without_time",
                    "2024-01-01", "RTC does NOT have valid time, please specify date AND time.."},
        RefusalCase{"three_tokens", "2024-01-01 10:00:00 UTC", ""}),
    RtcCaseName());

TEST_F(RtcConsoleTest, RecordsMisuse) {
    start();
    evlog_test_clear();
    rtc_console_command(nullptr, nullptr);
    EXPECT_TRUE(recorded(RTC_EVLOG_CONSOLE_RECORD));
    Console con;
    EXPECT_EQ(con.run("", 61), 0xFFu);  // not answered
    EXPECT_TRUE(recorded(RTC_EVLOG_CONSOLE_ID));
}
