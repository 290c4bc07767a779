// radio_hw/audio.cpp
#include "radio_hw/audio.h"

// MINIMAL BODY until radio_hw/ is built: there is no table of keyed values yet.
void audio_clear_keyed_values(void) {}
