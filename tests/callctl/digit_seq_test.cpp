// tests/callctl/digit_seq_test.cpp: the digit sequencer in the CP task, its timers on virtual
// time, with tone operations that report at once and keep a timeline.
#include <string>
#include <vector>

#include "callctl/digit_seq.h"
#include "runtime/timer.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<std::pair<std::string, u64>> g_line;  // (what, ms)

void play(u32 code) {
    g_line.emplace_back("play " + std::to_string(code), sys_time_ms());
    seq_tone_started(code);
}
void stop(void) {
    g_line.emplace_back("stop", sys_time_ms());
    seq_tone_stopped();
}
void idle(void) { g_line.emplace_back("idle", sys_time_ms()); }
const DigitToneOps kOps{play, stop, idle};

// pre-delay 100, tone 60, long tone 250, gap 40, idle 500
constexpr DigitTiming kTiming{TASK_CP, 100, 60, 250, 40, 500};

class DigitSeqTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_line.clear();
    }
    void start(DigitTiming t = kTiming) {
        in_cp([t] { seq_start(t, &kOps, 1); }, 1);
        t0 = sys_time_ms();
    }
    void key(char c) { send(SEQ_MSG_KEY_DOWN, u32_body(static_cast<u8>(c)), 12); }
    void release() { send(SEQ_MSG_KEY_UP); }
    u64 at(const std::string &what, u32 nth = 0) {
        for (const auto &e : g_line) {
            if (e.first == what && nth-- == 0) {
                return e.second - t0;
            }
        }
        return ~0ull;
    }
    u64 t0 = 0;
};

TEST_F(DigitSeqTest, DownAndUpBeforeThePreDelayGiveAToneAfterItOfAtLeastTheToneTime) {
    start();
    key('9');
    release();
    EXPECT_TRUE(g_line.empty()) << "nothing plays during the pre-delay";
    kernel_advance_ms(1000);
    ASSERT_EQ(g_line.size(), 3u);
    EXPECT_NEAR(static_cast<double>(at("play 9")), 100, 20);
    EXPECT_GE(at("stop") - at("play 9"), 60u);
    EXPECT_LT(at("stop") - at("play 9"), 90u);
    EXPECT_GE(at("idle") - at("stop"), 500u) << "the idle end after the idle time";
}

TEST_F(DigitSeqTest, LongCodesUseTheLongToneTimeAndTonesKeepTheGap) {
    start();
    for (char c : std::string("#9*")) {
        key(c);
        release();
    }
    kernel_advance_ms(2000);
    const u64 hash = at("play 14"), nine = at("play 9"), star = at("play 15");
    EXPECT_GE(at("stop", 0) - hash, 250u) << "'#' is long";
    EXPECT_GE(at("stop", 1) - nine, 60u);
    EXPECT_LT(at("stop", 1) - nine, 250u) << "'9' is normal";
    EXPECT_GE(at("stop", 2) - star, 250u) << "'*' is long";
    EXPECT_GE(nine - at("stop", 0), 40u) << "the gap";
    EXPECT_GE(star - at("stop", 1), 40u);
    EXPECT_EQ(at("idle", 1), ~0ull) << "one idle end after the last tone";
    EXPECT_NE(at("idle"), ~0ull);
}

TEST_F(DigitSeqTest, DigitCodesFollowTheTable) {
    const std::string chars = "0123456789ABCD#*-";
    for (u32 i = 0; i < chars.size(); ++i) {
        u32 code = 99;
        EXPECT_EQ(seq_digit_code(chars[i], &code), 1u) << chars[i];
        EXPECT_EQ(code, i) << chars[i];
    }
    for (char c : std::string("aEP x\x80")) {
        u32 code = 0;
        EXPECT_EQ(seq_digit_code(c, &code), 0u) << static_cast<int>(c);
        EXPECT_EQ(code, SEQ_CODE_INVALID);
    }
}

TEST_F(DigitSeqTest, AnInvalidCharacterAndASixteenthEntryAreRefusedWithEvents) {
    start();
    key('x');
    EXPECT_TRUE(evlog_test_seen(SEQ_EVLOG_BAD_DIGIT));
    EXPECT_EQ(seq_view_for_tests().pending, 0u);
    // During the pre-delay nothing is taken: 15 entries fit, the 16th is refused.
    u32 last = 9;
    for (u32 i = 0; i < 16; ++i) {
        in_cp([&last, i] { last = i % 2 == 0 ? seq_queue_digit('1') : seq_queue_stop(); }, 0);
        kernel_advance_ms(1);
        if (i < 15) {
            ASSERT_EQ(last, 1u) << i;
        }
    }
    EXPECT_EQ(last, 0u);
    EXPECT_TRUE(evlog_test_seen(SEQ_EVLOG_QUEUE_FULL));
    EXPECT_EQ(seq_view_for_tests().pending, 15u) << "the queue does not look empty";
    kernel_advance_ms(3000);
    u32 plays = 0;
    for (const auto &e : g_line) {
        plays += e.first == "play 1";
    }
    EXPECT_EQ(plays, 8u) << "every kept key press plays";
}

TEST_F(DigitSeqTest, AGapNotShorterThanTheIdleTimeIsRecordedAndCorrected) {
    start({TASK_CP, 10, 60, 250, 200, 150});
    EXPECT_TRUE(evlog_test_seen(SEQ_EVLOG_GAP_NOT_SHORTER));
    EXPECT_EQ(seq_view_for_tests().idle_ms, 210u);
}

TEST_F(DigitSeqTest, StopEndsAPlayingToneAndDeletesTheTimers) {
    start();
    key('5');
    kernel_advance_ms(120);
    ASSERT_EQ(seq_view_for_tests().phase, SEQ_PHASE_PLAYING);
    in_cp([] { seq_stop(); }, 1);
    const DigitSeqView v = seq_view_for_tests();
    EXPECT_NE(at("stop"), ~0ull) << "the tone went off";
    EXPECT_EQ(v.tone + v.gap + v.idle + v.pre_delay, 0u);
    kernel_advance_ms(1000);
    EXPECT_EQ(at("idle"), ~0ull) << "no timer reports after a stop";
}

}  // namespace
