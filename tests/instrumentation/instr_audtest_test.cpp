// tests/instrumentation/instr_audtest_test.cpp: the audio test paths' DSP modes (C and D
// swapped), and the resets, which take the other path along from mode E.
#include "instrumentation/instr_audtest.h"

#include <gtest/gtest.h>

namespace {

bool is(const InstrAudioTestPath &p, u32 point, u32 mode, u32 dsp) {
    return p.point == point && p.mode == mode && p.dsp_mode == dsp;
}

TEST(InstrAudtest, DspModesAndSetters) {
    const u32 dsp[] = {0, 1, 3, 2, 4, 5, 6, 7};
    for (u32 mode = 0; mode <= INSTR_AUDTEST_MODE_MAX; ++mode) {
        EXPECT_EQ(instr_audtest_dsp_mode(mode), dsp[mode]) << mode;
    }
    feat_set_audio_test_a(7, 2);
    EXPECT_TRUE(is(instr_audtest_path_a, 7, 2, 3));
    feat_set_audio_test_b(9, 3);
    EXPECT_TRUE(is(instr_audtest_path_b, 9, 3, 2));
}

TEST(InstrAudtest, ResetsTakeTheOtherPathAlongFromModeE) {
    struct Case {
        u32 a_mode, b_mode;
        void (*reset)(void);
        u32 a_point, a_after, b_point, b_after;
    } const cases[] = {
        {4, 1, instr_audtest_reset_a, 50, 0, 50, 3},  // A in E: B to (50, D) too
        {1, 1, instr_audtest_reset_a, 50, 0, 9, 1},   // B stays
        {1, 4, instr_audtest_reset_b, 50, 0, 50, 3},  // B in E: A to (50, A) too
        {1, 1, instr_audtest_reset_b, 7, 1, 50, 3},   // A stays
        {4, 4, instr_audtest_reset_all, 50, 0, 50, 3},
    };
    for (const Case &c : cases) {
        feat_set_audio_test_a(7, c.a_mode);
        feat_set_audio_test_b(9, c.b_mode);
        c.reset();
        EXPECT_EQ(instr_audtest_path_a.point, c.a_point);
        EXPECT_EQ(instr_audtest_path_a.mode, c.a_after);
        EXPECT_EQ(instr_audtest_path_b.point, c.b_point);
        EXPECT_EQ(instr_audtest_path_b.mode, c.b_after);
        EXPECT_EQ(instr_audtest_path_b.dsp_mode, instr_audtest_dsp_mode(c.b_after));
    }
}

}  // namespace
