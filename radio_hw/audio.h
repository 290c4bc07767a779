// radio_hw/audio.h: the audio services.
#pragma once
#include "platform/types.h"

void audio_clear_keyed_values(void);
// Stores length bytes (1 to 72) of data under key in the table of keyed values: in the slot that
// already holds the key, else in a free one. Nonzero when stored, 0 when no slot is free; a
// length of 0 or above 72 is fatal.
int audio_store_keyed_value(u32 kind, u32 key, const void *data, u32 length);
