// callctl/instr_audio.h: the audio, squelch, subaudible and DSP test commands of table B (CP
// task): the subaudible tests (15 to 17, 366 to 370), the DSP diagnostics (49, 150, 704, 706,
// 903), the audio test points (322 to 324), the audio path and DSP tests (20 to 23, 137, 138,
// 308, 309, 321, 346 to 349, 380, 381, 392, 410) and the squelch commands (25, 87, 88). Their services lie in radio_hw and call
// control, above the instrumentation, so the wiring registers them (instr_register_handler).
//
// The DSP response test (137) sends command 147 and waits 2,000 ms for opcode 86: the value
// comes as the final reply, or "DSP response timeout." after the wait. An opcode 86 that comes
// after the timeout is dropped (its test has ended): with no test waiting, and also as the first
// opcode 86 within 2,000 ms of a time-out while a new test waits (it answers the old test).
//
// Calls: the handlers in the CP task; instr_on_dsp_test_response from the DSP link's DSR.
#pragma once
#include "platform/types.h"

constexpr u32 INSTR_DSP_TEST_MS = 2000;
constexpr u32 INSTR_STREAMS = 8;
constexpr u32 INSTR_DSP_IDENT_CHARS = 26;  // the DSP's identification text (command 140)

void instr_audio_register(void);
// Opcode 86's handler (registered by instr_audio_register).
void instr_on_dsp_test_response(u16 opcode, const u8 *record, u32 size);
// The tap code of a name (exact, first match), or INSTR_TAP_NONE.
constexpr s32 INSTR_TAP_NONE = -100;
s32 instr_tap_code(const char *name);
// The generators of the audio test points (the DSP's line slots C, B and A).
void instr_audtest_apply(void);

enum : s32 {
    INSTR_AUDIO_EVLOG_LATE_86 = 41191,  // an opcode 86 after its test ended: dropped (value,
                                        // a new test waits)
    // a subaudible test typed while its encoder (1) or decoder (0) is not in the audio path:
    // answered 4 (command id, side)
    INSTR_AUDIO_EVLOG_NOT_IN_PATH = 41192,
};
