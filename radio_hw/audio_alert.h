// radio_hw/audio_alert.h: the transmit-request alert, played by the audio side in the CP task.
//
// Calls: any task (posts to the CP task).
#pragma once
#include "platform/types.h"

// Plays the transmit-request alert (kind a) for ms milliseconds.
void audio_post_alert(u32 a, u32 ms);
