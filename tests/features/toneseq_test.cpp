// tests/features/toneseq_test.cpp: the tone-code matcher, the sequencer and the decision machine
// of tone-sequence signalling in the CP task, fed with tone codes every 20 ms as the DSP reports
// them, on virtual time.
#include "features/signalling/toneseq.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "features/signalling/sigprof.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/regs/dsp_analog.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<u32> g_results;
std::vector<u32> g_holds;
u32 g_may_answer = 1;
u32 g_may_asked = 0;
void completion(u32 result) { g_results.push_back(result); }
u32 may_start(void) {
    ++g_may_asked;
    return g_may_answer;
}
void hold(u32 flag) { g_holds.push_back(flag); }

constexpr u16 kSingle = 63;  // type 2 in slot 0: a single tone, option 0
constexpr u16 kFirst = 70;   // type 3: the first of a pair
constexpr u16 kSecond = 80;  // type 4: its partner, option 1
constexpr u16 kSilence = 255;

SigActiveProfile profile(u8 mode = 5) {
    SigActiveProfile a{};
    a.mode = mode;
    a.valid = 1;
    a.correction_a = a.correction_b = 50;
    a.window_count = 1;
    const u16 codes[] = {kSingle, kFirst, kSecond, 120};
    const u16 masks[] = {2, 3, 4, 1};
    for (u32 i = 0; i < 4; ++i) {
        a.values[i] = codes[i];
        a.size_codes[i] = masks[i];
    }
    for (u32 w = 0; w < 4; ++w) {
        a.base.window_min[w] = w == 1 ? 0 : 300;
        a.base.window_max[w] = w == 1 ? 1000 : 700;
    }
    a.base.report_flags[0] = a.base.report_flags[1] = a.base.report_flags[2] = 1;
    a.base.table_read = 1;
    a.base.tones[0] = {1, 2, 0, 0};
    a.base.tones[1] = {0, 3, 4, 1};
    return a;
}

class ToneseqTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_results.clear();
        g_holds.clear();
        g_may_answer = 1;
        g_may_asked = 0;
        feat_toneseq_reset_for_tests();
    }
    void TearDown() override {
        in_cp([] { feat_sigprof_set_callbacks(nullptr, nullptr, nullptr); }, 1);
        feat_sigprof_reset_for_tests();
        CpTest::TearDown();
    }
    void start(const SigActiveProfile &a) {
        feat_sigprof_set_active_for_tests(a);
        in_cp([] { feat_sigprof_set_callbacks(completion, may_start, hold); }, 1);
    }
    // The DSP's reports: one code every 20 ms for ms.
    void tone(u16 code, u32 ms) {
        for (u32 t = 0; t < ms; t += TONEDEC_STEP_MS) {
            in_cp([code] { feat_tonedec_on_code(code); }, TONEDEC_STEP_MS);
        }
    }
};

TEST(ToneseqTable, NeighbourCodesAndSkippedCodesAboveNinetyNine) {
    feat_tonedec_load(profile());
    TonedecEntry t[TONEDEC_ENTRIES];
    const u32 n = feat_tonedec_table(t);
    EXPECT_EQ(t[0].code, kSingle);
    EXPECT_EQ(t[2].code, kSecond);
    for (const TonedecEntry &e : t) {
        EXPECT_NE(e.code, 120u) << "above 99: not taken";
    }
    ASSERT_EQ(n, 19u) << "63, 70 and 80 each add the code one above";
    EXPECT_EQ(t[16].code, 64u);
    EXPECT_EQ(t[16].mask, 2u) << "the neighbour keeps the mask";
    EXPECT_EQ(t[17].code, 71u);
    EXPECT_EQ(t[18].code, 81u);
    feat_tonedec_reset();
}

TEST(ToneseqCorrections, FromTheProfileInputsOrZero) {
    s32 a = 0, b = 0;
    feat_toneseq_set_corrections(50, 50, 0);
    feat_toneseq_corrections(&a, &b);
    EXPECT_EQ(a, 40);
    EXPECT_EQ(b, -40);
    feat_toneseq_set_corrections(50, 50, 1);
    feat_toneseq_corrections(&a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    feat_toneseq_set_corrections(100, 7, 0);  // 7 - 20 = -13, 20 - 7 = 13
    feat_toneseq_corrections(&a, &b);
    EXPECT_EQ(a, -13);
    EXPECT_EQ(b, 13);
}

// Every channel load stops the sequencer, whether it ran or not: a stop with nothing running
// leaves the event log alone (a scan stops it on every member).
TEST_F(ToneseqTest, AStopWithNothingRunningRecordsNothing) {
    in_cp([] {
        evlog_test_clear();
        feat_toneseq_stop();
        feat_toneseq_stop();
    }, 1);
    EXPECT_EQ(evlog_test_count(), 0u);
}

TEST_F(ToneseqTest, ASingleToneInItsWindowIsReportedWithItsOption) {
    start(profile());
    tone(kSingle, 400);
    tone(kSilence, 300);
    EXPECT_EQ(g_results, std::vector<u32>{0}) << "decided once the inter-tone interval passed";
    EXPECT_EQ(g_may_asked, 1u);
    tone(kSilence, 1000);  // the gap timer: window 2's maximum + 100 ms
    ASSERT_FALSE(g_holds.empty());
    EXPECT_EQ(g_holds.back(), 0u) << "the scan hold ends with the sequence";
}

TEST_F(ToneseqTest, TheNeighbourCodeMatchesAsTheConfiguredOne) {
    start(profile());
    tone(64, 400);  // the DSP reports 64 for the configured 63
    tone(kSilence, 300);
    EXPECT_EQ(g_results, std::vector<u32>{0});
}

TEST_F(ToneseqTest, APairOfTonesIsReportedWithThePairsOption) {
    start(profile());
    tone(kFirst, 400);
    tone(kSecond, 400);
    tone(kSilence, 1500);
    EXPECT_EQ(g_results, std::vector<u32>{1});
}

TEST_F(ToneseqTest, TonesOutsideTheirWindowsOrWithTheFlagOffAreNotReported) {
    struct Case {
        const char *what;
        u16 code;
        u32 ms;
        u8 flag;
    };
    const Case cases[] = {
        {"too short", kSingle, 200, 1},
        {"too long", kSingle, 900, 1},
        {"report flag off", kSingle, 400, 0},
        {"an unknown code", 33, 400, 1},
    };
    for (const Case &c : cases) {
        g_results.clear();
        SigActiveProfile a = profile();
        a.base.report_flags[0] = c.flag;
        start(a);
        tone(c.code, c.ms);
        tone(kSilence, 1500);
        EXPECT_TRUE(g_results.empty()) << c.what;
        EXPECT_LE(feat_seqdec_state(), 3u) << c.what << ": the machine waits for a new sequence";
        tone(kSingle, 400);  // the next sequence is decided as usual
        tone(kSilence, 1500);
        EXPECT_EQ(g_results, c.flag != 0 ? std::vector<u32>{0} : std::vector<u32>{})
            << c.what;
    }
}

TEST_F(ToneseqTest, TheDspModelsToneStepsReachTheMatcherAsWired) {
    cp_dsp_rx_set_receiver(DSP_AN_OP_TONE_STEP, feat_tonedec_on_report);
    send(CP_MSG_START_BASE, {1});  // the opcode is taken while call control runs
    kernel_advance_ms(200);
    start(profile());
    dsp_model_tone_steps_rx({{kFirst, 400}, {kSecond, 400}, {DSP_AN_TONE_SILENCE, 100}});
    kernel_advance_ms(2500);
    EXPECT_EQ(g_results, std::vector<u32>{1});
    cp_dsp_rx_set_receiver(DSP_AN_OP_TONE_STEP, nullptr);
}

// sox makes the audio of a CCIR tone pair; the DSP model's detector hears it as tone codes 1
// and 3 (1,124 Hz and 1,275 Hz) and reports them as tone steps.
TEST_F(ToneseqTest, APairSynthesisedBySoxIsHeardThroughTheModelsDetector) {
    char dir[] = "/tmp/toneseq_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string raw = std::string(dir) + "/pair.raw";
    const std::string cmd = "sox -q -n -r 22050 -b 16 -e signed -c 1 -t raw " + raw +
                            " synth 0.1 sine 0 vol 0 : synth 0.4 sine 1124 : synth 0.4 sine 1275"
                            " : synth 0.2 sine 0 vol 0";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    DspPcm pcm;
    ASSERT_TRUE(dsp_pcm_read(raw, &pcm));
    (void)std::system((std::string("rm -rf ") + dir).c_str());

    cp_dsp_rx_set_receiver(DSP_AN_OP_TONE_STEP, feat_tonedec_on_report);
    send(CP_MSG_START_BASE, {1});
    kernel_advance_ms(200);
    SigActiveProfile a = profile();
    a.values[0] = dsp_tone_code(DSP_TABLE_CCIR, 5);
    a.values[1] = dsp_tone_code(DSP_TABLE_CCIR, 1);
    a.values[2] = dsp_tone_code(DSP_TABLE_CCIR, 3);
    start(a);
    const std::vector<DspModelHeardTone> heard = dsp_model_audio_rx(pcm, DSP_TABLE_CCIR);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[1].code, 1u);
    EXPECT_EQ(heard[1].ms, 400u);
    kernel_advance_ms(2500);
    EXPECT_EQ(g_results, std::vector<u32>{1}) << "the pair's option";
    cp_dsp_rx_set_receiver(DSP_AN_OP_TONE_STEP, nullptr);
}

// The model's capture of what it sends: two played tone blocks 150 ms apart become a tone, the
// pause as silence and the second tone, heard back by the detector.
TEST_F(ToneseqTest, TheModelsCaptureKeepsPlayedTonesAndThePausesBetweenThem) {
    dsp_model_audio_capture(true);
    auto play = [](u16 hz, u16 ms) {
        std::vector<u8> block(16, 0);
        block[2] = static_cast<u8>(hz >> 8);
        block[3] = static_cast<u8>(hz);
        block[10] = static_cast<u8>(ms >> 8);
        block[11] = static_cast<u8>(ms);
        dsp_tone_command(DspModelRequest{11, 0, {{block, 0}}, 0});
        dsp_tone_command(DspModelRequest{12, 0, {}, 0});
    };
    play(1124, 100);
    kernel_advance_ms(250);
    play(1197, 100);
    kernel_advance_ms(200);
    const DspPcm pcm = dsp_model_audio_out();
    dsp_model_audio_capture(false);
    EXPECT_TRUE(dsp_model_audio_out().empty());
    std::vector<u16> codes;
    u32 silent_ms = 0;
    for (const DspDetectedTone &d : dsp_detect_tones(pcm, DSP_TABLE_CCIR)) {
        if (d.code == DSP_TONE_SILENCE) {
            silent_ms += d.ms;
        } else if (d.ms >= 60) {
            codes.push_back(d.code);
        }
    }
    EXPECT_EQ(codes, (std::vector<u16>{1, 2}));
    EXPECT_NEAR(silent_ms, 150.0, 40.0) << "the pause between the tones";
}

TEST_F(ToneseqTest, AFirstToneThatMayNotStartWaitsAndAsksAgain) {
    g_may_answer = 0;
    start(profile());
    tone(kFirst, 100);
    EXPECT_EQ(g_may_asked, 1u);
    tone(kFirst, 300);  // 300 ms of start wait
    EXPECT_EQ(g_may_asked, 2u) << "the start wait's expiry asks again";
}

TEST_F(ToneseqTest, AboveTwoHundredFiftyFourTwiceEndsTheSetOnce) {
    start(profile());
    tone(kSingle, 400);
    in_cp([] { feat_tonedec_on_code(300); }, 1);
    in_cp([] { feat_tonedec_on_code(300); }, 1);
    tone(kSilence, 300);
    EXPECT_EQ(g_results, std::vector<u32>{0}) << "one end, one report";
}

TEST_F(ToneseqTest, ACountAboveFourIsRecordedAndClamped) {
    start(profile());
    in_cp([] { feat_seqdec_set_count(5); }, 1);
    EXPECT_TRUE(evlog_test_seen(SEQDEC_EVLOG_COUNT));
    EXPECT_EQ(feat_seqdec_state(), 1u);
}

TEST_F(ToneseqTest, WithoutCallbacksNothingIsMatched) {
    start(profile());
    in_cp([] { feat_sigprof_set_callbacks(nullptr, nullptr, nullptr); }, 1);
    tone(kSingle, 400);
    tone(kSilence, 300);
    EXPECT_TRUE(g_results.empty());
}

}  // namespace
