// instrumentation/instr_audtest.cpp
#include "instrumentation/instr_audtest.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"

InstrAudioTestPath instr_audtest_path_a = {};
InstrAudioTestPath instr_audtest_path_b = {};

namespace {

volatile u8 g_test_personality = 0;
const InstrTestEntryOps *g_entry_ops = nullptr;
u16 g_tone_level = 0;

u16 tone_level(void) {
    return g_entry_ops != nullptr && g_entry_ops->tone_level != nullptr ? g_entry_ops->tone_level()
                                                                        : 0;
}
constexpr u32 MODE_A = 0;
constexpr u32 MODE_D = 3;

void set(InstrAudioTestPath *path, u32 point, u32 mode) {
    const u32 dsp = instr_audtest_dsp_mode(mode);
    *path = InstrAudioTestPath{point, mode, dsp};
}

}  // namespace

u32 instr_audtest_dsp_mode(u32 mode) {
    static constexpr u8 kDsp[INSTR_AUDTEST_MODE_MAX + 1] = {0, 1, 3, 2, 4, 5, 6, 7};
    if (mode > INSTR_AUDTEST_MODE_MAX) {
        fatal(mode, INSTR_AUDTEST_MODE_MAX, SYS_HERE());
    }
    return kDsp[mode];
}

void feat_set_audio_test_a(u32 point, u32 mode) { set(&instr_audtest_path_a, point, mode); }
void feat_set_audio_test_b(u32 point, u32 mode) { set(&instr_audtest_path_b, point, mode); }

void instr_audtest_reset_a(void) {
    if (instr_audtest_path_a.mode == INSTR_AUDTEST_BOTH) {
        feat_set_audio_test_b(INSTR_AUDTEST_REST_POINT, MODE_D);
    }
    feat_set_audio_test_a(INSTR_AUDTEST_REST_POINT, MODE_A);
}

void instr_audtest_reset_b(void) {
    if (instr_audtest_path_b.mode == INSTR_AUDTEST_BOTH) {
        feat_set_audio_test_a(INSTR_AUDTEST_REST_POINT, MODE_A);
    }
    feat_set_audio_test_b(INSTR_AUDTEST_REST_POINT, MODE_D);
}

void instr_audtest_reset_all(void) {
    instr_audtest_reset_b();
    instr_audtest_reset_a();
}

void instr_test_entry_set_ops(const InstrTestEntryOps *ops) { g_entry_ops = ops; }

void instr_enter_test_personality(void) {
    g_tone_level = tone_level();
    if (g_tone_level == 0 && g_entry_ops != nullptr && g_entry_ops->load_levels != nullptr) {
        g_entry_ops->load_levels();
        g_tone_level = tone_level();
    }
    if (g_tone_level == 0) {
        evlog_record(INSTR_AUDTEST_EVLOG_NO_TONE_LEVEL, SYS_HERE(), 0, 0);
    }
    g_test_personality = 1;
    if (g_entry_ops != nullptr && g_entry_ops->set_test_mode_flag != nullptr) {
        g_entry_ops->set_test_mode_flag(1);
    }
    if (g_entry_ops != nullptr && g_entry_ops->select_no_channel != nullptr) {
        g_entry_ops->select_no_channel();
    }
    instr_audtest_reset_all();
}

u16 instr_test_tone_level(void) { return g_tone_level; }

u8 instr_test_personality_active(void) { return g_test_personality; }

void instr_test_personality_reset_for_tests(void) { g_test_personality = 0; }
