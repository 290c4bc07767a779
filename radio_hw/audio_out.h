// radio_hw/audio_out.h: the audio output selection's operations that the CP task's start-up and
// message handler call.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// The board's audio state at start-up, and the no-operation of the CP message handler.
void audio_out_board_state(void);
void audio_out_nop(void);

// Applies an audio output type (the active audio configuration's or a lease's): 1, 2, 5
// (headset) and 6 go to the DSP as command 143.
void audio_send_mode(u32 type);
