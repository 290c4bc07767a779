// radio_hw/audio_output.h: the claim of the audio output by a client outside call processing
// (the application interface claims it with mode 2). The owner's callback hears the state codes
// from the CP task: 0 the output is active, 5 inactive, 3 the claim was refused.
//
// Calls: any task (each posts to the CP task); the callbacks run in the CP task.
#pragma once
#include "platform/types.h"

using AudioOutputFn = void (*)(u32 code);

enum : u32 {
    AUDIO_OUTPUT_ACTIVE = 0,
    AUDIO_OUTPUT_REFUSED = 3,
    AUDIO_OUTPUT_INACTIVE = 5,
};

void audio_output_claim(u32 mode, u8 flag, AudioOutputFn callback);
void audio_output_release(AudioOutputFn callback);

// For tests: the owner's mode (0 without an owner); no owner.
u32 audio_output_mode(void);
void audio_output_reset_for_tests(void);

enum : s32 {
    AUDIO_OUTPUT_EVLOG_REFUSED = 1596,   // a claim while another client owns the output (mode, 0)
    AUDIO_OUTPUT_EVLOG_NO_CALLBACK = 1597,  // a claim without a callback (mode, 0)
};
