// radio_hw/audio.h: the audio services.
#pragma once
#include "platform/types.h"

void audio_clear_keyed_values(void);
