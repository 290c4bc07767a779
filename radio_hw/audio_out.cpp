// radio_hw/audio_out.cpp
#include "radio_hw/audio_out.h"

// Both are without effect: the output selection keeps no board state of its own at start-up.
void audio_out_board_state(void) {}
void audio_out_nop(void) {}

// MINIMAL BODY until the output selection is built: the output type is not applied.
void audio_send_mode(u32) {}
