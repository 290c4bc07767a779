// tests/instrumentation/instr_audtest_test.cpp: the audio test paths' DSP modes (C and D
// swapped), and the resets, which take the other path along from mode E; the test personality's
// entry with its tone level and the channel steps.
#include "instrumentation/instr_audtest.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/board/board_layer_fixture.h"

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

// The entry reads the tone level, loads the levels only when it is 0 and records a level still
// 0; then the flag, call control's test-mode flag, no channel, and both paths at rest.
class InstrTestEntry : public BoardLayerTest {};  // the event log runs on the kernel

TEST_F(InstrTestEntry, ReadsTheToneLevelAndSelectsNoChannel) {
    struct Case {
        u16 level;         // before the load
        u16 loaded;        // after it
        const char *calls; // the operations in order
        u16 taken;
        bool recorded;
    } const cases[] = {
        {7, 9, "LFS", 7, false},   // a level: no load
        {0, 9, "LLFS", 9, false},  // loaded
        {0, 0, "LLFS", 0, true},   // still none: recorded, the entry goes on
    };
    static std::string calls;
    static u16 level;
    static u16 loaded;
    static const InstrTestEntryOps ops = {
        [] { calls += 'L'; return level; },
        [] { level = loaded; },
        [](u8 flag) { calls += flag == 1 ? 'F' : 'f'; },
        [] { calls += 'S'; },
    };
    instr_test_entry_set_ops(&ops);
    for (const Case &c : cases) {
        calls.clear();
        level = c.level;
        loaded = c.loaded;
        evlog_test_clear();
        instr_test_personality_reset_for_tests();
        feat_set_audio_test_a(7, 4);
        instr_enter_test_personality();
        EXPECT_EQ(calls, c.calls) << c.level;
        EXPECT_EQ(instr_test_tone_level(), c.taken);
        EXPECT_EQ(evlog_test_seen(INSTR_AUDTEST_EVLOG_NO_TONE_LEVEL), c.recorded);
        EXPECT_EQ(instr_test_personality_active(), 1u);
        EXPECT_TRUE(is(instr_audtest_path_a, 50, 0, 0));
        EXPECT_TRUE(is(instr_audtest_path_b, 50, 3, 2));
    }
    instr_test_entry_set_ops(nullptr);
    instr_test_personality_reset_for_tests();
}

}  // namespace
