// instrumentation/instr_audtest.h: the two audio test paths of the test commands: each a point,
// a test mode 0..7 (typed as A..H) and the DSP mode of that test mode (C and D swapped, the others
// keep their number); test mode E (4) means both paths. The setters and resets only change the
// records; the generators follow them when the audio test commands apply them.
//
// Calls: the CP task (the test commands and call control); instr_test_personality_active from any
// task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct InstrAudioTestPath {
    u32 point;
    u32 mode;      // 0..7
    u32 dsp_mode;  // instr_audtest_dsp_mode (mode)
};
static_assert(sizeof(InstrAudioTestPath) == 12);

constexpr u32 INSTR_AUDTEST_MODE_MAX = 7;
constexpr u32 INSTR_AUDTEST_BOTH = 4;        // mode E
constexpr u32 INSTR_AUDTEST_REST_POINT = 50;

extern InstrAudioTestPath instr_audtest_path_a;
extern InstrAudioTestPath instr_audtest_path_b;

// The DSP mode of a test mode: 0, 1, 3, 2, 4, 5, 6, 7. A mode above 7 is fatal (the callers'
// keywords give 0..7 only).
u32 instr_audtest_dsp_mode(u32 mode);
// Store the point and the mode of path A or B with its DSP mode.
void feat_set_audio_test_a(u32 point, u32 mode);
void feat_set_audio_test_b(u32 point, u32 mode);
// Path A back to (50, A); when it was in mode E, path B := (50, D) first.
void instr_audtest_reset_a(void);
// Path B back to (50, D); when it was in mode E, path A := (50, A) first.
void instr_audtest_reset_b(void);
// Both: B, then A.
void instr_audtest_reset_all(void);

// The test personality: the CP task runs instr_enter_test_personality on message 0x1834, which the
// PERS task sends when it enters its test personality: the tone level is read (the framed-data
// levels loaded when it is 0; still 0 is recorded), the test personality flag is set, call
// control's test-mode channel flag is set, no channel is selected, and both audio test paths are
// reset. instr_test_personality_active answers the flag.
//
// The tone level, the levels' load and the channel steps belong to the folders above; the
// start-up wiring registers them. A missing operation is passed over.
struct InstrTestEntryOps {
    u16 (*tone_level)(void);
    void (*load_levels)(void);
    void (*set_test_mode_flag)(u8 flag);
    void (*select_no_channel)(void);
};
void instr_test_entry_set_ops(const InstrTestEntryOps *ops);  // borrowed for good
constexpr MessageId INSTR_MSG_TEST_ENTERED = 0x1834;
void instr_enter_test_personality(void);
// The tone level the last entry read (0 when none was programmed).
u16 instr_test_tone_level(void);
u8 instr_test_personality_active(void);
void instr_test_personality_reset_for_tests(void);

// Event lines (aux1, aux2).
enum : s32 {
    INSTR_AUDTEST_EVLOG_NO_TONE_LEVEL = 18606,  // the test personality found no tone level (0, 0)
};
