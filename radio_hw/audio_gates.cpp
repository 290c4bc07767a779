// radio_hw/audio_gates.cpp
#include "radio_hw/audio_gates.h"

// MINIMAL BODY until the audio line gates are built: there are no line gates to evaluate.
void audio_eval_rx_gates(void) {}
