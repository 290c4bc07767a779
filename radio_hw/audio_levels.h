// radio_hw/audio_levels.h: the audio levels' start-up.
//
// Calls: the CP task's start hook.
#pragma once
#include "platform/types.h"

void audio_levels_init(u32 level1);
