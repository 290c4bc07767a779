// tests/board/rtc_test.cpp: the time of day against the clock chip model: start with a stopped
// oscillator, writes at the next service, the conversion of a time set, the two-minute
// resynchronisation and the time distribution. The "RTC" console command's tests are in
// tests/instrumentation/rtc_console_test.cpp.
#include "board/rtc.h"

#include <cstring>
#include <string>

#include "tests/board/rtc_fixture.h"

namespace {

constexpr time_t T_2099_12_31_234507 = 4'102'443'907;  // a Thursday
constexpr time_t T_2024_02_29_120000 = 1'709'208'000;

struct tm utc(time_t t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    return tm;
}

class RtcTest : public RtcFixture {
  protected:
    static std::string chip_time_regs() {
        char text[64];
        std::snprintf(text, sizeof text, "%02x %02x %02x %02x %02x %02x %02x", rtc_model_reg(2),
                      rtc_model_reg(3), rtc_model_reg(4), rtc_model_reg(5), rtc_model_reg(6),
                      rtc_model_reg(7), rtc_model_reg(8));
        return text;
    }
};

}  // namespace

TEST_F(RtcTest, AStoppedOscillatorAtStartResetsTheChipAndTheTimeIsNotValid) {
    // A fresh chip: the oscillator-stop flag is set.
    start();
    EXPECT_EQ(rtc_get_time(nullptr), -1);
    EXPECT_TRUE(rtc_model_oscillator_stopped());
    EXPECT_EQ(rtc_model_reg(14) & 0x70, 0x70);  // the clock output is switched off after the reset
}

TEST_F(RtcTest, ARunningChipGivesTheTimeAtStart) {
    rtc_model_set_time(T_2024_02_29_120000);
    advance_ms(1500);  // half a second into the next chip second
    start();
    EXPECT_EQ(rtc_get_time(nullptr), T_2024_02_29_120000 + 1);
    advance_ms(60'000);
    struct tm tm {};
    EXPECT_EQ(rtc_get_time(&tm), T_2024_02_29_120000 + 61);
    EXPECT_EQ(tm.tm_min, 1);
    EXPECT_EQ(tm.tm_sec, 1);
}

TEST_F(RtcTest, TwelveHourModeFoundAtStartIsFatal) {
    rtc_model_set_time(T_2024_02_29_120000);
    EXPECT_EXIT(threads.run([] {
                    const u8 set_12h[2] = {0x10, 0x04};  // control 1: 12-hour mode
                    spi_transfer(set_12h, nullptr, 2, SPI_DEV_RTC);
                    rtc_start();
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 1));
}

// The time set reaches the chip at the next service, as BCD.
struct SetCase {
    const char *name;
    time_t time;
    const char *regs;  // registers 2..8
};
class RtcSetTime : public RtcTest, public testing::WithParamInterface<SetCase> {};

TEST_P(RtcSetTime, WrittenToTheChipAtTheNextService) {
    const SetCase &c = GetParam();
    start();
    struct tm tm = utc(c.time);
    ASSERT_EQ(rtc_set_time(&tm), c.time);
    EXPECT_TRUE(rtc_model_oscillator_stopped());  // nothing written yet
    service();
    EXPECT_EQ(chip_time_regs(), c.regs);
    EXPECT_FALSE(rtc_model_oscillator_stopped());
    EXPECT_EQ(rtc_model_time(), c.time);
    const u32 writes = rtc_model_writes();
    service();  // the write is not repeated
    EXPECT_EQ(rtc_model_writes(), writes);
}

INSTANTIATE_TEST_SUITE_P(
    Board, RtcSetTime,
    testing::Values(SetCase{"end_of_century", T_2099_12_31_234507, "07 45 23 31 04 12 99"},
                    SetCase{"leap_day", T_2024_02_29_120000, "00 00 12 29 04 02 24"},
                    SetCase{"first_second", 946'684'800, "00 00 00 01 06 01 00"}),
    RtcCaseName());

TEST_F(RtcTest, ADeadOscillatorKeepsTheWritePendingUntilItRuns) {
    start();
    rtc_model_set_oscillator_dead(true);
    struct tm tm = utc(T_2024_02_29_120000);
    rtc_set_time(&tm);
    service();
    EXPECT_TRUE(rtc_model_oscillator_stopped());
    EXPECT_EQ(rtc_get_time(nullptr), T_2024_02_29_120000);  // the time itself is valid
    const u32 writes = rtc_model_writes();
    advance_ms(50);
    service();
    EXPECT_GT(rtc_model_writes(), writes);  // tried again
    rtc_model_set_oscillator_dead(false);
    advance_ms(50);
    service();
    EXPECT_FALSE(rtc_model_oscillator_stopped());
    EXPECT_EQ(rtc_model_time(), rtc_get_time(nullptr));
}

TEST_F(RtcTest, ResynchronisesFromTheChipAfter119Seconds) {
    rtc_model_set_time(T_2024_02_29_120000);
    start();
    // The chip is set apart behind the firmware's back (its crystal drifting, say).
    rtc_model_set_time(T_2099_12_31_234507);
    for (int ms = 0; ms < 119'000; ms += 1000) {
        advance_ms(1000);
        service();
    }
    EXPECT_EQ(rtc_get_time(nullptr), T_2024_02_29_120000 + 119);
    advance_ms(1000);
    service();  // 120 s elapsed: more than 119
    EXPECT_EQ(rtc_get_time(nullptr), T_2099_12_31_234507 + 120);
}

// A time set is read as UTC with its fields carried as mktime carries them, and the caller's tm
// gets the normalised fields; a time outside the chip's 2000..2099 is refused and leaves the clock
// alone.
struct ConvertCase {
    const char *name;
    struct tm in;
    time_t seconds;  // -1: refused
    int mday, mon, year, wday;
};
class RtcSetTimeConversion : public RtcTest, public testing::WithParamInterface<ConvertCase> {};

TEST_P(RtcSetTimeConversion, NormalisesOrRefuses) {
    const ConvertCase &c = GetParam();
    start();
    struct tm tm = c.in;
    EXPECT_EQ(rtc_set_time(&tm), c.seconds);
    if (c.seconds == -1) {
        EXPECT_EQ(rtc_get_time(nullptr), -1);
        return;
    }
    EXPECT_EQ(rtc_get_time(nullptr), c.seconds);
    EXPECT_EQ(tm.tm_mday, c.mday);
    EXPECT_EQ(tm.tm_mon, c.mon);
    EXPECT_EQ(tm.tm_year, c.year);
    EXPECT_EQ(tm.tm_wday, c.wday);
}

struct tm fields(int year, int mon, int mday, int hour, int min, int sec) {
    struct tm tm {};
    tm.tm_year = year;
    tm.tm_mon = mon;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    return tm;
}

INSTANTIATE_TEST_SUITE_P(
    Board, RtcSetTimeConversion,
    testing::Values(
        ConvertCase{"in_range", fields(124, 1, 29, 12, 0, 0), T_2024_02_29_120000, 29, 1, 124, 4},
        ConvertCase{"day_30_of_february", fields(124, 1, 30, 12, 0, 0),
                    T_2024_02_29_120000 + 86'400, 1, 2, 124, 5},
        ConvertCase{"month_12_and_second_60", fields(123, 12, 31, 23, 59, 60),
                    1'706'745'600, 1, 1, 124, 4},  // 2024-02-01 00:00:00
        ConvertCase{"before_1970", fields(69, 11, 31, 23, 59, 59), -1, 0, 0, 0, 0},
        // The chip keeps two year digits: 1999 and 2100 are refused, not written wrapped.
        ConvertCase{"before_2000", fields(99, 11, 31, 23, 59, 59), -1, 0, 0, 0, 0},
        ConvertCase{"day_0_of_2000_is_1999", fields(100, 0, 0, 12, 0, 0), -1, 0, 0, 0, 0},
        ConvertCase{"after_2099", fields(200, 0, 1, 0, 0, 0), -1, 0, 0, 0, 0}),
    RtcCaseName());

namespace {
u32 g_dist_calls;
u32 g_dist_source;
u32 g_dist_valid;
u32 g_dist_task;
void on_time(struct tm *, u32 source, u32 valid) {
    ++g_dist_calls;
    g_dist_source = source;
    g_dist_valid = valid;
    g_dist_task = task_current();
}
void pers_handler(TaskMessage *) {}
}  // namespace

TEST_F(RtcTest, DistributionRunsInPersWithTheSource) {
    task_create(TASK_PERS, pers_handler);
    task_resume(TASK_PERS);
    run();
    task_release(TASK_PERS);
    run();
    rtc_model_set_time(T_2024_02_29_120000);
    start();
    EXPECT_EQ(rtc_time_source(), 0u);
    rtc_enable_distribution(1);
    rtc_start_distribution(10, on_time);
    rtc_set_time_source(1);  // enabled, not started, a callback: once at once
    EXPECT_EQ(g_dist_calls, 1u);
    EXPECT_EQ(g_dist_source, 2u);
    rtc_set_time_source(0);  // started already: nothing now
    EXPECT_EQ(g_dist_calls, 1u);
    advance_ms(10'050);
    EXPECT_EQ(g_dist_calls, 2u);
    EXPECT_EQ(g_dist_source, 1u);
    EXPECT_EQ(g_dist_valid, 1u);
    EXPECT_EQ(g_dist_task, TASK_PERS);
}

// A function waiting for a valid time runs once, in the PERS task, when a time is set.
TEST_F(RtcTest, AWaitForAValidTimeRunsOnceWhenTheTimeIsSet) {
    task_create(TASK_PERS, pers_handler);
    task_resume(TASK_PERS);
    run();
    task_release(TASK_PERS);
    run();
    g_dist_calls = 0;
    start();  // a fresh chip: not valid
    ASSERT_EQ(rtc_get_time(nullptr), -1);
    rtc_call_when_valid(on_time);
    run();
    EXPECT_EQ(g_dist_calls, 0u);
    struct tm tm = utc(T_2024_02_29_120000);
    rtc_set_time(&tm);
    run();
    EXPECT_EQ(g_dist_calls, 1u);
    EXPECT_EQ(g_dist_valid, 1u);
    EXPECT_EQ(g_dist_task, TASK_PERS);
    rtc_set_time(&tm);
    run();
    EXPECT_EQ(g_dist_calls, 1u) << "once";
}
