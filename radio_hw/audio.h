// radio_hw/audio.h: the audio services.
#pragma once
#include "platform/types.h"

constexpr u32 AUDIO_KEYED_SLOTS = 4;
constexpr u32 AUDIO_KEYED_VALUE_MAX = 72;

// Empties the table of keyed values (every slot's key all ones, its contents cleared).
void audio_clear_keyed_values(void);
// Stores length bytes (1 to 72) of data under key in the table of keyed values: in the slot that
// already holds the key, else in a free one. Nonzero when stored, 0 when no slot is free; a
// length of 0 or above 72 is fatal.
int audio_store_keyed_value(u32 kind, u32 key, const void *data, u32 length);
// The value stored under key: its length (0 when none), its first size bytes copied to out.
u32 audio_keyed_value(u32 key, u8 *out, u32 size);
