// radio_hw/audio_out.cpp
#include "radio_hw/audio_out.h"

#include "board/gpio.h"

// MINIMAL BODY until the audio output selection is built: the start-up only starts the audio
// hardware (its control line, once).
void audio_out_board_state(void) { gpio_audio_start_once(); }

void audio_out_nop(void) {}
