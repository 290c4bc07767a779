// tests/board/rtc_test.cpp: the time of day against the clock chip model: start with a stopped
// oscillator, writes at the next service, the two-minute resynchronisation, the "RTC" console
// command and the time distribution.
#include "board/rtc.h"

#include <cstring>
#include <string>

#include "board/spi.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/board/thread_runner.h"
#include "platform/hw/rtc_model.h"

namespace {

// Names parameterised cases by their row.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &row) const {
        return row.param.name;
    }
};

constexpr time_t T_2099_12_31_234507 = 4'102'443'907;  // a Thursday
constexpr time_t T_2024_02_29_120000 = 1'709'208'000;

struct tm utc(time_t t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    return tm;
}

class RtcTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        spi_init();
    }
    // rtc_start in a thread, as the IO_HI start runs it.
    void start() {
        threads.run([] { rtc_start(); });
    }
    // One poll of the IO_LO_HP thread.
    void service() {
        threads.run([] { rtc_service(); });
    }
    ThreadRunner threads;
    static std::string chip_time_regs() {
        char text[64];
        std::snprintf(text, sizeof text, "%02x %02x %02x %02x %02x %02x %02x", rtc_model_reg(2),
                      rtc_model_reg(3), rtc_model_reg(4), rtc_model_reg(5), rtc_model_reg(6),
                      rtc_model_reg(7), rtc_model_reg(8));
        return text;
    }
};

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

TEST_F(RtcTest, AStoppedOscillatorAtStartResetsTheChipAndTheTimeIsNotValid) {
    // A fresh chip: the oscillator-stop flag is set.
    start();
    EXPECT_EQ(rtc_get_time(nullptr), -1);
    EXPECT_TRUE(rtc_model_oscillator_stopped());
    EXPECT_EQ(rtc_model_reg(14) & 0x70, 0x70);  // the clock output is switched off after the reset
    Console con;
    EXPECT_EQ(con.run(""), CMDARG_STATUS_DONE);
    EXPECT_EQ(con.text(), "RTC does NOT have valid time.");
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
    CaseName());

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

TEST_F(RtcTest, ConsoleSetsAndShowsTheTime) {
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

struct RefusalCase {
    const char *name;
    const char *line;
    const char *text;
};
class RtcConsoleRefusal : public RtcTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RtcConsoleRefusal, RepliesCode3AndLeavesTheTime) {
    const RefusalCase &c = GetParam();
    start();  // not valid: a fresh chip
    Console con;
    EXPECT_EQ(con.run(c.line), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(con.text(), c.text);
    EXPECT_EQ(rtc_get_time(nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Board, RtcConsoleRefusal,
    testing::Values(
        RefusalCase{"month_13", "2024-13-01 00:00:00", "Invalid date/time string"},
        RefusalCase{"year_1999", "1999-12-31", "Invalid date/time string"},
        RefusalCase{"not_a_date", "tomorrow", "Invalid date/time string"},
        RefusalCase{"trailing_text", "2024-01-01 10:00:00x", "Invalid date/time string"},
        RefusalCase{"date_only_without_time",
                    "2024-01-01", "RTC does NOT have valid time, please specify date AND time.."},
        RefusalCase{"three_tokens", "2024-01-01 10:00:00 UTC", ""}),
    CaseName());

TEST_F(RtcTest, ConsoleRecordsMisuse) {
    start();
    evlog_test_clear();
    rtc_console_command(nullptr, nullptr);
    EXPECT_TRUE(recorded(RTC_EVLOG_CONSOLE_RECORD));
    Console con;
    EXPECT_EQ(con.run("", 61), 0xFFu);  // not answered
    EXPECT_TRUE(recorded(RTC_EVLOG_CONSOLE_ID));
}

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
