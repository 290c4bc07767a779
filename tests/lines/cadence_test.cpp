// tests/lines/cadence_test.cpp: the alert cadences in virtual time on the default configuration's
// output lines: the on/off/pause pattern on the line of output function 25, a pattern of 0
// repeats, the priority rule, and the answers of the start message while the cadences are
// disabled.
#include <utility>

#include "tests/lines/ioline_fixture.h"

namespace {

// The line of output function 25 (line 9) sampled every 10 ms: (time, level) at each change.
class CadenceTest : public IolineFixture {
  protected:
    void SetUp() override {
        IolineFixture::SetUp();
        start_lines();
    }
    std::vector<std::pair<u64, bool>> watch_output(u32 ms) {
        std::vector<std::pair<u64, bool>> changes;
        bool level = gpio_model_output(iolinetest::GPIO_LINE9_OUT);
        changes.emplace_back(0, level);
        for (u32 t = 10; t <= ms; t += 10) {
            advance_ms(10);
            const bool now = gpio_model_output(iolinetest::GPIO_LINE9_OUT);
            if (now != level) {
                changes.emplace_back(t, now);
                level = now;
            }
        }
        return changes;
    }
    // Starts a cadence of output function 25 that runs until stopped (the alert cadences' run
    // time comes from database 1, closed here).
    static void start_side0(u16 on, u16 off, u16 repeats, u16 pause, u16 priority) {
        static u16 args[5];
        args[0] = on;
        args[1] = off;
        args[2] = repeats;
        args[3] = pause;
        args[4] = priority;
        on_pers([] {
            AlertCadence *&c = own();
            if (c == nullptr) {
                c = cadence_create(25, 500, 0, 0, [](AlertCadence *) {});
            }
            last_result() = cadence_start(c, args[0], args[1], args[2], args[3], args[4], 0);
        });
    }
    static AlertCadence *&own() {
        static AlertCadence *c = nullptr;
        return c;
    }
    static u32 &last_result() {
        static u32 r = 0;
        return r;
    }
};

// Durations of the phases between changes, from the first switch on.
std::vector<u64> phase_lengths(const std::vector<std::pair<u64, bool>> &changes) {
    std::vector<u64> out;
    for (size_t i = 2; i < changes.size(); ++i) {
        out.push_back(changes[i].first - changes[i - 1].first);
    }
    return out;
}

// Timers run in whole 10 ms ticks, plus one: a phase of ms lasts ms to ms + 20.
void expect_about(u64 got, u64 ms, const char *what) {
    EXPECT_GE(got, ms) << what;
    EXPECT_LE(got, ms + 20) << what;
}

TEST_F(CadenceTest, ThreeRepeatsWithATwoSecondPauseDriveTheLineOnAndOff) {
    start_side0(200, 300, 3, 2000, 1);
    EXPECT_TRUE(gpio_model_output(iolinetest::GPIO_LINE9_OUT)) << "the first flash starts at once";
    const auto changes = watch_output(5000);
    const auto lengths = phase_lengths(changes);
    // on 200, off 300, on 200, off 300, on 200, off 300 + pause 2000, on 200, ...
    ASSERT_GE(lengths.size(), 7u);
    expect_about(changes[1].first, 200, "first on");
    expect_about(lengths[0], 300, "first off");
    expect_about(lengths[1], 200, "second on");
    expect_about(lengths[2], 300, "second off");
    expect_about(lengths[3], 200, "third on");
    expect_about(lengths[4], 2300, "third off, then the pause");
    expect_about(lengths[5], 200, "the pattern again");
    EXPECT_EQ(cadence_is_active(own()), 1u);
}

TEST_F(CadenceTest, ZeroRepeatsFlashesOncePerPauseAndNeverRunsAway) {
    start_side0(100, 100, 0, 1000, 1);
    const auto changes = watch_output(3000);
    const auto lengths = phase_lengths(changes);
    ASSERT_GE(lengths.size(), 3u);
    expect_about(lengths[0], 1100, "off, then the pause");
    expect_about(lengths[1], 100, "on");
    expect_about(lengths[2], 1100, "off, then the pause again");
}

TEST_F(CadenceTest, ARunningPatternRefusesAHigherIdAndYieldsToALowerOne) {
    start_side0(100, 100, 1, 100, 2);
    ASSERT_EQ(cadence_is_active(own()), 1u);
    start_side0(100, 100, 1, 100, 3);
    EXPECT_EQ(last_result(), 0u) << "pattern id 3 while id 2 runs";
    start_side0(100, 100, 1, 100, 2);
    EXPECT_EQ(last_result(), 1u);
    start_side0(100, 100, 1, 100, 1);
    EXPECT_EQ(last_result(), 1u);
}

TEST_F(CadenceTest, StartWhileDisabledAnswersDoneAtOnce) {
    ASSERT_EQ(cadence_disabled(), 1u);
    send_pers(CADENCE_MSG_START, {{12, 14}, {16, 0}});
    const auto done = pers_with(CADENCE_MSG_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].u8_at(8), 3);
    EXPECT_EQ(done[0].u8_at(9), 0);
    EXPECT_FALSE(gpio_model_output(iolinetest::GPIO_LINE9_OUT));
}

TEST_F(CadenceTest, TheToggleEnablesAndDisablesAndDisablingStopsTheLine) {
    send_pers(CADENCE_MSG_TOGGLE, {});
    EXPECT_EQ(cadence_disabled(), 0u);
    on_pers([] { cadence_start(cadence_side_for_tests(0), 100, 100, 2, 500, 1, 0); });
    EXPECT_TRUE(gpio_model_output(iolinetest::GPIO_LINE9_OUT));
    send_pers(CADENCE_MSG_TOGGLE, {});
    EXPECT_EQ(cadence_disabled(), 1u);
    EXPECT_EQ(cadence_none_active(), 1u);
    EXPECT_FALSE(gpio_model_output(iolinetest::GPIO_LINE9_OUT));
    const auto ui = pers_with(FEAT_MSG_UI_EVENT);
    ASSERT_EQ(ui.size(), 2u);
    EXPECT_EQ(ui[0].u32_at(16), 0u) << "enabled";
    EXPECT_EQ(ui[1].u32_at(16), 1u) << "disabled";
}

// Before the PERS start has made the cadences, a control head's toggle (enable, then disable)
// finds nothing to stop and the radio goes on.
class CadenceBeforeStartTest : public IolineFixture {};

TEST_F(CadenceBeforeStartTest, AToggleBeforeTheCadencesExistStopsNothing) {
    send_pers(CADENCE_MSG_TOGGLE, {});
    send_pers(CADENCE_MSG_TOGGLE, {});
    EXPECT_EQ(cadence_disabled(), 1u);
    EXPECT_EQ(cadence_none_active(), 1u);
}

}  // namespace

namespace {

TEST(IolineLookupPair, FindsEveryKeyAndAnswers999ForAnAbsentOne) {
    const u16 table[][2] = {{2, 20}, {5, 50}, {9, 90}, {14, 140}, {30, 300}};
    u16 value = 0;
    for (const auto &pair : table) {
        EXPECT_EQ(ioline_lookup_pair(pair[0], &value, table, 5), 1u);
        EXPECT_EQ(value, pair[1]);
    }
    for (u16 key : {0, 3, 13, 31, 0xFFFF}) {
        EXPECT_EQ(ioline_lookup_pair(key, &value, table, 5), 0u) << key;
        EXPECT_EQ(value, 999);
    }
    EXPECT_EQ(ioline_lookup_pair(2, &value, table, 0), 0u);
}

}  // namespace
