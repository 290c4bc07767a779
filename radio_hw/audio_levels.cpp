// radio_hw/audio_levels.cpp
#include "radio_hw/audio_levels.h"

// MINIMAL BODY until the audio levels are built: the DSP keeps its own start-up levels.
void audio_levels_init(u32) {}
