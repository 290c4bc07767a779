// radio_hw/audio_out.h: the audio output selection's operations that the CP task's start-up and
// message handler call.
//
// Calls: the CP task.
#pragma once

// The board's audio state at start-up, and the no-operation of the CP message handler.
void audio_out_board_state(void);
void audio_out_nop(void);
