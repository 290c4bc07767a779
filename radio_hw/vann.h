// radio_hw/vann.h: voice announcements, the recorded messages the DSP keeps in numbered slots.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// The number of voice-announcement slots, read once from the DSP and cached.
u16 vann_get_slot_count(void);
